/*
 * Tests the five filter pipes: message kind, channel, note range, controller range and channel
 * range. Each case builds a record with one of the make helpers, runs events or parameter writes
 * through a PipeRig, and compares the described output. The note-tracking filters keep a
 * HeldNoteTable in the pipe state, read through held(), so a change that starts dropping a note or
 * channel can send note offs or release packets for what is still held. Later cases cover bypassed
 * and broken records, and a row between input and output pipes.
 */
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_filter.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_voice_filters_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Message-kind filter: each set bit of mask drops one kind of message.
pipe_t makeTypeFilter(uint32_t mask)
{
    pipe_t p;
    filter_type_init(&p, mask);
    return p;
}

// Channel filter: bit n of mask drops MIDI channel n + 1, as in 0x0004 dropping the status channel
// 2.
pipe_t makeChannelFilter(uint16_t mask)
{
    pipe_t p;
    filter_channel_init(&p, mask);
    return p;
}

// A note (26) or controller (27) range filter with a list and dropInRange.
pipe_t makeRangeFilter(uint8_t type, std::vector<filter_range_entry_t> entries, bool dropInRange = true)
{
    pipe_t p;
    if (type == PIPE_TYPE_NOTE_RANGE_FILTER)
        filter_range_notes_init(&p);
    else
        filter_range_cc_init(&p);
    // Packs the entries into the fixed byte buffer. The count stored is the number of packed
    // bytes, not of entries, so {60, 60}, {64, 67} gives 3.
    uint8_t bytes[FILTER_RANGE_MAX_BYTES] = {};
    const size_t used = filter_range_pack_list(entries.data(), entries.size(), bytes);
    filter_range_set_ranges(&p, bytes);
    filter_range_set_count(&p, uint32_t(used));
    filter_range_set_drop_in_range(&p, dropInRange);
    return p;
}

pipe_t makeChannelRangeFilter(uint16_t channels, bool dropInRange = true)
{
    pipe_t p;
    // The channel set goes in through init. byte0 carries dropInRange: 1 drops the set, 0 drops
    // its complement.
    filter_range_channels_init(&p, channels);
    pipe_set_byte0(&p, dropInRange ? 1 : 0);
    return p;
}

pipe_t withBypass(pipe_t p)
{
    pipe_set_bypass(&p, 1);
    return p;
}

pipe_t withBroken(pipe_t p)
{
    pipe_set_broken(&p, 1);
    return p;
}

// Views the pipe state as the held-note table; masks[note] is the bit mask of channels on which
// that note is held.
HeldNoteTable &held(PipeRig &rig) { return *pipe_state_as<HeldNoteTable>(&rig.state()); }

// A release packet for one channel, as the filters send when they start dropping that channel.
std::string release(uint8_t channel) { return describe(midi_event_release_packet(channel, false)); }
std::string offOnCable0(uint8_t channel, uint8_t note) { return describe(noteOff(0, channel, note, 0)); }

// Events as the three SysEx packet shapes: start/continue (code index 4), end with 1-3 bytes.
midi_event_t sysexStart(uint8_t cable, uint8_t a, uint8_t b) { return midi_event_make(cable, 4, 0xF0, a, b); }
midi_event_t sysexMore(uint8_t cable, uint8_t a, uint8_t b, uint8_t c) { return midi_event_make(cable, 4, a, b, c); }
// Code index 6 ends a message with two bytes, here one data byte and then 0xF7.
midi_event_t sysexEnd2(uint8_t cable, uint8_t a) { return midi_event_make(cable, 6, a, 0xF7, 0); }

// ---- Message-kind filter -------------------------------------------------------------------

