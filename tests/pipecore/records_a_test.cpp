// Records of the Clock, CC LFO, Note Repeater, Arpeggiator, Note Length, CC table, Limiter, Rescale,
// Equalizer and Transform kinds. Expected images are written out byte by byte from the field layouts.

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_notelength.h"
#include "pipecore/records_transform.h"

#include <gtest/gtest.h>

#include <array>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_records_a_test {

namespace {

using Image = std::array<uint8_t, 12>;

// Copies the twelve record bytes so that whole records compare with one EXPECT_EQ and print byte
// by byte on mismatch.
Image imageOf(const pipe_t &p)
{
    Image out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = p.bytes[i];
    return out;
}

// Builds a record from an explicit image; the lists below set every byte, the type and link bytes
// included.
pipe_t recordOf(const Image &image)
{
    pipe_t p;
    for (size_t i = 0; i < image.size(); ++i)
        p.bytes[i] = image[i];
    return p;
}

// Bytes 0-9 all ones, with a type byte and a next link that no field setter may touch.
pipe_t onesRecord(uint8_t type)
{
    // The type byte also carries its two top bits, so checkPacking catches a setter that clears
    // high bits of byte 10.
    return recordOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(type | 0xC0), 0x2A});
}

pipe_t zeroRecord(uint8_t type)
{
    // Same type and link as onesRecord, so checkPacking can compare bytes 10-11 unchanged in both
    // of its halves.
    return recordOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, type, 0x2A});
}

// ---------------------------------------------------------------------------------------------------
// Initialisers

