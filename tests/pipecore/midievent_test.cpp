/*
 * Checks the packet helpers: each four-byte packet's kind, size, class, cable and release forms.
 * It then feeds raw MIDI bytes through the stream parser and compares the packets it builds. The
 * xoshiro128** generator is checked against fixed outputs. float_to_bits and bits_to_float are
 * checked against IEEE-754 single bit patterns.
 */
#include "pipecore/floatbits.h"
#include "pipecore/midievent.h"
#include "pipecore/midirandom.h"
#include "pipecore/midistreamparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midievent_test {

namespace {

// Packs four bytes into a packet in the given order; byte 0 holds the cable in its high nibble and
// the code index in its low one.
midi_event_t ev(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return {{b0, b1, b2, b3}}; }

// Feeds the bytes one at a time and appends however many packets each parse call returns, up to
// the three the buffer holds.
std::vector<midi_event_t> feed(MidiStreamParser &parser, std::initializer_list<uint8_t> bytes)
{
    std::vector<midi_event_t> out;
    for (uint8_t b : bytes) {
        midi_event_t packets[3];
        const int n = parser.parse(b, packets);
        out.insert(out.end(), packets, packets + n);
    }
    return out;
}

TEST(MidiEvent, KindsBySizeAndClass)
{
    // size is the number of MIDI bytes the packet carries, and 0 for the reserved code index 1.
    struct Case { const char *name; midi_event_t e; int kind; int size; bool channelMessage; };
    const Case cases[] = {
        {"note on", ev(0x09, 0x90, 60, 100), MIDI_KIND_NOTE_ON, 3, true},
        {"note on velocity 0", ev(0x09, 0x90, 60, 0), MIDI_KIND_NOTE_OFF, 3, true},
        {"note off", ev(0x08, 0x80, 60, 0), MIDI_KIND_NOTE_OFF, 3, true},
        {"channel pressure", ev(0x0D, 0xD0, 5, 0), MIDI_KIND_CHANNEL_PRESSURE, 2, true},
        {"control change", ev(0x0B, 0xB3, 7, 99), MIDI_KIND_CONTROL_CHANGE, 3, true},
        {"program change", ev(0x0C, 0xC0, 1, 0), MIDI_KIND_PROGRAM_CHANGE, 2, true},
        {"pitch bend", ev(0x0E, 0xE0, 0, 64), MIDI_KIND_PITCH_BEND, 3, true},
        {"poly pressure", ev(0x0A, 0xA0, 60, 3), MIDI_KIND_POLY_PRESSURE, 3, true},
        {"sysex start", ev(0x04, 0xF0, 1, 2), MIDI_KIND_SYSEX, 3, false},
        {"sysex end 2 bytes", ev(0x06, 0x03, 0xF7, 0), MIDI_KIND_SYSEX_END, 2, false},
        {"sysex end single", ev(0x05, 0xF7, 0, 0), MIDI_KIND_SYSEX_END, 1, false},
        {"mtc", ev(0x02, 0xF1, 3, 0), MIDI_KIND_MTC_QUARTER_FRAME, 2, false},
        {"song position", ev(0x03, 0xF2, 1, 2), MIDI_KIND_SONG_POSITION, 3, false},
        {"song select", ev(0x02, 0xF3, 1, 0), MIDI_KIND_SONG_SELECT, 2, false},
        {"tune request", ev(0x05, 0xF6, 0, 0), MIDI_KIND_TUNE_REQUEST, 1, false},
        {"clock", ev(0x0F, 0xF8, 0, 0), MIDI_KIND_CLOCK, 1, false},
        {"start", ev(0x0F, 0xFA, 0, 0), MIDI_KIND_START, 1, false},
        {"stop", ev(0x0F, 0xFC, 0, 0), MIDI_KIND_STOP, 1, false},
        {"reset", ev(0x0F, 0xFF, 0, 0), MIDI_KIND_RESET, 1, false},
        {"undefined real-time", ev(0x0F, 0xF9, 0, 0), MIDI_KIND_NONE, 1, false},
        {"common with other byte", ev(0x02, 0xF4, 0, 0), MIDI_KIND_NONE, 2, false},
        {"reserved cin", ev(0x01, 0x00, 0, 0), MIDI_KIND_NONE, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(midi_event_kind(c.e), c.kind);
        EXPECT_EQ(midi_event_size(c.e), c.size);
        EXPECT_EQ(midi_event_is_channel_message(c.e), c.channelMessage);
        // A packet counts as channel voice exactly when its kind lies in 0-6; the reserved packet
        // is a channel message but not voice.
        EXPECT_EQ(midi_event_is_channel_voice(c.e), c.kind >= 0 && c.kind <= 6);
    }
    // The cable is the high nibble of byte 0, so 0x29 gives cable 2.
    EXPECT_EQ(midi_event_cable(ev(0x29, 0x90, 0, 0)), 2);
    EXPECT_TRUE(midi_event_is_realtime(ev(0x0F, 0xF8, 0, 0)));
    EXPECT_FALSE(midi_event_is_realtime(ev(0x0F, 0xF7, 0, 0)));
}

TEST(MidiEvent, ReleasePackets)
{
    uint8_t channel = 0;
    // A note off status with byte 3 at 0 yields its own channel. With byte 3 at 1 the channel
    // comes back as 255. A note on is no reset at all.
    EXPECT_TRUE(midi_event_channel_reset(ev(0x00, 0x85, 0, 0), &channel));
    EXPECT_EQ(channel, 5);
    EXPECT_TRUE(midi_event_channel_reset(ev(0x00, 0x80, 0, 1), &channel));
    EXPECT_EQ(channel, 255);
    EXPECT_FALSE(midi_event_channel_reset(ev(0x00, 0x90, 0, 0), &channel));

    // Only controller 123 counts as a release; 122 on the same channel is refused.
    EXPECT_TRUE(midi_event_release_channel(ev(0x0B, 0xB7, 123, 0), &channel));
    EXPECT_EQ(channel, 7);
    EXPECT_FALSE(midi_event_release_channel(ev(0x0B, 0xB7, 122, 0), &channel));
    // With the flag set, the packet carries 1 in byte 3, the form for which
    // midi_event_channel_reset answers 255.
    EXPECT_EQ(midi_event_release_packet(3, true), ev(0x00, 0x83, 0, 1));
}

TEST(MidiStreamParser, RunningStatusSysexAndRealtime)
{
    struct Case { const char *name; std::vector<uint8_t> bytes; std::vector<midi_event_t> packets; };
    // Each case uses a new parser with cable 0x20, so every packet has 2 in the high nibble of
    // byte 0. A status byte inside an open sysex flushes the pending bytes as single-byte packets.
    // Real-time bytes come out at once without breaking the message around them. System common
    // bytes cancel running status, so the data bytes after them are dropped.
    const Case cases[] = {
        {"note on then running status", {0x90, 0x3C, 0x40, 0x3E, 0x00},
         {ev(0x29, 0x90, 0x3C, 0x40), ev(0x29, 0x90, 0x3E, 0x00)}},
        {"sysex split over packets", {0xF0, 0x01, 0x02, 0x03, 0xF7},
         {ev(0x24, 0xF0, 0x01, 0x02), ev(0x26, 0x03, 0xF7, 0x00)}},
        {"short sysex", {0xF0, 0xF7}, {ev(0x26, 0xF0, 0xF7, 0x00)}},
        {"sysex ending at packet boundary", {0xF0, 0x01, 0x02, 0xF7},
         {ev(0x24, 0xF0, 0x01, 0x02), ev(0x25, 0xF7, 0x00, 0x00)}},
        {"status interrupts sysex", {0xF0, 0x01, 0xB0, 0x07, 0x64},
         {ev(0x2F, 0xF0, 0, 0), ev(0x2F, 0x01, 0, 0), ev(0x2B, 0xB0, 0x07, 0x64)}},
        {"clock inside note on", {0x90, 0x3C, 0xF8, 0x40},
         {ev(0x2F, 0xF8, 0, 0), ev(0x29, 0x90, 0x3C, 0x40)}},
        {"program change running status", {0xC1, 0x05, 0x06},
         {ev(0x2C, 0xC1, 0x05, 0), ev(0x2C, 0xC1, 0x06, 0)}},
        {"song position cancels running status", {0xF2, 0x01, 0x02, 0x03},
         {ev(0x23, 0xF2, 0x01, 0x02)}},
        {"tune request", {0x90, 0xF6, 0x3C}, {ev(0x25, 0xF6, 0, 0)}},
        {"data without status dropped", {0x10, 0x20}, {}},
        {"lone sysex end", {0xF7}, {ev(0x25, 0xF7, 0, 0)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MidiStreamParser parser;
        parser.cable = 0x20;
        std::vector<midi_event_t> out;
        for (uint8_t b : c.bytes) {
            midi_event_t packets[3];
            const int n = parser.parse(b, packets);
            out.insert(out.end(), packets, packets + n);
        }
        ASSERT_EQ(out.size(), c.packets.size());
        // Comparing whole words fails on a mismatch in any of the four bytes and names the
        // packet's index.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].word(), c.packets[i].word()) << "packet " << i;
    }
    MidiStreamParser parser;
    parser.cable = 0x20;
    // The running-status note with velocity 0 is sent in a note-on packet but classified as a note
    // off.
    const auto out = feed(parser, {0x90, 0x3C, 0x40, 0x3E, 0x00});
    EXPECT_EQ(midi_event_kind(out.back()), MIDI_KIND_NOTE_OFF);
}

TEST(MidiRandom, ZeroStateStaysZeroAndSeededStateIsXoshiro)
{
    Xoshiro128StarStarRNG zero;
    EXPECT_EQ(zero.next(), 0u);
    EXPECT_EQ(zero.next(), 0u);

    // State {1, 2, 3, 4}: known answers of the published xoshiro128** recurrence.
    const uint8_t state[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    Xoshiro128StarStarRNG rng;
    rng.setState(state);
    const uint32_t expected[] = {11520u, 0u, 5927040u, 70819200u};
    for (uint32_t e : expected)
        EXPECT_EQ(rng.next(), e);
}

TEST(FloatBits, ArithmeticConversion)
{
    struct Case { const char *name; float value; uint32_t bits; };
    const Case cases[] = {
        {"concert pitch", 440.0f, 0x43DC0000u},
        {"one", 1.0f, 0x3F800000u},
        {"minus two", -2.0f, 0xC0000000u},
        {"zero", 0.0f, 0u},
        {"negative zero", -0.0f, 0u},
        {"infinity", INFINITY, 0x7F800000u},
        {"negative infinity", -INFINITY, 0xFF800000u},
        {"smallest normal", 1.17549435e-38f, 0x00800000u},
        {"smallest subnormal", 1.40129846e-45f, 0x00000001u},
        {"largest finite", 3.40282347e+38f, 0x7F7FFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(float_to_bits(c.value), c.bits);
        // Negative zero is left out of the round trip, since it converts to bits 0 and those
        // convert back to positive zero.
        if (c.value != 0.0f || !std::signbit(c.value)) {
            EXPECT_EQ(bits_to_float(c.bits), c.value);
        }
    }
    // NaN maps to one fixed bit pattern, and converting that pattern back still yields a NaN.
    EXPECT_EQ(float_to_bits(NAN), 0x7F8004D2u);
    EXPECT_TRUE(std::isnan(bits_to_float(float_to_bits(NAN))));
    // The sign of zero is dropped coming from bits as well, so 0x80000000 converts to a zero
    // without its sign bit.
    const float negZero = bits_to_float(0x80000000u);
    EXPECT_EQ(negZero, 0.0f);
    EXPECT_FALSE(std::signbit(negZero));
}

} // namespace

} // namespace file_midievent_test