TEST(FilterTypePipe, DropsTheKindsOfItsMask)
{
    struct Case
    {
        const char *name;
        uint32_t mask;
        midi_event_t in;
        bool passes;
    };
    // Bits 0-17 each stand for one kind, so 0x3FFFF drops every kind.
    const uint32_t all = 0x3FFFF;
    // A note on with velocity 0 counts as a note off, so bit 1 drops it and bit 0 does not. A
    // packet with code index 0 belongs to no kind and passes even an all-ones mask.
    const Case cases[] = {
        {"note on, bit 0", 1u << 0, noteOn(0, 0, 60, 100), false},
        {"note on, other bits", all & ~1u, noteOn(0, 0, 60, 100), true},
        {"note on velocity 0 is a note off", 1u << 1, noteOn(0, 0, 60, 0), false},
        {"note on velocity 0 not by bit 0", 1u << 0, noteOn(0, 0, 60, 0), true},
        {"note off, bit 1", 1u << 1, noteOff(0, 0, 60), false},
        {"channel pressure, bit 2", 1u << 2, midi_event_make(0, 0xD, 0xD0, 5, 0), false},
        {"control change, bit 3", 1u << 3, controlChange(0, 0, 7, 100), false},
        {"program change, bit 4", 1u << 4, midi_event_make(0, 0xC, 0xC0, 5, 0), false},
        {"pitch bend, bit 5", 1u << 5, midi_event_make(0, 0xE, 0xE0, 0, 64), false},
        {"poly pressure, bit 6", 1u << 6, polyPressure(0, 0, 60, 10), false},
        {"song position, bit 9", 1u << 9, midi_event_make(0, 3, 0xF2, 1, 2), false},
        {"tune request, bit 11", 1u << 11, midi_event_make(0, 5, 0xF6, 0, 0), false},
        {"clock, bit 12", 1u << 12, realtime(0, 0xF8), false},
        {"clock, no bit", 0, realtime(0, 0xF8), true},
        {"reset, bit 17", 1u << 17, realtime(0, 0xFF), false},
        {"a packet of no kind passes every mask", 0xFFFFFFFFu, midi_event_make(0, 0, 0x80, 0, 1), true},
        {"bits 18-31 drop nothing", 0xFFFC0000u, controlChange(0, 0, 7, 100), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTypeFilter(c.mask));
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.process(c.in)), expected);
    }
}

TEST(FilterTypePipe, SysExMessagesAreDecidedWhole)
{
    struct Case
    {
        const char *name;
        uint32_t mask;
        std::vector<midi_event_t> before; // sent before the mask is changed
        uint32_t maskAfter;
        std::vector<midi_event_t> after;
        Events out;
    };
    // One SysEx message in three packets: start, continuation and a two-byte end.
    const midi_event_t s1 = sysexStart(0, 0x7E, 0x01);
    const midi_event_t s2 = sysexMore(0, 0x02, 0x03, 0x04);
    const midi_event_t s3 = sysexEnd2(0, 0x05);
    const midi_event_t cc = controlChange(0, 0, 7, 1);
    // With pipe state, the keep-or-drop choice is made at the start packet and holds to the end of
    // the message, whatever the mask becomes; a new start reads the mask again. An end packet with
    // no message open is passed.
    const Case cases[] = {
        {"three packets dropped whole", 0x80, {s1, s2, s3}, 0x80, {cc}, {describe(cc)}},
        {"three packets passed whole", 0, {s1, s2, s3}, 0, {}, {describe(s1), describe(s2), describe(s3)}},
        {"bit set mid-message: the message still passes", 0, {s1}, 0x80, {s2, s3},
         {describe(s1), describe(s2), describe(s3)}},
        {"bit cleared mid-message: the rest is still dropped", 0x80, {s1}, 0, {s2, s3}, {}},
        {"the next message follows the new mask", 0x80, {s1, s2, s3}, 0, {s1, s3}, {describe(s1), describe(s3)}},
        {"a one-packet message is dropped by bit 7", 0x80, {midi_event_make(0, 7, 0xF0, 0x7E, 0xF7)}, 0x80, {}, {}},
        {"a one-packet message passes without bit 7", 0, {midi_event_make(0, 6, 0xF0, 0xF7, 0)}, 0, {},
         {describe(midi_event_make(0, 6, 0xF0, 0xF7, 0))}},
        {"a stray end packet passes", 0x80, {sysexEnd2(0, 0x05)}, 0x80, {}, {describe(sysexEnd2(0, 0x05))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTypeFilter(c.mask));
        std::vector<midi_event_t> sent;
        for (const auto &e : c.before)
            for (const auto &o : rig.process(e))
                sent.push_back(o);
        // Changes the mask directly on the record between the two halves, without a parameter
        // write.
        filter_type_set_mask(&rig.record(), c.maskAfter);
        for (const auto &e : c.after)
            for (const auto &o : rig.process(e))
                sent.push_back(o);
        EXPECT_EQ(describe(sent), c.out);
    }
}

TEST(FilterTypePipe, WithoutStateEverySysExPacketFollowsBit7)
{
    struct Case
    {
        const char *name;
        uint32_t mask;
        midi_event_t in;
        bool passes;
    };
    const Case cases[] = {
        {"start, bit 7", 0x80, sysexStart(0, 1, 2), false},
        {"continuation, bit 7", 0x80, sysexMore(0, 1, 2, 3), false},
        {"end, bit 7", 0x80, sysexEnd2(0, 1), false},
        {"end, no bit", 0, sysexEnd2(0, 1), true},
        {"start, no bit", 0x7F, sysexStart(0, 1, 2), true},
        {"note on still by bit 0", 0x01, noteOn(0, 0, 60, 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTypeFilter(c.mask));
        // context(true, false) has a transport but no state, so no open message is remembered and
        // every packet, whether start, continuation or end, is judged by bit 7 alone.
        PipeContext ctx = rig.context(true, false);
        rig.impl()->process(ctx, c.in);
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.out().take()), expected);
    }
}