TEST(RecordsA, DefaultRecordsReadBackTheDefaultValues)
{
    pipe_t clock, lfo, arp, length, bank, limiter, eq, xf;
    // Argument 0 builds the clock as a generator; a later case shows that a nonzero argument sets
    // the modifier flag.
    bpm_init(&clock, 0);
    lfo_init(&lfo);
    arpeggiator_init(&arp);
    note_length_init(&length);
    cc_bank_init(&bank, 0);
    limiter_init(&limiter);
    equalizer_init(&eq);
    transform_init(&xf);

    // Getters return bools, enums and narrow integers alike; storing every result as int lets one
    // table hold them all.
    struct Case { const char *name; int actual; int expected; };
    // A few defaults are not plain stored values. The equalizer's kind 0 has no id, so its id
    // reads 255. The arpeggiator's repetitions read 1 because the nibble is stored minus one, and
    // its flags read 3, both retrigger bits set.
    const Case cases[] = {
        {"clock bpm word", pipe_get_word4(&clock), 3840},
        {"clock started", pipe_get_bit8_0(&clock), 1},
        {"clock measure", bpm_get_measure_duration(&clock), 4},
        {"clock beat", bpm_get_beat_duration(&clock), 2},
        {"clock is source", clock.isSource(), 1},
        {"lfo cc", pipe_get_7bit0(&lfo), 3},
        {"lfo output", lfo_get_output_enabled(&lfo), 1},
        {"lfo rate", lfo_get_rate(&lfo), 1024},
        {"lfo started", lfo_get_started(&lfo), 1},
        {"lfo depth", pipe_get_sbyte6(&lfo), 64},
        {"lfo duty", pipe_get_sbyte7(&lfo), 40},
        {"lfo 14-bit", pipe_get_bit8_1(&lfo), 0},
        {"lfo one shot", pipe_get_bit8_2(&lfo), 0},
        {"lfo start on sys common", pipe_get_bit8_3(&lfo), 1},
        {"lfo retrigger on sys common", pipe_get_bit8_4(&lfo), 1},
        {"lfo sync", lfo_get_sync_to_bpm(&lfo), 0},
        {"lfo retrigger", lfo_get_retrigger(&lfo), 0},
        {"lfo mode", lfo_get_mode(&lfo), 0},
        {"lfo resolution", lfo_get_resolution(&lfo), 1},
        {"lfo waveform", lfo_get_waveform(&lfo), LFO_WAVE_SINE},
        {"arp division", pipe_get_word0(&arp), 12},
        {"arp accent", pipe_get_sbyte4(&arp), 128},
        {"arp note length", note_repeater_get_note_length(&arp), 12},
        {"arp quantize", note_repeater_get_quantize_note_ends(&arp), 1},
        {"arp steps per octave", arpeggiator_get_steps_per_octave(&arp), 12},
        {"arp type", arpeggiator_get_type(&arp), ARP_TYPE_UP},
        {"arp flags", arp_get_flags(&arp), 3},
        {"arp repetitions", pipe_get_nibble9_plus1(&arp), 1},
        {"arp octave range", arpeggiator_get_octave_range(&arp), 0},
        {"length trigger", note_length_get_trigger(&length), NOTE_LENGTH_TRIGGER_NOTE_ON},
        {"length sync", note_length_get_sync(&length), 1},
        {"length gate", pipe_get_sbyte4(&length), 128},
        {"length decay", pipe_get_word6(&length), 60000},
        {"bank slot 3", cc_bank_get_cc(&bank, 3), 3},
        {"bank slot 7", cc_bank_get_cc(&bank, 7), 7},
        {"bank channel", cc_bank_get_channel(&bank), 0},
        {"bank mode", cc_bank_get_mode(&bank), CC_BANK_MODE_TAKEOVER},
        {"limiter kind", limiter_get_kind(&limiter), 0},
        {"limiter any id", limiter_get_any_id(&limiter), 1},
        {"limiter max", pipe_get_sbyte1(&limiter), 127},
        {"eq any id", equalizer_get_any_id(&eq), 1},
        {"eq kind", equalizer_get_kind(&eq), 0},
        {"eq id under kind 0", equalizer_get_id(&eq), 255},
        {"xf input type", transform_get_input_type(&xf), TRANSFORM_TYPE_NOTE_ON},
        {"xf output type", transform_get_output_type(&xf), TRANSFORM_TYPE_CONTROL_CHANGE},
        {"xf data1 source", transform_get_output_data1_source(&xf), TRANSFORM_SOURCE_ARG1},
        {"xf data2 source", transform_get_output_data2_source(&xf), TRANSFORM_SOURCE_DATA2},
        {"xf channel source", transform_get_output_channel_source(&xf), TRANSFORM_SOURCE_INCOMING_CHANNEL},
        {"xf mode", transform_get_mode(&xf), TRANSFORM_MODE_INSERT_AFTER},
        {"xf arg1", transform_get_arg1(&xf), 3},
        {"xf arg2", transform_get_arg2(&xf), 0},
        {"xf prioritize", transform_get_prioritize_realtime(&xf), 1},
        {"xf any channel", transform_get_work_with_any_channel(&xf), 1},
        {"xf data1 high", transform_get_input_data1_range(&xf).high, 127},
        {"xf data2 high", transform_get_input_data2_range(&xf).high, 127},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// ---------------------------------------------------------------------------------------------------
// Bit packing: a field written at its widest value into a zeroed record sets exactly the expected bits,
// and a 0 written into an all-ones record clears exactly the same bits (neighbours kept).

struct PackingCase
{
    const char *name;
    uint8_t type;
    // Called with true for the widest value, which sets every bit it can, and with false for the
    // value that clears them. For fields stored minus one, 16 and 1 play these roles.
    void (*write)(pipe_t *, bool widest);
    Image bits;      // bytes 0-9 after the widest write into a zeroed record; bytes 10-11 always 0
    Image fieldMask{}; // bits the field occupies, when wider than its widest value; left empty = bits
};

// Runs two checks per field. First, the widest write into a zeroed record must set exactly the
// bits image in bytes 0-9 and keep the type and link bytes. Second, the clearing write into an
// all-ones record must clear exactly the field's bits. A setter that spills into a neighbour, or
// clears one, therefore fails one of the two halves.
void checkPacking(const PackingCase &c)
{
    SCOPED_TRACE(c.name);
    pipe_t zero = zeroRecord(c.type);
    c.write(&zero, true);
    Image expected = imageOf(zeroRecord(c.type));
    for (int i = 0; i < 10; ++i)
        expected[i] = c.bits[i];
    EXPECT_EQ(imageOf(zero), expected);

    // A fieldMask left value-initialised compares equal to Image{}, and then the bits image also
    // marks the field's extent. Fields whose widest value leaves a hole give their own mask.
    const bool hasMask = c.fieldMask != Image{};
    pipe_t ones = onesRecord(c.type);
    c.write(&ones, false);
    expected = imageOf(onesRecord(c.type));
    for (int i = 0; i < 10; ++i)
        expected[i] = uint8_t(0xFF ^ (hasMask ? c.fieldMask[i] : c.bits[i]));
    EXPECT_EQ(imageOf(ones), expected);
}

TEST(RecordsA, LfoFieldsPackIntoTheirBits)
{
    const uint8_t t = PIPE_TYPE_LFO_SOURCE;
    // Rate and started share word 4. Rate keeps 15 bits, so 0xFFFF lands as 0xFF, 0x7F, and
    // started takes bit 15 from any nonzero value, here 7. Retrigger, mode and resolution are
    // 2-bit fields and waveform a 4-bit one; each keeps only the low bits of 0xFF.
    const PackingCase cases[] = {
        {"output enabled", t, [](pipe_t *p, bool w) { lfo_set_output_enabled(p, w ? 2 : 0); },
         {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rate is 15 bits", t, [](pipe_t *p, bool w) { lfo_set_rate(p, w ? 0xFFFF : 0); },
         {0, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0}},
        {"started is bit 15 of word 4", t, [](pipe_t *p, bool w) { lfo_set_started(p, w ? 7 : 0); },
         {0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}},
        {"14-bit", t, [](pipe_t *p, bool w) { lfo_set_14bit(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}},
        {"one shot", t, [](pipe_t *p, bool w) { lfo_set_one_shot(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0}},
        {"start on sys common", t, [](pipe_t *p, bool w) { lfo_set_start_on_sys_common(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0}},
        {"retrigger on sys common", t, [](pipe_t *p, bool w) { lfo_set_retrigger_on_sys_common(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}},
        {"sync to bpm", t, [](pipe_t *p, bool w) { lfo_set_sync_to_bpm(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0}},
        {"retrigger is 2 bits", t, [](pipe_t *p, bool w) { lfo_set_retrigger(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0}},
        {"mode is 2 bits", t, [](pipe_t *p, bool w) { lfo_set_mode(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0}},
        {"resolution is 2 bits", t, [](pipe_t *p, bool w) { lfo_set_resolution(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0}},
        {"waveform is 4 bits", t, [](pipe_t *p, bool w) { lfo_set_waveform(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0}},
    };
    for (const auto &c : cases)
        checkPacking(c);
}

TEST(RecordsA, LfoGettersDecodeEachField)
{
    // word 4 = 0x8123: started, rate 0x0123; word 8 = 0x9EA0: waveform 9, resolution 3, mode 2,
    // retrigger 2, sync on
    const pipe_t p = recordOf({0x05, 0, 0, 0, 0x23, 0x81, 0, 0, 0xA0, 0x9E, PIPE_TYPE_LFO_MODIFIER, 0});
    EXPECT_EQ(lfo_get_rate(&p), 0x0123);
    EXPECT_TRUE(lfo_get_started(&p));
    EXPECT_EQ(lfo_get_waveform(&p), 9);
    EXPECT_EQ(lfo_get_resolution(&p), 3);
    EXPECT_EQ(lfo_get_mode(&p), 2);
    EXPECT_EQ(lfo_get_retrigger(&p), 2);
    EXPECT_TRUE(lfo_get_sync_to_bpm(&p));
    EXPECT_FALSE(lfo_get_output_enabled(&p));
    EXPECT_EQ(pipe_get_7bit0(&p), 5);
}

TEST(RecordsA, ArpeggiatorFieldsPackIntoTheirBits)
{
    const uint8_t t = PIPE_TYPE_ARPEGGIATOR;
    // Steps per octave and repetitions are stored minus one in a nibble, so 16 fills it and 1
    // clears it. The octave range is a signed nibble, so -1 fills it. Pattern and retrigger flags
    // split byte 8 into six bits and two.
    const PackingCase cases[] = {
        {"quantize note ends", t, [](pipe_t *p, bool w) { note_repeater_set_quantize_note_ends(p, w ? 3 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0}},
        {"steps per octave", t, [](pipe_t *p, bool w) { arpeggiator_set_steps_per_octave(p, w ? 16 : 1); },
         {0, 0, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0}},
        {"pattern is 6 bits", t, [](pipe_t *p, bool w) { arpeggiator_set_type(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0}},
        {"retrigger flags", t, [](pipe_t *p, bool w) { arpeggiator_set_retrigger_flags(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0}},
        {"repetitions", t, [](pipe_t *p, bool w) { pipe_set_nibble9_minus1(p, w ? 16 : 1); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0, 0}},
        {"octave range", t, [](pipe_t *p, bool w) { arpeggiator_set_octave_range(p, w ? -1 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0}},
    };
    for (const auto &c : cases)
        checkPacking(c);
}

TEST(RecordsA, NoteRepeaterNoteLengthIsLimitedAndKeepsQuantize)
{
    struct Case { const char *name; int value; uint16_t stored; };
    // Lengths clamp to 1..32767: -5 and 0 store 1, and 40000 stores 32767.
    const Case cases[] = {
        {"negative", -5, 1},
        {"zero", 0, 1},
        {"one", 1, 1},
        {"312 units", 312, 312},
        {"largest", 32767, 32767},
        {"above 15 bits", 40000, 32767},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each length is checked with quantize both off and on.
        for (int quantize : {0, 1}) {
            pipe_t p;
            note_repeater_init(&p);
            note_repeater_set_quantize_note_ends(&p, quantize);
            // The length is written after the quantize flag, so its setter must keep bit 15 of
            // word 6. The expected word is the length ORed with 0x8000 when quantizing.
            note_repeater_set_note_length(&p, c.value);
            EXPECT_EQ(note_repeater_get_note_length(&p), c.stored);
            EXPECT_EQ(note_repeater_get_quantize_note_ends(&p), quantize == 1);
            EXPECT_EQ(pipe_get_word6(&p), uint16_t(c.stored | (quantize ? 0x8000 : 0)));
        }
    }
}

TEST(RecordsA, ArpeggiatorStepsPerOctaveAreLimitedTo1To16)
{
    struct Case { uint8_t value; uint8_t nibble; uint8_t reads; };
    // The value is clamped to 1..16 and stored minus one in the low nibble of byte 5. So 0 clamps
    // to 1 and stores 0, 12 stores 11, and 17 and 255 clamp to 16 and store 15.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {12, 11, 12}, {16, 15, 16}, {17, 15, 16}, {255, 15, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.value));
        pipe_t p = zeroRecord(PIPE_TYPE_ARPEGGIATOR);
        p.bytes[5] = 0xA7; // high nibble must survive
        arpeggiator_set_steps_per_octave(&p, c.value);
        EXPECT_EQ(p.bytes[5], 0xA0 | c.nibble);
        EXPECT_EQ(arpeggiator_get_steps_per_octave(&p), c.reads);
    }
}

TEST(RecordsA, ArpeggiatorOctaveRangeIsSignedFourBits)
{
    struct Case { int8_t value; uint8_t nibble; int8_t reads; };
    // The range sits in the high nibble of byte 9 as two's complement, so -2 is 0xE. The value 9
    // keeps the bit pattern 0x9, which reads back as 9 - 16 = -7.
    const Case cases[] = {
        {0, 0x0, 0}, {7, 0x7, 7}, {-1, 0xF, -1}, {-2, 0xE, -2}, {-8, 0x8, -8},
        {8, 0x8, -8},  // only the low 4 bits of the value are kept
        {9, 0x9, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.value));
        pipe_t p;
        arpeggiator_init(&p);
        // Repetitions 3 stores 2 in the low nibble, which the range setter must keep; hence the
        // 0x02 in the expected byte.
        pipe_set_nibble9_minus1(&p, 3);
        arpeggiator_set_octave_range(&p, c.value);
        EXPECT_EQ(p.bytes[9], uint8_t(c.nibble << 4 | 0x02));
        EXPECT_EQ(arpeggiator_get_octave_range(&p), c.reads);
        EXPECT_EQ(pipe_get_nibble9_plus1(&p), 3);
    }
}

TEST(RecordsA, ArpeggiatorPatternAndRetriggerFlagsShareByte8)
{
    pipe_t p;
    arpeggiator_init(&p);
    // The pattern takes the low six bits of byte 8, 13 here, while the default retrigger flags 3
    // fill the top two.
    arpeggiator_set_type(&p, ARP_TYPE_ENTIRELY_DOWN_THEN_UP);
    EXPECT_EQ(p.bytes[8], 0xC0 | 13);
    EXPECT_EQ(arp_get_flags(&p), 3);

    struct Case { uint8_t flags; uint8_t byte8; };
    // Flags are stored shifted left by six, so only their low two bits survive: 7 stores 0xC0 and
    // reads back 3. The pattern bits stay 13 throughout.
    const Case cases[] = {{0, 13}, {ARP_FLAG_RETRIGGER_REPETITIONS, 0x40 | 13}, {ARP_FLAG_RETRIGGER_OCTAVE, 0x80 | 13},
                          {7, 0xC0 | 13}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.flags));
        arpeggiator_set_retrigger_flags(&p, c.flags);
        EXPECT_EQ(p.bytes[8], c.byte8);
        EXPECT_EQ(arp_get_flags(&p), c.flags & 3);
        EXPECT_EQ(arpeggiator_get_type(&p), ARP_TYPE_ENTIRELY_DOWN_THEN_UP);
    }
}

TEST(RecordsA, NoteRepeaterClockTableRunsFromTwoClocksTo16Bars)
{
    // There are 22 entries, rising strictly from 2 to 1536 clocks; 1536 is sixteen times the 96
    // clocks of one bar.
    EXPECT_EQ(std::size(note_repeater_clock_table), 22u);
    EXPECT_EQ(note_repeater_clock_table[0], 2);
    EXPECT_EQ(note_repeater_clock_table[6], 12);   // a sixteenth
    EXPECT_EQ(note_repeater_clock_table[15], 96);  // one bar
    EXPECT_EQ(note_repeater_clock_table[21], 1536);
    for (size_t i = 1; i < std::size(note_repeater_clock_table); ++i)
        EXPECT_LT(note_repeater_clock_table[i - 1], note_repeater_clock_table[i]);
}

// ---------------------------------------------------------------------------------------------------
// Clock

TEST(RecordsA, ClockBeatDurationOutsideItsTableStoresAQuarterNote)
{
    struct Case { int value; uint8_t stored; };
    // Beat duration lives in bits 0-2 of byte 9. Values 0 to 4 are stored as given. Anything else,
    // negative or large, stores 2, and the measure bits above stay set.
    const Case cases[] = {{-1, 2}, {0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 2}, {7, 2}, {100, 2}, {-200, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p = zeroRecord(PIPE_TYPE_CLOCK);
        p.bytes[9] = 0xFF; // measure bits 3-7 must survive
        bpm_set_beat_duration(&p, c.value);
        EXPECT_EQ(p.bytes[9], 0xF8 | c.stored);
        EXPECT_EQ(bpm_get_beat_duration(&p), c.stored);
    }
    // bits written by something else read back as they are
    pipe_t raw = zeroRecord(PIPE_TYPE_CLOCK);
    raw.bytes[9] = 0x07;
    // The getter does not check the range, so 7 written directly reads back as 7.
    EXPECT_EQ(bpm_get_beat_duration(&raw), 7);
}

TEST(RecordsA, ClockMeasureDurationWrapsInEightBits)
{
    struct Case { int value; uint8_t bits; uint8_t reads; };
    // The setter takes the value's low 8 bits, subtracts one in 8 bits, and keeps the result only
    // if it is below 32, storing 0 otherwise; the getter adds one. So 33 gives 32, which is too
    // large, stores 0 and reads 1. And 260 keeps 4, stores 3 and reads 4.
    const Case cases[] = {
        {1, 0, 1},   {4, 3, 4},   {32, 31, 32},
        {0, 0, 1},   // 0 - 1 wraps to 255, not below 32
        {33, 0, 1},  {255, 0, 1},
        {256, 0, 1}, // low 8 bits are 0
        {260, 3, 4}, // low 8 bits are 4
        {-252, 3, 4}, // low 8 bits are 4 as well
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p = zeroRecord(PIPE_TYPE_CLOCK);
        p.bytes[9] = 0xFD; // beat bits 0-2 = 5 must survive
        bpm_set_measure_duration(&p, c.value);
        // Measure bits sit in bits 3-7, above the beat bits.
        EXPECT_EQ(p.bytes[9], uint8_t(c.bits << 3 | 0x05));
        EXPECT_EQ(bpm_get_measure_duration(&p), c.reads);
    }
}

TEST(RecordsA, ClockInitialiserArgumentIsTheModifierFlag)
{
    pipe_t generator, modifier;
    bpm_init(&generator, 0);
    // Any nonzero argument sets the modifier flag, bit 1 of byte 8, which turns the clock from a
    // source into a record that takes input.
    bpm_init(&modifier, 5);
    EXPECT_TRUE(generator.isSource());
    EXPECT_FALSE(generator.acceptsInput());
    EXPECT_FALSE(modifier.isSource());
    EXPECT_TRUE(modifier.acceptsInput());
    EXPECT_TRUE(pipe_get_bit8_1(&modifier));
}

// ---------------------------------------------------------------------------------------------------
// Note Length

TEST(RecordsA, NoteLengthTriggerIsStoredInverted)
{
    struct Case { const char *name; int value; bool bit1; uint8_t reads; };
    // The trigger is bit 1 of byte 3: set for note on, clear for note off, and any nonzero
    // argument counts as note off. Sync is bit 0 of the same byte and must survive each trigger
    // write.
    const Case cases[] = {
        {"note on", NOTE_LENGTH_TRIGGER_NOTE_ON, true, NOTE_LENGTH_TRIGGER_NOTE_ON},
        {"note off", NOTE_LENGTH_TRIGGER_NOTE_OFF, false, NOTE_LENGTH_TRIGGER_NOTE_OFF},
        {"any nonzero is note off", 5, false, NOTE_LENGTH_TRIGGER_NOTE_OFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int sync : {0, 1}) {
            pipe_t p;
            note_length_init(&p);
            note_length_set_sync(&p, sync);
            note_length_set_trigger(&p, c.value);
            EXPECT_EQ(p.bytes[3], uint8_t((c.bit1 ? 2 : 0) | sync));
            EXPECT_EQ(note_length_get_trigger(&p), c.reads);
            EXPECT_EQ(note_length_get_sync(&p), sync == 1);
        }
    }
    pipe_t p;
    note_length_init(&p);
    note_length_set_sync(&p, 0);
    // Sync stores any nonzero value as 1. Together with the default note-on trigger bit, byte 3
    // becomes 0x03.
    note_length_set_sync(&p, 9);
    EXPECT_EQ(p.bytes[3], 0x03);
    EXPECT_EQ(pipe_get_word0(&p), NOTE_LENGTH_SYNCED_DEFAULT); // the flag setter leaves the length alone
}

// ---------------------------------------------------------------------------------------------------
// CC table

TEST(RecordsA, CcTableSlotsPackIntoTheirBits)
{
    const uint8_t t = PIPE_TYPE_CC_TABLE;
    // Slots 0-3 are 7-bit fields packed one after another into the dword at bytes 4-7, so slot 1
    // spans bytes 4 and 5. Slots 4-7 each take the low seven bits of bytes 0, 3, 8 and 9. The
    // channel fills dword bits 28-31. Mode and modifier share bytes 0 and 3 with slots 4 and 5, in
    // bit 7. Any slot index above 7 writes nothing.
    const PackingCase cases[] = {
        {"slot 0: dword bits 0-6", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 0, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0}},
        {"slot 1: dword bits 7-13", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 1, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0}},
        {"slot 2: dword bits 14-20", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 2, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0xC0, 0x1F, 0, 0, 0, 0, 0}},
        {"slot 3: dword bits 21-27", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 3, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0xE0, 0x0F, 0, 0, 0, 0}},
        {"slot 4: byte 0", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 4, w ? 0xFF : 0); },
         {0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"slot 5: byte 3", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 5, w ? 0xFF : 0); },
         {0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"slot 6: byte 8", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 6, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 0}},
        {"slot 7: byte 9", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 7, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0}},
        {"slot 8 changes nothing", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 8, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"slot far above 7 changes nothing", t, [](pipe_t *p, bool w) { cc_bank_set_cc(p, 1000, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"channel: byte 7 high nibble", t, [](pipe_t *p, bool w) { cc_bank_set_channel(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0, 0, 0}},
        {"mode: byte 0 bit 7", t, [](pipe_t *p, bool w) { cc_bank_set_mode(p, w ? 1 : 0); },
         {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"modifier: byte 3 bit 7", t, [](pipe_t *p, bool w) { pipe_set_bit3_7(p, w ? 1 : 0); },
         {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        checkPacking(c);
}

TEST(RecordsA, CcTableReadsEachSlotFromItsPlace)
{
    // slots 0-3 = 0x11, 0x22, 0x33, 0x44 packed: 0x11 | 0x22 << 7 | 0x33 << 14 | 0x44 << 21 = 0x088CD111,
    // channel 9 in bits 28-31 -> dword 0x988CD111
    const pipe_t p = recordOf({0xD5, 0, 0, 0xE6, 0x11, 0xD1, 0x8C, 0x98, 0xF7, 0x88, PIPE_TYPE_CC_TABLE, 0});
    struct Case { unsigned slot; uint8_t cc; };
    // Any slot above 7 reads 255, up to the largest unsigned index.
    const Case cases[] = {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}, {4, 0x55}, {5, 0x66}, {6, 0x77},
                          {7, 0x08}, {8, 255},  {255, 255}, {0xFFFFFFFFu, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(cc_bank_get_cc(&p, c.slot), c.cc);
    }
    EXPECT_EQ(cc_bank_get_channel(&p), 9);
    EXPECT_EQ(cc_bank_get_mode(&p), CC_BANK_MODE_IMMEDIATE);
    EXPECT_TRUE(pipe_get_bit3_7(&p));
}

TEST(RecordsA, CcTableModeSetsOnlyForOne)
{
    struct Case { int value; uint8_t reads; };
    // Only exactly 1 sets the mode bit; 2, 3, 257 and -1 all clear it. Slot 4 shares byte 0 and
    // keeps its default of 4.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {257, 0}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p;
        cc_bank_init(&p, 0);
        cc_bank_set_mode(&p, 1);
        cc_bank_set_mode(&p, c.value);
        EXPECT_EQ(cc_bank_get_mode(&p), c.reads);
        EXPECT_EQ(cc_bank_get_cc(&p, 4), 4);
    }
}

// ---------------------------------------------------------------------------------------------------
// Limiter and Rescale

TEST(RecordsA, LimiterIdIsFourBitsUnderChannelPressure)
{
    struct Case { const char *name; uint8_t kind; uint8_t byte4; uint8_t id; bool anyId; };
    // Byte 5 holds the kind. Byte 4 holds the id in its low seven bits and the any-id flag in bit
    // 7. Under channel pressure the id keeps only four bits, so 0x25 gives 5; other kinds, the
    // unknown 7 included, read seven bits.
    const Case cases[] = {
        {"channel pressure reads a channel", LIMITER_KIND_CHANNEL_PRESSURE, 0x25, 5, false},
        {"channel pressure with any id", LIMITER_KIND_CHANNEL_PRESSURE, 0xA5, 5, true},
        {"control change reads 7 bits", LIMITER_KIND_CONTROL_CHANGE, 0x25, 0x25, false},
        {"any id bit is not part of the id", LIMITER_KIND_NOTE_VELOCITY, 0xFF, 0x7F, true},
        {"unknown kind reads 7 bits", 7, 0x25, 0x25, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        limiter_init(&p);
        pipe_set_byte5(&p, c.kind);
        p.bytes[4] = c.byte4;
        EXPECT_EQ(limiter_get_kind(&p), c.kind);
        EXPECT_EQ(limiter_get_id(&p), c.id);
        EXPECT_EQ(limiter_get_any_id(&p), c.anyId);
    }
}

TEST(RecordsA, LimiterAnyIdStoresBitZeroOfItsArgument)
{
    struct Case { int value; uint8_t byte4; };
    // Only bit 0 of the argument is stored, into bit 7 of byte 4. So 2 clears it, 3 and -1 set it,
    // and the 0x25 below it stays. The setter is applied to a rescale record here.
    const Case cases[] = {{0, 0x25}, {1, 0xA5}, {2, 0x25}, {3, 0xA5}, {-1, 0xA5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p;
        rescale_init(&p);
        pipe_set_7bit4(&p, 0x25);
        limiter_set_any_id(&p, c.value);
        EXPECT_EQ(p.bytes[4], c.byte4);
    }
}

TEST(RecordsA, RescaleRangesAreWrittenWhole)
{
    pipe_t p;
    rescale_init(&p);
    // Values past seven bits, 0xFF and 0x80, are written into bytes 0-3 as they are.
    const uint8_t ranges[4] = {0xFF, 20, 127, 0x80};
    rescale_set_ranges(&p, ranges);
    uint8_t out[4];
    pipe_get_bytes0_3(&p, out);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 127);
    EXPECT_EQ(out[3], 0x80);
    EXPECT_EQ(p.bytes[4], 0x80); // selection untouched
    EXPECT_EQ(p.bytes[10], PIPE_TYPE_RESCALE);
}

// ---------------------------------------------------------------------------------------------------
// Equalizer

TEST(RecordsA, EqualizerKindSixAndSevenReadAsZero)
{
    struct Case { uint8_t value; uint8_t bits; uint8_t reads; };
    // The kind keeps the low three bits of byte 3, so 0x0D stores 5 and 0xFE stores 6. Kinds 6 and
    // 7 are stored as given but read as 0.
    const Case cases[] = {{0, 0, 0}, {5, 5, 5}, {6, 6, 0}, {7, 7, 0}, {0x0D, 5, 5}, {0xFE, 6, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.value));
        pipe_t p = zeroRecord(PIPE_TYPE_EQUALIZER);
        p.bytes[3] = 0xF8; // bits 3-7 must survive
        equalizer_set_kind(&p, c.value);
        EXPECT_EQ(p.bytes[3], 0xF8 | c.bits);
        EXPECT_EQ(equalizer_get_kind(&p), c.reads);
    }
}

TEST(RecordsA, EqualizerIdDependsOnTheKind)
{
    struct Case { const char *name; uint8_t kind; uint8_t id; };
    // Kind 0 has no id and reads 255, and so does a stored 6. Velocity, control change and poly
    // aftertouch read seven bits (0x25), while channel pressure and pitch bend read four (5).
    const Case cases[] = {
        {"velocity by note has no id", EQUALIZER_KIND_VELOCITY_BY_NOTE, 255},
        {"velocity", EQUALIZER_KIND_VELOCITY, 0x25},
        {"control change", EQUALIZER_KIND_CONTROL_CHANGE, 0x25},
        {"poly aftertouch", EQUALIZER_KIND_POLY_AFTERTOUCH, 0x25},
        {"channel pressure", EQUALIZER_KIND_CHANNEL_PRESSURE, 5},
        {"pitch bend", EQUALIZER_KIND_PITCH_BEND, 5},
        {"stored 6 behaves as kind 0", 6, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        equalizer_init(&p);
        equalizer_set_kind(&p, c.kind);
        equalizer_set_any_id(&p, 0);
        pipe_set_7bit4(&p, 0x25);
        // Any id 0 is stored inverted, as bit 7 of byte 4 set, so the byte reads 0xA5 over the
        // 0x25 written.
        EXPECT_EQ(p.bytes[4], 0xA5);
        EXPECT_EQ(equalizer_get_id(&p), c.id);
    }
}

TEST(RecordsA, EqualizerStoresTheInverseOfAnyId)
{
    struct Case { int value; uint8_t byte4; bool anyId; };
    // Bit 7 of byte 4 is the inverse of bit 0 of the argument: 1 and 3 clear it, 0 and 2 set it.
    const Case cases[] = {{1, 0x25, true}, {0, 0xA5, false}, {2, 0xA5, false}, {3, 0x25, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p;
        equalizer_init(&p);
        pipe_set_7bit4(&p, 0x25);
        equalizer_set_any_id(&p, c.value);
        EXPECT_EQ(p.bytes[4], c.byte4);
        EXPECT_EQ(equalizer_get_any_id(&p), c.anyId);
    }
}

TEST(RecordsA, EqualizerBandsAreBytesZeroToTwo)
{
    pipe_t p;
    equalizer_init(&p);
    equalizer_set_band(&p, 0, 0);
    equalizer_set_band(&p, 1, 127);
    equalizer_set_band(&p, 2, 255);
    // Bands take bytes 0-2 whole, 255 included. The rest of the image is what equalizer_init
    // leaves: zeros apart from the type byte.
    EXPECT_EQ(imageOf(p), (Image{0x00, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x18, 0}));
    EXPECT_EQ(equalizer_get_band(&p, 0), 0);
    EXPECT_EQ(equalizer_get_band(&p, 1), 127);
    EXPECT_EQ(equalizer_get_band(&p, 2), 255);

    // a band outside 0-2 would land on the kind and id bytes, or past the record
    const Image before = imageOf(p);
    // Indexes 3 and above, up to 1000, write nothing and read 0.
    for (unsigned band : {3u, 11u, 12u, 1000u}) {
        SCOPED_TRACE(band);
        equalizer_set_band(&p, band, 0x5A);
        EXPECT_EQ(imageOf(p), before);
        EXPECT_EQ(equalizer_get_band(&p, band), 0);
    }

    struct Case { unsigned band; uint8_t note; };
    // Band centres are notes 24, 60 and 96; any index outside 0-2 gets the low band's 24.
    const Case notes[] = {{0, 24}, {1, 60}, {2, 96}, {3, 24}, {200, 24}};
    for (const auto &c : notes) {
        SCOPED_TRACE(c.band);
        EXPECT_EQ(equalizer_band_center_note(c.band), c.note);
    }
}

TEST(RecordsA, EqualizerCurvePassesThroughTheThreeBandPoints)
{
    struct Case { const char *name; uint8_t low, medium, high; };
    const Case cases[] = {
        {"unity", 64, 64, 64},
        {"low boost", 127, 64, 64},
        {"peak", 0, 127, 0},
        {"rising", 0, 64, 128},
        {"extremes", 255, 0, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        equalizer_init(&p);
        equalizer_set_band(&p, 0, c.low);
        equalizer_set_band(&p, 1, c.medium);
        equalizer_set_band(&p, 2, c.high);
        // The curve is the parabola a*x*x + b*x + c through the points (24, low), (60, medium) and
        // (96, high), with x a note number. Evaluating it at the centres must return each band
        // value within 1e-3, even for values past 127 such as 255.
        const equalizer_curve_t k = equalizer_compute_curve(&p);
        auto curve = [&](float x) { return k.a * x * x + k.b * x + k.c; };
        EXPECT_NEAR(curve(24), c.low, 1e-3);
        EXPECT_NEAR(curve(60), c.medium, 1e-3);
        EXPECT_NEAR(curve(96), c.high, 1e-3);
    }
    pipe_t unity;
    equalizer_init(&unity);
    // With all three bands at the default 64 the parabola is flat: a and b are exactly zero and c
    // is 64.
    const equalizer_curve_t flat = equalizer_compute_curve(&unity);
    EXPECT_EQ(flat.a, 0.0f);
    EXPECT_EQ(flat.b, 0.0f);
    EXPECT_NEAR(flat.c, 64.0f, 1e-4);
}

// ---------------------------------------------------------------------------------------------------
// Transform

TEST(RecordsA, TransformFieldsPackIntoTheirBits)
{
    const uint8_t t = PIPE_TYPE_TRANSFORM;
    // Word 0 packs data 2 source, data 1 source, output type and input type, from the low bits up.
    // Sources written with 5 and types written with 16 leave holes in their fields, so those cases
    // give the full field mask. Each data range setter fills bits 2-15 of its word, above two
    // 1-bit flags.
    const PackingCase cases[] = {
        {"output data 2 source: word 0 bits 0-2", t, [](pipe_t *p, bool w) { transform_set_output_data2_source(p, w ? 5 : 0); },
         {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"output data 1 source: word 0 bits 3-5", t, [](pipe_t *p, bool w) { transform_set_output_data1_source(p, w ? 5 : 0); },
         {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"output type: word 0 bits 6-10", t, [](pipe_t *p, bool w) { transform_set_output_type(p, w ? 16 : 0); },
         {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xC0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"input type: word 0 bits 11-15", t, [](pipe_t *p, bool w) { transform_set_input_type(p, w ? 16 : 0); },
         {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mode: word 2 bits 0-1", t, [](pipe_t *p, bool w) { transform_set_mode(p, w ? 0xFF : 0); },
         {0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"arg2: word 2 bits 2-8", t, [](pipe_t *p, bool w) { transform_set_arg2(p, w ? 0xFF : 0); },
         {0, 0, 0xFC, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"arg1: word 2 bits 9-15", t, [](pipe_t *p, bool w) { transform_set_arg1(p, w ? 0xFF : 0); },
         {0, 0, 0, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"data 2 match mode: word 4 bit 0", t, [](pipe_t *p, bool w) { transform_set_input_data2_match_mode(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}},
        {"data 1 match mode: word 4 bit 1", t, [](pipe_t *p, bool w) { transform_set_input_data1_match_mode(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"data 1 range: word 4 bits 2-15", t,
         [](pipe_t *p, bool w) { transform_set_input_data1_range(p, w ? transform_range_t{0xFF, 0xFF} : transform_range_t{0, 0}); },
         {0, 0, 0, 0, 0xFC, 0xFF, 0, 0, 0, 0, 0, 0}},
        {"prioritize realtime: word 6 bit 0", t, [](pipe_t *p, bool w) { transform_set_prioritize_realtime(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}},
        {"any channel: word 6 bit 1", t, [](pipe_t *p, bool w) { transform_set_work_with_any_channel(p, w ? 1 : 0); },
         {0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0}},
        {"data 2 range: word 6 bits 2-15", t,
         [](pipe_t *p, bool w) { transform_set_input_data2_range(p, w ? transform_range_t{0xFF, 0xFF} : transform_range_t{0, 0}); },
         {0, 0, 0, 0, 0, 0, 0xFC, 0xFF, 0, 0, 0, 0}},
        {"output channel source: byte 8 bits 5-7", t, [](pipe_t *p, bool w) { transform_set_output_channel_source(p, w ? 5 : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 0, 0}},
        {"input channel: byte 9 bits 0-3", t, [](pipe_t *p, bool w) { transform_set_input_channel(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0, 0}},
        {"channel arg: byte 9 bits 4-7", t, [](pipe_t *p, bool w) { transform_set_channel_arg(p, w ? 0xFF : 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0}},
    };
    for (const auto &c : cases)
        checkPacking(c);
}

TEST(RecordsA, TransformRangeBoundsAreSeparateFields)
{
    pipe_t p;
    transform_init(&p);
    // The first bound goes to bits 9-15 and the second to bits 2-8; the match-mode bits 0-1 stay 0
    // here.
    transform_set_input_data1_range(&p, {100, 20});
    EXPECT_EQ(transform_get_input_data1_range(&p), (transform_range_t{100, 20}));
    // word 4 = 100 << 9 | 20 << 2 = 0xC850
    EXPECT_EQ(pipe_get_word4(&p), 0xC850);
    transform_set_input_data2_range(&p, {0x80, 0xFF}); // only the low 7 bits of each bound
    EXPECT_EQ(transform_get_input_data2_range(&p), (transform_range_t{0, 0x7F}));
    // Writing the data 2 range leaves the two flags in bits 0-1 of word 6, which transform_init
    // set.
    EXPECT_TRUE(transform_get_prioritize_realtime(&p));
    EXPECT_TRUE(transform_get_work_with_any_channel(&p));
}

TEST(RecordsA, TransformSettersClampOutOfRangeValues)
{
    using Setter = void (*)(pipe_t *, int);
    using Getter = uint8_t (*)(const pipe_t *);
    struct Case { const char *name; Setter set; Getter get; int value; uint8_t reads; };
    // Types above 16 and sources above 5 store 0 instead of being masked, 259 included. An
    // argument of -1 reaches the compare as a large unsigned value and also stores 0. Mode, args
    // and channel fields are masked instead: 0x1C5 keeps 0x45 and 0x80 keeps 0.
    const Case cases[] = {
        {"input type 16 kept", transform_set_input_type, transform_get_input_type, 16, 16},
        {"input type 17 stores 0", transform_set_input_type, transform_get_input_type, 17, 0},
        {"input type 31 stores 0", transform_set_input_type, transform_get_input_type, 31, 0},
        {"input type -1 stores 0 (unsigned compare)", transform_set_input_type, transform_get_input_type, -1, 0},
        {"output type 16 kept", transform_set_output_type, transform_get_output_type, 16, 16},
        {"output type 17 stores 0", transform_set_output_type, transform_get_output_type, 17, 0},
        {"output type 259 stores 0", transform_set_output_type, transform_get_output_type, 259, 0},
        {"data 1 source 5 kept", transform_set_output_data1_source, transform_get_output_data1_source, 5, 5},
        {"data 1 source 6 stores 0", transform_set_output_data1_source, transform_get_output_data1_source, 6, 0},
        {"data 2 source -1 stores 0", transform_set_output_data2_source, transform_get_output_data2_source, -1, 0},
        {"data 2 source 7 stores 0", transform_set_output_data2_source, transform_get_output_data2_source, 7, 0},
        {"channel source 3 kept", transform_set_output_channel_source, transform_get_output_channel_source, 3, 3},
        {"channel source 6 stores 0", transform_set_output_channel_source, transform_get_output_channel_source, 6, 0},
        {"mode keeps low 2 bits", transform_set_mode, transform_get_mode, 7, 3},
        {"arg1 keeps low 7 bits", transform_set_arg1, transform_get_arg1, 0x1C5, 0x45},
        {"arg2 keeps low 7 bits", transform_set_arg2, transform_get_arg2, 0x80, 0},
        {"input channel keeps low 4 bits", transform_set_input_channel, transform_get_input_channel, 0x1A, 0x0A},
        {"channel arg keeps low 4 bits", transform_set_channel_arg, transform_get_channel_arg, 0x13, 0x03},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from all ones means a clamped write visibly overwrites the field with 0.
        pipe_t p = onesRecord(PIPE_TYPE_TRANSFORM);
        c.set(&p, c.value);
        EXPECT_EQ(c.get(&p), c.reads);
    }
}

TEST(RecordsA, TransformFlagsLookAtTheLowByte)
{
    using Setter = void (*)(pipe_t *, int);
    using Getter = bool (*)(const pipe_t *);
    struct Flag { const char *name; Setter set; Getter get; };
    const Flag flags[] = {
        {"prioritize realtime", transform_set_prioritize_realtime, transform_get_prioritize_realtime},
        {"any channel", transform_set_work_with_any_channel, transform_get_work_with_any_channel},
        {"data 1 match mode", transform_set_input_data1_match_mode, transform_get_input_data1_match_mode},
        {"data 2 match mode", transform_set_input_data2_match_mode, transform_get_input_data2_match_mode},
    };
    struct Case { int value; bool reads; };
    // A flag is set when the low byte of the value is nonzero: 2 and 0x80 set it, 0x100 clears it,
    // 0x101 sets it.
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {0x80, true}, {0x100, false}, {0x101, true}};
    for (const auto &f : flags) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.value));
            pipe_t p;
            transform_init(&p);
            f.set(&p, c.value);
            EXPECT_EQ(f.get(&p), c.reads);
        }
    }
}

TEST(RecordsA, TransformOutputFormatsFollowTheMessageTypes)
{
    struct Case { uint8_t type; uint8_t status; uint8_t codeIndex; };
    // Each type maps to a status byte on channel 0 and a packet code index. Channel messages use
    // the status's high nibble as the code index. Realtime messages use 0xF, song position 0x3,
    // song select 0x2 and tune request 0x5.
    const Case cases[] = {
        {TRANSFORM_TYPE_NOTE_ON, 0x90, 0x9},         {TRANSFORM_TYPE_NOTE_OFF, 0x80, 0x8},
        {TRANSFORM_TYPE_NOTE_ON_AND_OFF, 0x90, 0x9}, {TRANSFORM_TYPE_CONTROL_CHANGE, 0xB0, 0xB},
        {TRANSFORM_TYPE_PROGRAM_CHANGE, 0xC0, 0xC},  {TRANSFORM_TYPE_POLY_AFTERTOUCH, 0xA0, 0xA},
        {TRANSFORM_TYPE_CHANNEL_PRESSURE, 0xD0, 0xD}, {TRANSFORM_TYPE_PITCH_BEND, 0xE0, 0xE},
        {TRANSFORM_TYPE_START, 0xFA, 0xF},           {TRANSFORM_TYPE_CONTINUE, 0xFB, 0xF},
        {TRANSFORM_TYPE_STOP, 0xFC, 0xF},            {TRANSFORM_TYPE_SONG_POSITION, 0xF2, 0x3},
        {TRANSFORM_TYPE_SONG_SELECT, 0xF3, 0x2},     {TRANSFORM_TYPE_TUNE_REQUEST, 0xF6, 0x5},
        {TRANSFORM_TYPE_CLOCK, 0xF8, 0xF},           {TRANSFORM_TYPE_ACTIVE_SENSE, 0xFE, 0xF},
        {TRANSFORM_TYPE_RESET, 0xFF, 0xF},
    };
    // The table must list every type, so adding a type without a case fails here.
    ASSERT_EQ(std::size(cases), size_t(TRANSFORM_TYPE_COUNT));
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(transform_output_formats[c.type].status, c.status);
        EXPECT_EQ(transform_output_formats[c.type].codeIndex, c.codeIndex);
    }
}

TEST(RecordsA, MappedValuesSpreadOverTheClockTable)
{
    struct Case { unsigned value; uint16_t division; };
    // Controller values are spread over the 22 table entries. Value 0 gives the first entry, 2
    // clocks, and every value from 126 up, 255 included, gives the last, 1536.
    const Case cases[] = {{0, 2}, {6, 3}, {60, 32}, {126, 1536}, {127, 1536}, {128, 1536}, {255, 1536}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(clock_table_mapped_division(c.value), c.division);
    }
}

} // namespace

} // namespace file_records_a_test
