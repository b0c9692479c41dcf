/*
 * Checks the three remap record kinds (note number, channel and controller number) on a
 * single-record rig and on a pipeline rig. Each table-driven case builds a record with the
 * make/with helpers and gives it to a fresh PipeRig. The rig then processes events or writes
 * parameters, and the case compares the describe() text of what comes out. Held notes are read
 * straight from the rig's state as a HeldNoteTable. Several cases play notes first, then change a
 * bound or the bypass, and expect release packets for exactly the channels that table marks. Going
 * by the case labels, parameter 0 is bypass and 1-4 are input low, input high, output low and
 * output high.
 */
#include "pipecore/enginestate.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_remap.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_noterouting_remap_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Each maker passes its four bounds to the kind's initialiser in the order input low, input high,
// output low, output high. It returns the record by value, so every case holds its own copy.
pipe_t makeNoteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    pipe_t p;
    note_remap_init(&p, inLow, inHigh, outLow, outHigh);
    return p;
}

pipe_t makeChannelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    pipe_t p;
    channel_remap_init(&p, inLow, inHigh, outLow, outHigh);
    return p;
}

pipe_t makeCCRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    pipe_t p;
    cc_remap_init(&p, inLow, inHigh, outLow, outHigh);
    return p;
}

// Takes the record by value and returns the changed copy, so a maker call can be wrapped inline.
// Bypassed cases expect events to leave unchanged, even ones the ranges would drop.
pipe_t withBypass(pipe_t p)
{
    pipe_set_bypass(&p, 1);
    return p;
}

// A broken record also lets events through untouched, as the broken cases below expect.
pipe_t withBroken(pipe_t p)
{
    pipe_set_broken(&p, 1);
    return p;
}

// Reads the rig's per-record state as the held-note table. masks[n] has bit c set while note n is
// held on channel c, so masks[40] == 1u << 4 means note 40 is held on channel 4.
HeldNoteTable &held(PipeRig &rig) { return *pipe_state_as<HeldNoteTable>(&rig.state()); }

// Expected text of a release packet for one channel. Passing true instead builds the all-channels
// packet used as allChannels below.
std::string release(uint8_t channel) { return describe(midi_event_release_packet(channel, false)); }

// ---- Events --------------------------------------------------------------------------------