TEST(FilterTypePipe, ParametersAreTheMaskBits)
{
    PipeRig rig(makeTypeFilter(0));
    // Parameter n writes bit n - 1, and any nonzero value sets it. Params 1, 8, 18 and 32 give 0x1
    // + 0x80 + 0x20000 + 0x80000000 = 0x80020081, and param 33 lies past the 32 bits and changes
    // nothing.
    rig.setParam(1, 1);   // note on
    rig.setParam(8, 5);   // SysEx, any nonzero value
    rig.setParam(18, 1);  // reset
    rig.setParam(32, 1);  // bit 31, no kind
    rig.setParam(33, 1);  // beyond the mask: ignored
    EXPECT_EQ(filter_type_get_mask(&rig.record()), 0x80020081u);
    EXPECT_EQ(rig.getParam(8), 1);
    EXPECT_EQ(rig.getParam(2), 0);
    EXPECT_EQ(rig.getParam(33), 0);
    rig.setParam(8, 0);
    EXPECT_EQ(filter_type_get_mask(&rig.record()), 0x80020001u);
    // Parameter 0 is bypass, stored apart from the mask, which stays as it was.
    rig.setParam(0, 1);
    EXPECT_EQ(rig.getParam(0), 1);
    EXPECT_EQ(filter_type_get_mask(&rig.record()), 0x80020001u);
}

TEST(FilterTypePipe, MappedValuesSetBitsAt64)
{
    struct Case
    {
        const char *name;
        uint32_t mask;
        uint8_t param;
        uint8_t value;
        bool applied;
        uint32_t maskAfter;
    };
    // Mapped values of 64 and up set the bit and 63 and below clear it; applyMapped reports true
    // only when the mask changes. Parameter 18 reaches bit 17, and parameter 40 is past the mask.
    const Case cases[] = {
        {"64 sets", 0, 4, 64, true, 0x08},
        {"63 leaves clear", 0, 4, 63, false, 0},
        {"63 clears", 0x08, 4, 63, true, 0},
        {"set stays set", 0x08, 4, 127, false, 0x08},
        {"any bit number", 0, 18, 100, true, 1u << 17},
        {"beyond the mask", 0, 40, 127, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTypeFilter(c.mask));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(filter_type_get_mask(&rig.record()), c.maskAfter);
    }
    // Mapped parameter 0 switches bypass on.
    PipeRig rig(makeTypeFilter(0));
    EXPECT_TRUE(rig.applyMapped(0, 100));
    EXPECT_TRUE(pipe_get_bypass(&rig.record()));
}

// ---- Channel filter ------------------------------------------------------------------------

TEST(FilterChannelPipe, DropsTheChannelsOfItsMask)
{
    struct Case
    {
        const char *name;
        uint16_t mask;
        midi_event_t in;
        bool passes;
    };
    // A release packet for a single channel passes even when that channel is dropped. One for all
    // channels is judged by the channel in its status byte. Clock, SysEx and song select carry no
    // channel and always pass.
    const Case cases[] = {
        {"note on a dropped channel", 0x0004, noteOn(0, 2, 60, 1), false},
        {"note on another channel", 0x0004, noteOn(0, 3, 60, 1), true},
        {"control change, channel 16", 0x8000, controlChange(0, 15, 1, 2), false},
        {"release packet for one dropped channel passes", 0x0004, midi_event_release_packet(2, false), true},
        {"release for all channels, status channel dropped", 0x0001, midi_event_release_packet(0, true), false},
        {"release for all channels, status channel kept", 0x0002, midi_event_release_packet(0, true), true},
        {"clock passes", 0xFFFF, realtime(0, 0xF8), true},
        {"SysEx passes", 0xFFFF, sysexStart(0, 1, 2), true},
        {"song select passes", 0xFFFF, midi_event_make(0, 2, 0xF3, 1, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChannelFilter(c.mask));
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.process(c.in)), expected);
    }
}

TEST(FilterChannelPipe, EveryNonzeroChannelWriteSendsOneRelease)
{
    struct Case
    {
        const char *name;
        uint16_t mask;
        int param;
        int value;
        bool withState;
        Events out;
        uint16_t maskAfter;
    };
    // Each nonzero write to channel n sends one release packet for channel n - 1, even when the
    // bit was already set; clearing sends nothing. Without state the bit is still stored.
    // Parameter 17 is past the 16 channels.
    const Case cases[] = {
        {"set channel 3", 0, 3, 1, true, {release(2)}, 0x0004},
        {"already set: released again", 0x0004, 3, 1, true, {release(2)}, 0x0004},
        {"clearing sends nothing", 0x0004, 3, 0, true, {}, 0},
        {"without state: stored, nothing sent", 0, 3, 1, false, {}, 0x0004},
        {"channel 16", 0, 16, 7, true, {release(15)}, 0x8000},
        {"index 17 is ignored", 0, 17, 1, true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChannelFilter(c.mask));
        rig.impl()->setParam(rig.context(true, c.withState), c.param, c.value);
        EXPECT_EQ(describe(rig.out().take()), c.out);
        EXPECT_EQ(pipe_get_word0(&rig.record()), c.maskAfter);
        // Each channel parameter reads back as the matching bit of the stored mask, and as 0 past
        // channel 16.
        EXPECT_EQ(rig.getParam(c.param), c.param <= 16 ? (c.maskAfter >> (c.param - 1)) & 1 : 0);
    }
}

TEST(FilterChannelPipe, MappedValuesOnlyForChannels)
{
    PipeRig rig(makeChannelFilter(0));
    // Mapped 64 sets bit 4, channel 5. Then 90 changes nothing because it is already set, 10
    // clears it, and parameter 17 is rejected.
    EXPECT_TRUE(rig.applyMapped(5, 64));
    EXPECT_EQ(pipe_get_word0(&rig.record()), 0x0010);
    EXPECT_FALSE(rig.applyMapped(5, 90));
    EXPECT_TRUE(rig.applyMapped(5, 10));
    EXPECT_EQ(pipe_get_word0(&rig.record()), 0);
    EXPECT_FALSE(rig.applyMapped(17, 127));
    EXPECT_EQ(pipe_get_word0(&rig.record()), 0);
}

// ---- Packed range lists --------------------------------------------------------------------