TEST(RemapKinds, EventsThroughTheRanges)
{
    // One event in and the described events expected out; an empty list means the record dropped
    // the event.
    struct Case
    {
        const char *name;
        pipe_t record;
        midi_event_t in;
        Events out;
    };
    // The channel remap passes this all-channels release even when its range excludes channel 0.
    const midi_event_t allChannels = midi_event_release_packet(0, true);
    // Notes map linearly from the input range onto the output range, rounded to the nearest value.
    // For example, 41 in 36-47 onto 48-59 gives 48 + 5 * 11 / 11 = 53. With the reversed input
    // 100-20 onto 0-127, note 60 lies halfway at 63.5 and rounds up to 64. A one-value output
    // range takes every input to that value. The channel remap 0-15 onto 15-0 sends channel 1 to
    // 14 and channel 2 to 13. Kinds a record does not remap pass unchanged, and events outside the
    // input range are dropped.
    const Case cases[] = {
        {"note: low bound", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 36, 100), {describe(noteOn(0, 0, 48, 100))}},
        {"note: high bound", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 47, 100), {describe(noteOn(0, 0, 59, 100))}},
        {"note: rounded in between", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 41, 100),
         {describe(noteOn(0, 0, 53, 100))}},
        {"note: below the input range", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 35, 100), {}},
        {"note: above the input range", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 48, 100), {}},
        {"note: single input value", makeNoteRemap(60, 60, 10, 90), noteOn(0, 0, 60, 1), {describe(noteOn(0, 0, 10, 1))}},
        {"note: single input value only", makeNoteRemap(60, 60, 10, 90), noteOn(0, 0, 61, 1), {}},
        {"note: single output value", makeNoteRemap(0, 127, 50, 50), noteOn(0, 0, 3, 1), {describe(noteOn(0, 0, 50, 1))}},
        {"note: reversed input, top", makeNoteRemap(100, 20, 0, 127), noteOn(0, 0, 100, 9), {describe(noteOn(0, 0, 0, 9))}},
        {"note: reversed input, bottom", makeNoteRemap(100, 20, 0, 127), noteOn(0, 0, 20, 9),
         {describe(noteOn(0, 0, 127, 9))}},
        {"note: half rounds away from zero", makeNoteRemap(100, 20, 0, 127), noteOn(0, 0, 60, 9),
         {describe(noteOn(0, 0, 64, 9))}},
        {"note: reversed output", makeNoteRemap(0, 127, 127, 0), noteOn(0, 0, 0, 9), {describe(noteOn(0, 0, 127, 9))}},
        {"note: note off", makeNoteRemap(36, 47, 48, 59), noteOff(3, 2, 36, 64), {describe(noteOff(3, 2, 48, 64))}},
        {"note: note on with velocity 0", makeNoteRemap(36, 47, 48, 59), noteOn(0, 0, 47, 0),
         {describe(noteOn(0, 0, 59, 0))}},
        {"note: poly pressure", makeNoteRemap(36, 47, 48, 59), polyPressure(0, 0, 36, 5),
         {describe(polyPressure(0, 0, 48, 5))}},
        {"note: control change passes", makeNoteRemap(36, 47, 48, 59), controlChange(0, 0, 1, 5),
         {describe(controlChange(0, 0, 1, 5))}},
        {"channel: all onto channel 4", makeChannelRemap(0, 15, 3, 3), noteOn(1, 9, 60, 100),
         {describe(noteOn(1, 3, 60, 100))}},
        {"channel: in range", makeChannelRemap(0, 7, 0, 7), noteOn(0, 2, 60, 100), {describe(noteOn(0, 2, 60, 100))}},
        {"channel: outside the range dropped", makeChannelRemap(0, 7, 0, 7), noteOn(0, 8, 60, 100), {}},
        {"channel: program change", makeChannelRemap(0, 15, 15, 0), packet(0x0C, 0xC1, 7, 0),
         {describe(packet(0x0C, 0xCE, 7, 0))}},
        {"channel: release packet of one channel", makeChannelRemap(0, 15, 15, 0), midi_event_release_packet(2, false),
         {release(13)}},
        {"channel: release packet outside the range", makeChannelRemap(0, 7, 0, 7), midi_event_release_packet(9, false),
         {}},
        {"channel: release for all channels passes", makeChannelRemap(0, 7, 0, 7), allChannels, {describe(allChannels)}},
        {"channel: clock passes", makeChannelRemap(0, 7, 9, 9), realtime(0, 0xF8), {describe(realtime(0, 0xF8))}},
        {"channel: system common passes", makeChannelRemap(0, 7, 9, 9), packet(0x02, 0xF3, 4, 0),
         {describe(packet(0x02, 0xF3, 4, 0))}},
        {"cc: controller renumbered", makeCCRemap(1, 1, 11, 11), controlChange(0, 0, 1, 77),
         {describe(controlChange(0, 0, 11, 77))}},
        {"cc: other controller dropped", makeCCRemap(1, 1, 11, 11), controlChange(0, 0, 2, 77), {}},
        {"cc: notes pass", makeCCRemap(1, 1, 11, 11), noteOn(0, 0, 1, 77), {describe(noteOn(0, 0, 1, 77))}},
        {"bypassed note remap", withBypass(makeNoteRemap(36, 47, 48, 59)), noteOn(0, 0, 35, 1),
         {describe(noteOn(0, 0, 35, 1))}},
        {"broken note remap", withBroken(makeNoteRemap(36, 47, 48, 59)), noteOn(0, 0, 40, 1),
         {describe(noteOn(0, 0, 40, 1))}},
        {"bypassed channel remap", withBypass(makeChannelRemap(0, 7, 0, 7)), noteOn(0, 9, 60, 1),
         {describe(noteOn(0, 9, 60, 1))}},
        {"broken cc remap", withBroken(makeCCRemap(1, 1, 11, 11)), controlChange(0, 0, 2, 3),
         {describe(controlChange(0, 0, 2, 3))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        // process returns what the record emitted for this one input, compared as described text
        // so that a mismatch prints readable events.
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
}

TEST(RemapKinds, HeldNotesAreTrackedAsTheyArrive)
{
    // Dropped and bypassed events are still recorded, before the mapping.
    PipeRig rig(makeNoteRemap(36, 47, 48, 59));
    // Note 40 is inside 36-47 and gets remapped, while note 90 is outside and dropped. Both still
    // mark their incoming note number and channel.
    rig.process({noteOn(0, 4, 40, 100), noteOn(0, 5, 90, 100)});
    EXPECT_EQ(held(rig).masks[40], 1u << 4);
    EXPECT_EQ(held(rig).masks[90], 1u << 5);
    // No note 44 was played, so its entry stays empty.
    EXPECT_EQ(held(rig).masks[44], 0u);
}

TEST(RemapKinds, RunsInsideAPipeline)
{
    // Builds input on port 0, then the note remap, then output on port 4, as one row. The
    // surviving event comes out with 4 as its first noteOn argument.
    PipelineRig rig;
    pipe_t in, out;
    input_init(&in, 0);
    output_init(&out, 4);
    const auto ids = rig.addRow({in, makeNoteRemap(36, 47, 48, 59), out});
    // addRow returns one id per record, and the case stops here if the output record got id 0.
    ASSERT_NE(ids[2], 0);
    // Note 36 maps to 48 and leaves through the output. Note 30 is outside 36-47 and is dropped,
    // so only one event arrives.
    EXPECT_EQ(describe(rig.push({noteOn(0, 0, 36, 100), noteOn(0, 0, 30, 100)})), Events{describe(noteOn(4, 0, 48, 100))});
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(RemapKinds, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        int param;
        int value;
        int readBack;
    };
    // Writes are masked to the kind's field width and then read back: 200 & 0x7F = 72, 17 & 0x0F =
    // 1 and 130 & 0x7F = 2. Any nonzero bypass value reads back as 1. Index 5 is neither stored
    // nor readable, so it reads 0.
    const Case cases[] = {
        {"note inLow", makeNoteRemap(0, 127, 0, 127), 1, 36, 36},
        {"note outHigh masked to 7 bits", makeNoteRemap(0, 127, 0, 127), 4, 200, 72},
        {"channel outLow", makeChannelRemap(0, 15, 0, 15), 3, 9, 9},
        {"channel inHigh masked to 4 bits", makeChannelRemap(0, 15, 0, 15), 2, 17, 1},
        {"cc inHigh masked to 7 bits", makeCCRemap(0, 127, 0, 127), 2, 130, 2},
        {"cc outLow", makeCCRemap(0, 127, 0, 127), 3, 74, 74},
        {"bypass", makeNoteRemap(0, 127, 0, 127), 0, 5, 1},
        {"unknown index ignored and read as 0", makeNoteRemap(0, 127, 0, 127), 5, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        // The editor path writes without sending releases, so only the stored value is checked
        // here.
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(RemapKinds, BoundsReadAsEachKindStoresThem)
{
    // Bytes 0-3 all 0xFF: note remap reads 7 bits, channel remap 4 bits, CC remap the raw bytes.
    struct Case
    {
        const char *name;
        uint8_t type;
        int readBack;
    };
    const Case cases[] = {
        {"note", PIPE_TYPE_NOTE_REMAP, 0x7F},
        {"channel", PIPE_TYPE_CHANNEL_REMAP, 0x0F},
        {"cc", PIPE_TYPE_CC_REMAP, 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        // pipe_init sets the type, then bytes 0-3 are forced to 0xFF directly, skipping every
        // setter. This shows how each kind's getters mask raw storage.
        pipe_init(&p, c.type);
        for (int i = 0; i < 4; ++i)
            p.bytes[i] = 0xFF;
        PipeRig rig(p);
        // Params 1-4 read the four bound bytes, so all four give the same masked value.
        for (int param = 1; param <= 4; ++param)
            EXPECT_EQ(rig.getParam(param), c.readBack);
    }
}

TEST(RemapKinds, BoundChangesReleaseHeldChannels)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<midi_event_t> before;
        int param;
        int value;
        Events sent;
    };
    // Changing a note-remap bound sends one release per channel that holds a note, not one per
    // note: channel 5 holds two notes yet gets one release. A value that masks to the stored one
    // (47 + 128 gives 47) changes nothing and sends nothing. The channel remap releases output
    // channels. With 0-7 onto 8-15, channel 1 sounds on 9, while channel 12 lies outside the input
    // range and was dropped, so only 9 is released.
    const Case cases[] = {
        {"note remap releases the channels that hold notes", makeNoteRemap(36, 47, 48, 59),
         {noteOn(0, 2, 40, 1), noteOn(0, 5, 45, 1), noteOn(0, 5, 46, 1)}, 2, 50, {release(2), release(5)}},
        {"same value releases nothing", makeNoteRemap(36, 47, 48, 59), {noteOn(0, 2, 40, 1)}, 2, 47, {}},
        {"masked to the same value releases nothing", makeNoteRemap(36, 47, 48, 59), {noteOn(0, 2, 40, 1)}, 2,
         47 + 128, {}},
        {"released notes leave nothing to release", makeNoteRemap(36, 47, 48, 59),
         {noteOn(0, 2, 40, 1), noteOff(0, 2, 40)}, 2, 50, {}},
        {"bypassed remap releases nothing", withBypass(makeNoteRemap(36, 47, 48, 59)), {noteOn(0, 2, 40, 1)}, 2, 50, {}},
        {"channel remap releases where the notes sound", makeChannelRemap(0, 15, 3, 3),
         {noteOn(0, 0, 60, 1), noteOn(0, 1, 61, 1)}, 3, 5, {release(3)}},
        {"channel remap skips channels it dropped", makeChannelRemap(0, 7, 8, 15),
         {noteOn(0, 1, 60, 1), noteOn(0, 12, 61, 1)}, 4, 9, {release(9)}},
        {"cc remap only writes", makeCCRemap(0, 127, 0, 127), {noteOn(0, 2, 40, 1)}, 1, 9, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        for (const auto &e : c.before)
            rig.process(e);
        // setParam is the non-editor write and returns the events it sends.
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
        if (!c.sent.empty()) {
            // Once releases are sent, held_notes_channels reports no channel, so the held-note
            // table was emptied along with them.
            EXPECT_EQ(held_notes_channels(&held(rig)), 0) << "the table is cleared";
        }
    }
}

TEST(RemapKinds, BypassSwitchReleasesWhereNotesSound)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<midi_event_t> before;
        int value;
        Events sent;
    };
    // Switching the bypass releases channels only when the switch changes where notes sound. An
    // identity remap (0-127 onto 0-127, or 36-47 onto itself) changes nothing and releases
    // nothing. For the channel remap 0-15 onto 3-3, turning bypass on releases the mapped channel
    // 3. Turning it off releases the incoming channels 0 and 1.
    const Case cases[] = {
        {"note remap on", makeNoteRemap(36, 47, 48, 59), {noteOn(0, 2, 40, 1), noteOn(0, 7, 41, 1)}, 1,
         {release(2), release(7)}},
        {"note remap already active", makeNoteRemap(36, 47, 48, 59), {noteOn(0, 2, 40, 1)}, 0, {}},
        {"neutral note remap", makeNoteRemap(0, 127, 0, 127), {noteOn(0, 2, 40, 1)}, 1, {}},
        {"neutral within a range", makeNoteRemap(36, 47, 36, 47), {noteOn(0, 2, 40, 1)}, 1, {}},
        {"note remap off", withBypass(makeNoteRemap(36, 47, 48, 59)), {noteOn(0, 2, 40, 1)}, 0, {release(2)}},
        {"note remap already bypassed", withBypass(makeNoteRemap(36, 47, 48, 59)), {noteOn(0, 2, 40, 1)}, 1, {}},
        {"channel remap on: the output channels", makeChannelRemap(0, 15, 3, 3),
         {noteOn(0, 0, 60, 1), noteOn(0, 1, 61, 1)}, 1, {release(3)}},
        {"channel remap off: the incoming channels", withBypass(makeChannelRemap(0, 15, 3, 3)),
         {noteOn(0, 0, 60, 1), noteOn(0, 1, 61, 1)}, 0, {release(0), release(1)}},
        {"cc remap", makeCCRemap(1, 1, 11, 11), {noteOn(0, 2, 40, 1)}, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        for (const auto &e : c.before)
            rig.process(e);
        EXPECT_EQ(describe(rig.setParam(0, c.value)), c.sent);
        // Any nonzero write turns bypass on, and it reads back as 1.
        EXPECT_EQ(rig.getParam(0), c.value != 0 ? 1 : 0);
    }
}

TEST(RemapKinds, EditorWritesSendNothing)
{
    PipeRig rig(makeNoteRemap(36, 47, 48, 59));
    rig.process(noteOn(0, 2, 40, 1));
    // Editor writes change a bound and the bypass without sending events. They also leave the
    // held-note table as it was.
    rig.setParamAsEditor(1, 30);
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(rig.getParam(1), 30);
    EXPECT_EQ(held(rig).masks[40], 1u << 2) << "without a state the table is untouched";
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(RemapKinds, MappedValues)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        uint8_t param;
        uint8_t value;
        bool applied;
        int readBack;
    };
    // applyMapped takes a 0-127 controller value and returns whether the stored parameter changed.
    // Channel bounds split that range into sixteen steps of eight. So 64 / 8 gives 8, 127 gives
    // 15, and 120 gives 15, the value already stored, so it reports no change. Values of 128 or
    // more and index 5 are refused and leave the field at its initial value. Bypass switches on at
    // 64 and off at 63.
    const Case cases[] = {
        {"note bound takes the value", makeNoteRemap(0, 127, 0, 127), 2, 100, true, 100},
        {"note bound unchanged", makeNoteRemap(0, 100, 0, 127), 2, 100, false, 100},
        {"cc bound", makeCCRemap(0, 127, 0, 127), 3, 127, true, 127},
        {"channel: sixteen steps of eight", makeChannelRemap(0, 15, 0, 15), 3, 64, true, 8},
        {"channel: top step", makeChannelRemap(0, 15, 0, 0), 4, 127, true, 15},
        {"channel: same step", makeChannelRemap(0, 15, 0, 15), 2, 120, false, 15},
        {"value 128 or more rejected", makeChannelRemap(0, 15, 0, 15), 3, 130, false, 0},
        {"unknown parameter rejected", makeNoteRemap(0, 127, 0, 127), 5, 10, false, 0},
        {"bypass on", makeNoteRemap(0, 127, 0, 127), 0, 64, true, 1},
        {"bypass already off", makeNoteRemap(0, 127, 0, 127), 0, 63, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(RemapKinds, Registered)
{
    // initPipeTypeTable fills pipeTypeTable, which is indexed by type byte. Each remap kind must
    // get a handler other than the one for empty slots.
    initPipeTypeTable();
    const midilib::IPipe *empty = pipeTypeTable[PIPE_TYPE_EMPTY];
    for (uint8_t type : {PIPE_TYPE_NOTE_REMAP, PIPE_TYPE_CHANNEL_REMAP, PIPE_TYPE_CC_REMAP}) {
        SCOPED_TRACE(int(type));
        ASSERT_NE(pipeTypeTable[type], nullptr);
        EXPECT_NE(pipeTypeTable[type], empty);
    }
    // The note remap's handler is compared with each of the other two; the channel and CC handlers
    // are not compared with each other here.
    EXPECT_NE(pipeTypeTable[PIPE_TYPE_NOTE_REMAP], pipeTypeTable[PIPE_TYPE_CHANNEL_REMAP]);
    EXPECT_NE(pipeTypeTable[PIPE_TYPE_NOTE_REMAP], pipeTypeTable[PIPE_TYPE_CC_REMAP]);
}

} // namespace

} // namespace file_noterouting_remap_test