TEST(FilterRangeList, PacksAndTestsMembership)
{
    const filter_range_entry_t entries[] = {{60, 60}, {64, 67}};
    uint8_t bytes[FILTER_RANGE_MAX_BYTES] = {};
    // Packing {60, 60} gives the single byte 60. {64, 67} gives two bytes: 0xC0, which is 64 with
    // bit 7 set, then 67. The 3 returned is the byte count.
    ASSERT_EQ(filter_range_pack_list(entries, 2, bytes), 3u);
    EXPECT_EQ(bytes[0], 60);
    EXPECT_EQ(bytes[1], 0xC0);
    EXPECT_EQ(bytes[2], 67);

    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        uint8_t count;
        uint8_t key;
        bool member;
    };
    // The count bounds where an entry may start, but a range started inside the count reads its
    // high end from the next byte even past it, so {0xC0, 70} with count 1 holds 65. 0xC8 is 72
    // with bit 7 set, so {0xC8, 40} runs downward and matches neither 45 nor 72.
    const Case cases[] = {
        {"single value", {60, 0xC0, 67}, 3, 60, true},
        {"inside a range", {60, 0xC0, 67}, 3, 65, true},
        {"range low end", {60, 0xC0, 67}, 3, 64, true},
        {"range high end", {60, 0xC0, 67}, 3, 67, true},
        {"between entries", {60, 0xC0, 67}, 3, 63, false},
        {"past the count", {60, 0xC0, 67, 10}, 3, 10, false},
        {"count limits the list", {60, 0xC0, 67}, 1, 65, false},
        {"reversed range matches nothing", {0xC8, 40}, 2, 45, false},
        {"reversed range, its ends neither", {0xC8, 40}, 2, 72, false},
        {"range high end read past the count", {0xC0, 70}, 1, 65, true},
        {"empty list", {}, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t list[FILTER_RANGE_MAX_BYTES] = {};
        for (size_t i = 0; i < c.bytes.size(); ++i)
            list[i] = c.bytes[i];
        EXPECT_EQ(filter_range_list_contains(list, c.count, c.key), c.member);
    }
}

TEST(FilterRangePipe, ParametersAndTheirClamping)
{
    PipeRig rig(makeRangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {}));
    // A fresh note range filter reads dropInRange, parameter 1, as 1 and the count, parameter 2,
    // as 0. Parameters 3-11 are the nine list bytes, stored from the low byte of the value, so
    // 0x1C0 stores 0xC0. The count is clamped to 9, the list length.
    EXPECT_EQ(rig.getParam(1), 1);
    EXPECT_EQ(rig.getParam(2), 0);
    rig.setParam(3, 0x1C0); // low byte 0xC0
    rig.setParam(4, 67);
    rig.setParam(2, 12);    // stored as 9
    EXPECT_EQ(rig.getParam(3), 0xC0);
    EXPECT_EQ(rig.getParam(2), 9);
    EXPECT_EQ(filter_range_get_count(&rig.record()), 9);
    rig.setParam(11, 0x85); // the last byte never starts a range when read
    // bytes[8] keeps 0x85 as written, while getParam(11) reads it without bit 7.
    EXPECT_EQ(rig.record().bytes[8], 0x85);
    EXPECT_EQ(rig.getParam(11), 0x05);
    rig.record().bytes[9] |= 0x70; // reserved bits survive every write
    rig.setParam(1, 0);
    rig.setParam(2, 3);
    // The count and flag writes leave the reserved bits: 0x70 plus count 3 gives 0x73.
    EXPECT_EQ(rig.record().bytes[9], 0x73);
    EXPECT_EQ(rig.getParam(1), 0);
    // Parameter 12 is past the list: writes to it are ignored and it reads 0.
    EXPECT_EQ(rig.getParam(12), 0);
    rig.setParam(12, 5);
    EXPECT_EQ(rig.getParam(12), 0);
}

TEST(FilterRangeNotes, DropsNotesByTheList)
{
    struct Case
    {
        const char *name;
        bool dropInRange;
        midi_event_t in;
        bool passes;
    };
    // List 60, 64-67.
    const Case cases[] = {
        {"in range, dropped", true, noteOn(0, 0, 65, 100), false},
        {"out of range, passes", true, noteOn(0, 0, 63, 100), true},
        {"note off in range, dropped", true, noteOff(0, 3, 60), false},
        {"note on velocity 0 in range, dropped", true, noteOn(0, 3, 60, 0), false},
        {"keep in range: in range passes", false, noteOn(0, 0, 66, 1), true},
        {"keep in range: out of range dropped", false, noteOn(0, 0, 68, 1), false},
        {"poly pressure of a dropped note passes", true, polyPressure(0, 0, 65, 9), true},
        {"control change with a member number passes", true, controlChange(0, 0, 65, 9), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only note ons and note offs, velocity-0 note ons included, are judged by the list; poly
        // pressure and controllers pass even with a listed number. With dropInRange false, the
        // list is what passes.
        PipeRig rig(makeRangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {{60, 60}, {64, 67}}, c.dropInRange));
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.process(c.in)), expected);
    }
}

TEST(FilterRangeNotes, ListChangesReleaseTheNotesTheyNowDrop)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        Events out;
        uint16_t held60, held64, held70; // channel masks still held afterwards
    };
    // Held while the list is empty (nothing dropped): 60 on channels 1 and 0, 64 on 1, 70 on 0.
    // The list bytes 60, 64-67 are in place but the count is still 0.
    const Case cases[] = {
        {"count written last releases the dropped notes", 2, 3,
         {offOnCable0(0, 60), offOnCable0(1, 60), offOnCable0(1, 64)}, 0, 0, 0x0001},
        {"count 12 stores 9 and counts as a change", 2, 12,
         {offOnCable0(0, 60), offOnCable0(1, 60), offOnCable0(1, 64)}, 0, 0, 0x0001},
        {"count 0 releases nothing", 2, 0, {}, 0x0003, 0x0002, 0x0001},
        {"a range byte releases nothing", 5, 70, {}, 0x0003, 0x0002, 0x0001},
        {"dropInRange cleared: everything outside the empty list", 1, 0,
         {offOnCable0(0, 60), offOnCable0(1, 60), offOnCable0(1, 64), offOnCable0(0, 70)}, 0, 0, 0},
        {"dropInRange unchanged: nothing", 1, 1, {}, 0x0003, 0x0002, 0x0001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {{60, 60}, {64, 67}}));
        // Count 0 empties the list, so all four note ons pass and are held: masks 60 = 0x0003, 64
        // = 0x0002, 70 = 0x0001.
        filter_range_set_count(&rig.record(), 0);
        EXPECT_EQ(rig.process({noteOn(0, 1, 60, 1), noteOn(0, 0, 60, 1), noteOn(0, 1, 64, 1), noteOn(0, 0, 70, 1)})
                      .size(),
                  4u);
        // A change that makes the filter drop a held note sends a note off, velocity 0 on cable 0,
        // for each channel holding it, in note then channel order, and clears that note from the
        // table. Count 12 is stored as 9; it differs from 0 and so counts as a change.
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.out);
        EXPECT_EQ(held(rig).masks[60], c.held60);
        EXPECT_EQ(held(rig).masks[64], c.held64);
        EXPECT_EQ(held(rig).masks[70], c.held70);
    }
}

TEST(FilterRangeNotes, DroppedNotesAreNotHeld)
{
    PipeRig rig(makeRangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {{60, 60}}));
    EXPECT_TRUE(rig.process(noteOn(0, 2, 60, 1)).empty());
    // A dropped note on is never entered, so masks[60] stays 0. A passed one on channel 2 sets bit
    // 2, giving 0x0004.
    EXPECT_EQ(held(rig).masks[60], 0);
    EXPECT_EQ(rig.process(noteOn(0, 2, 61, 1)).size(), 1u);
    EXPECT_EQ(held(rig).masks[61], 0x0004);
    // Without a transport a count change releases nothing and keeps the table.
    filter_range_set_count(&rig.record(), 0);
    // The write clears dropInRange with the count at 0, so note 61 now falls outside the empty
    // list. A transport would have released it here.
    rig.impl()->setParam(rig.context(false, true), 1, 0);
    EXPECT_EQ(held(rig).masks[61], 0x0004);
}

TEST(FilterRangeCC, DropsControllersByTheList)
{
    struct Case
    {
        const char *name;
        bool dropInRange;
        midi_event_t in;
        bool passes;
    };
    // List 7, 10-20.
    const Case cases[] = {
        {"controller 7 dropped", true, controlChange(0, 0, 7, 1), false},
        {"controller 15 dropped", true, controlChange(0, 5, 15, 1), false},
        {"controller 8 passes", true, controlChange(0, 0, 8, 1), true},
        {"keep in range: 8 dropped", false, controlChange(0, 0, 8, 1), false},
        {"keep in range: 20 passes", false, controlChange(0, 0, 20, 1), true},
        {"a note with a member number passes", true, noteOn(0, 0, 7, 1), true},
        {"keep in range: notes pass", false, noteOn(0, 0, 8, 1), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only control changes are judged, by controller number; notes pass either way.
        PipeRig rig(makeRangeFilter(PIPE_TYPE_CC_RANGE_FILTER, {{7, 7}, {10, 20}}, c.dropInRange));
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.process(c.in)), expected);
    }
    PipeRig rig(makeRangeFilter(PIPE_TYPE_CC_RANGE_FILTER, {{7, 7}}));
    // The controller filter holds no notes, so flag and count writes send nothing.
    EXPECT_TRUE(rig.setParam(1, 0).empty());
    EXPECT_TRUE(rig.setParam(2, 0).empty());
}

TEST(FilterRangePipe, MappedValuesOnlyForDropInRange)
{
    // For both list filters only parameter 1, dropInRange, takes mapped values. 64 leaves it set
    // and so returns false; 63 clears it and returns true. Parameters 2 and 3 are rejected,
    // leaving the count at 1 from the single packed byte.
    for (uint8_t type : {PIPE_TYPE_NOTE_RANGE_FILTER, PIPE_TYPE_CC_RANGE_FILTER}) {
        SCOPED_TRACE(int(type));
        PipeRig rig(makeRangeFilter(type, {{1, 1}}));
        EXPECT_FALSE(rig.applyMapped(1, 64));
        EXPECT_TRUE(rig.applyMapped(1, 63));
        EXPECT_FALSE(filter_range_get_drop_in_range(&rig.record()));
        EXPECT_FALSE(rig.applyMapped(2, 0));
        EXPECT_FALSE(rig.applyMapped(3, 0));
        EXPECT_EQ(filter_range_get_count(&rig.record()), 1);
    }
}

// ---- Channel range filter ------------------------------------------------------------------

TEST(FilterRangeChannels, DropsTheChannelsOfTheSetOrItsComplement)
{
    struct Case
    {
        const char *name;
        uint16_t channels;
        bool dropInRange;
        midi_event_t in;
        bool passes;
    };
    // Unlike the channel filter, a release packet for one dropped channel is dropped here. A
    // release for all channels passes even with every channel in the set.
    const Case cases[] = {
        {"in the set, dropped", 0x0003, true, noteOn(0, 1, 60, 1), false},
        {"outside the set, passes", 0x0003, true, noteOn(0, 2, 60, 1), true},
        {"complement: outside dropped", 0x0003, false, noteOn(0, 2, 60, 1), false},
        {"complement: inside passes", 0x0003, false, controlChange(0, 0, 1, 1), true},
        {"release for one dropped channel is dropped", 0x0003, true, midi_event_release_packet(1, false), false},
        {"release for all channels passes", 0xFFFF, true, midi_event_release_packet(0, true), true},
        {"clock passes", 0xFFFF, true, realtime(0, 0xF8), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChannelRangeFilter(c.channels, c.dropInRange));
        const Events expected = c.passes ? Events{describe(c.in)} : Events{};
        EXPECT_EQ(describe(rig.process(c.in)), expected);
    }
}

TEST(FilterRangeChannels, ChangesReleaseTheNewlyDroppedChannels)
{
    struct Case
    {
        const char *name;
        uint16_t channels;
        bool dropInRange;
        bool bypassed;
        int param;
        int value;
        Events out;
        int readBack;
    };
    // The set is parameter 2 and the flag parameter 1. Each change releases exactly the channels
    // that start being dropped: with set 0x0005 and the flag turned to keep, those are the 14
    // channels other than 0 and 2. Switching bypass either way releases the dropped set, and
    // writing 7 to the flag reads back 1 and counts as no change.
    const Case cases[] = {
        {"set grows, keep in range: nothing", 0x0001, false, false, 2, 0x0003, {}, 0x0003},
        {"set grows, drop in range: the new channel", 0x0001, true, false, 2, 0x0003, {release(1)}, 0x0003},
        {"set shrinks, keep in range: the removed channel", 0x0003, false, false, 2, 0x0001, {release(1)}, 0x0001},
        {"set unchanged: nothing", 0x0003, true, false, 2, 0x0003, {}, 0x0003},
        {"flag to drop: the set", 0x0005, false, false, 1, 1, {release(0), release(2)}, 1},
        {"flag to keep: the complement",
         0x0005,
         true,
         false,
         1,
         0,
         {release(1), release(3), release(4), release(5), release(6), release(7), release(8), release(9),
          release(10), release(11), release(12), release(13), release(14), release(15)},
         0},
        {"flag unchanged: nothing", 0x0005, true, false, 1, 7, {}, 1},
        {"bypass on: the dropped set", 0x0005, true, false, 0, 1, {release(0), release(2)}, 1},
        {"bypass off: the dropped set", 0x0005, true, true, 0, 0, {release(0), release(2)}, 0},
        {"bypass stays on: nothing", 0x0005, true, true, 0, 1, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeChannelRangeFilter(c.channels, c.dropInRange);
        if (c.bypassed)
            pipe_set_bypass(&record, 1);
        PipeRig rig(record);
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.out);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
    // Without state the values are stored and nothing is sent.
    PipeRig rig(makeChannelRangeFilter(0x0001, true));
    rig.impl()->setParam(rig.context(true, false), 2, 0x00FF);
    EXPECT_TRUE(rig.out().take().empty());
    EXPECT_EQ(rig.getParam(2), 0x00FF);
    // Parameter 3 is past the set and reads 0.
    EXPECT_EQ(rig.getParam(3), 0);
}

TEST(FilterRangeChannels, MappedValuesOnlyForDropInRange)
{
    PipeRig rig(makeChannelRangeFilter(0x0001, true));
    // Mapped parameter 1 at 0 clears byte0, and 63 then changes nothing. The set, parameter 2, is
    // rejected, so word2 keeps 0x0001.
    EXPECT_TRUE(rig.applyMapped(1, 0));
    EXPECT_EQ(rig.record().bytes[0], 0);
    EXPECT_FALSE(rig.applyMapped(1, 63));
    EXPECT_FALSE(rig.applyMapped(2, 127));
    EXPECT_EQ(pipe_get_word2(&rig.record()), 0x0001);
}

// ---- All five --------------------------------------------------------------------------------

TEST(FilterPipes, PassingThroughSendsEverythingAndStillTracksNotes)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        bool tracks;
    };
    // Bypassed or broken records pass every event unchanged. The channel, note range and channel
    // range filters still enter note 60 on channel 4 as 0x0010, while for the kind and controller
    // filters masks[60] stays 0.
    const Case cases[] = {
        {"message kinds, bypassed", withBypass(makeTypeFilter(0x3FFFF)), false},
        {"channels, bypassed", withBypass(makeChannelFilter(0xFFFF)), true},
        {"channels, broken", withBroken(makeChannelFilter(0xFFFF)), true},
        {"notes, bypassed", withBypass(makeRangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {{0, 127}})), true},
        {"controllers, bypassed", withBypass(makeRangeFilter(PIPE_TYPE_CC_RANGE_FILTER, {{0, 127}})), false},
        {"channel range, broken", withBroken(makeChannelRangeFilter(0xFFFF)), true},
    };
    const std::vector<midi_event_t> events = {noteOn(1, 4, 60, 100), controlChange(1, 4, 60, 100),
                                              sysexStart(1, 1, 2), realtime(1, 0xF8)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        for (const midi_event_t &e : events)
            EXPECT_EQ(describe(rig.process(e)), Events{describe(e)});
        EXPECT_EQ(held(rig).masks[60], c.tracks ? 0x0010 : 0);
    }
}

TEST(FilterPipes, InARowBetweenInputAndOutput)
{
    pipe_t input, output;
    input_init(&input, 0);
    output_init(&output, 5);
    PipelineRig rig;
    // The kind filter with bit 7 set drops both SysEx packets in the row. The note on and the
    // controller go out on cable 5, which output_init set.
    const auto ids = rig.addRow({input, makeTypeFilter(0x80), output});
    ASSERT_NE(ids[2], 0);
    ASSERT_EQ(rig.reset(), 0);
    const Events out = describe(rig.push({sysexStart(0, 1, 2), noteOn(0, 0, 60, 1), sysexEnd2(0, 3),
                                          controlChange(0, 0, 7, 1)}));
    EXPECT_EQ(out, (Events{describe(noteOn(5, 0, 60, 1)), describe(controlChange(5, 0, 7, 1))}));
}

} // namespace

} // namespace file_voice_filters_test
