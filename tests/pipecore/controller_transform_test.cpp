/*
 * Checks the controller transform record kind through PipeRig: how its parameters are stored and
 * read back, which incoming events it matches by type, channel and data ranges, how it builds the
 * outgoing event in each mode, and which parameter values 0–127 mapped values choose. Each case
 * builds a record with makeTransform and wraps it in a fresh PipeRig. It then compares described
 * event lists, so a failure prints readable packets. The matching cases use DROP mode, so a match
 * shows as empty output and a miss as the unchanged event.
 */
#include "pipecore/records_transform.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_transform_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// The default record changed by `edit`.
pipe_t makeTransform(const std::function<void(pipe_t *)> &edit = {})
{
    // transform_init fills in the defaults first, so whatever edit sets overrides them. With no
    // edit the caller gets the default record, which the first event test shows adding controller
    // 3 with the velocity after each note on.
    pipe_t p;
    transform_init(&p);
    if (edit)
        edit(&p);
    return p;
}

// The status low nibble holds the channel, so channel must stay within 0–15 or it would spill into
// the message type. The trailing 0 stands for the second data byte that a program change does not
// have.
midi_event_t programChange(uint8_t cable, uint8_t channel, uint8_t program)
{
    return midi_event_make(cable, 0xC, uint8_t(0xC0 | channel), program, 0);
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerTransform, ParameterWritesAndReads)
{
    // param is the index written and value the raw int handed to the editor write. readBack is
    // what getParam must then return, which shows how the value was masked or rejected.
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Worked masking: mode 6 is binary 110 and keeps 2 bits, giving 2. Arg 1 of 200 is 0xC8, whose
    // low 7 bits are 0x48 = 72. Input channel 17 keeps 4 bits, giving 1, and data 2 low 130 keeps
    // 7 bits, giving 2. Out-of-range types (17 and −1) and source 6 store 0 rather than clamping.
    // Match mode 18 takes only whether the low byte is nonzero, so 0x102 gives 1 and 0x100 gives
    // 0.
    const Case cases[] = {
        {"mode", 1, 3, 3},
        {"mode keeps 2 bits", 1, 6, 2},
        {"input type", 2, 16, 16},
        {"input type above 16 stores 0", 2, 17, 0},
        {"negative output type stores 0", 3, -1, 0},
        {"output type", 3, 14, 14},
        {"data 1 source", 4, 5, 5},
        {"data 2 source 6 stores 0", 5, 6, 0},
        {"arg 1 keeps 7 bits", 6, 200, 72},
        {"arg 2", 7, 99, 99},
        {"prioritize off", 8, 0, 0},
        {"input channel keeps 4 bits", 9, 17, 1},
        {"any channel off", 10, 0, 0},
        {"channel arg", 11, 15, 15},
        {"channel source", 12, 2, 2},
        {"data 1 range low", 13, 100, 100},
        {"data 1 range high", 14, 20, 20},
        {"data 2 range low keeps 7 bits", 15, 130, 2},
        {"data 2 range high", 16, 0, 0},
        {"data 1 match mode", 17, 1, 1},
        {"data 2 match mode from a nonzero low byte", 18, 0x102, 1},
        {"data 2 match mode from a zero low byte", 18, 0x100, 0},
        {"index 19 reads 0", 19, 5, 0},
    };
    // Each case starts from a new default record, so one case's write cannot leak into the next
    // case's read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTransform());
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// Writing one end of a range or a match flag must leave every neighbouring field as it was. After
// four writes, the untouched bounds still hold their defaults and all four flags still read 1.
TEST(ControllerTransform, RangeBoundWriteKeepsTheOtherEndAndTheFlags)
{
    PipeRig rig(makeTransform());
    // The flags are set before the bounds, so the later bound writes must preserve them and not
    // only be preserved by them.
    rig.setParamAsEditor(17, 1);
    rig.setParamAsEditor(18, 1);
    rig.setParamAsEditor(13, 40);
    rig.setParamAsEditor(16, 50);
    // Defaults seen here: data 1 upper bound 127, data 2 lower bound 0, and flags 8 (prioritize)
    // and 10 (any channel) on.
    EXPECT_EQ(rig.getParam(14), 127);
    EXPECT_EQ(rig.getParam(15), 0);
    EXPECT_EQ(rig.getParam(13), 40);
    EXPECT_EQ(rig.getParam(16), 50);
    EXPECT_EQ(rig.getParam(17), 1);
    EXPECT_EQ(rig.getParam(18), 1);
    EXPECT_EQ(rig.getParam(8), 1);
    EXPECT_EQ(rig.getParam(10), 1);
}

// ---- Events --------------------------------------------------------------------------------

struct EventCase
{
    // record is copied into a new PipeRig on each run. out is the whole ordered output for the
    // single event in, and is empty when the event is dropped.
    const char *name;
    pipe_t record;
    midi_event_t in;
    std::vector<midi_event_t> out;
};

// Takes a pointer and a count, so each test can hand over a local array of any length. describe
// turns both sides into strings, so EXPECT_EQ reports the packets that differ.
void runEventCases(const EventCase *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const EventCase &c = cases[i];
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(describe(rig.process(c.in)), describe(c.out));
    }
}

TEST(ControllerTransform, DefaultRecordFollowsNoteOnsWithAController)
{
    // A velocity-0 note on still counts as a note on for the default record and gets a controller
    // with value 0. Note offs and controllers do not match and pass alone. Bypassed or broken, the
    // record passes the note on without adding anything.
    const EventCase cases[] = {
        {"note on, channel 0", makeTransform(), noteOn(2, 0, 60, 100),
         {noteOn(2, 0, 60, 100), controlChange(2, 0, 3, 100)}},
        {"note on, channel 9", makeTransform(), noteOn(0, 9, 0, 1), {noteOn(0, 9, 0, 1), controlChange(0, 9, 3, 1)}},
        {"note on with velocity 0", makeTransform(), noteOn(0, 15, 127, 0),
         {noteOn(0, 15, 127, 0), controlChange(0, 15, 3, 0)}},
        {"a note off passes alone", makeTransform(), noteOff(0, 0, 60, 0), {noteOff(0, 0, 60, 0)}},
        {"a controller passes alone", makeTransform(), controlChange(0, 0, 3, 9), {controlChange(0, 0, 3, 9)}},
        {"bypassed", makeTransform([](pipe_t *p) { pipe_set_bypass(p, 1); }), noteOn(0, 0, 60, 100),
         {noteOn(0, 0, 60, 100)}},
        {"broken", makeTransform([](pipe_t *p) { pipe_set_broken(p, 1); }), noteOn(0, 0, 60, 100),
         {noteOn(0, 0, 60, 100)}},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerTransform, MatchingByTypeChannelAndRanges)
{
    // Every matcher below sets DROP mode. An empty expected output means the event matched, and
    // the unchanged event means it did not.
    const auto noteOnOff = [](pipe_t *p) {
        transform_set_input_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    const auto noteOffs = [](pipe_t *p) {
        transform_set_input_type(p, TRANSFORM_TYPE_NOTE_OFF);
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    const auto channel5 = [](pipe_t *p) {
        transform_set_work_with_any_channel(p, 0);
        transform_set_input_channel(p, 5);
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    // The bounds are given as 100 then 20, yet the cases expect 20 through 100 inclusive to match
    // and 19 and 101 to pass.
    const auto data1Between = [](pipe_t *p) {
        transform_set_input_data1_range(p, {100, 20});
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    // With match mode 1 the data 2 range is inverted: velocity 0, inside 0–0, passes, and velocity
    // 1, outside it, is dropped.
    const auto velocityNotZero = [](pipe_t *p) {
        transform_set_input_data2_range(p, {0, 0});
        transform_set_input_data2_match_mode(p, 1);
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    const auto dropClocks = [](pipe_t *p) {
        transform_set_input_type(p, TRANSFORM_TYPE_CLOCK);
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    const auto programBelow10 = [](pipe_t *p) {
        transform_set_input_type(p, TRANSFORM_TYPE_PROGRAM_CHANGE);
        transform_set_input_data1_range(p, {0, 9});
        transform_set_input_data2_range(p, {5, 5}); // a two-byte message has no second data byte to test
        transform_set_mode(p, TRANSFORM_MODE_DROP);
    };
    // The clock cases show that a system type is matched by status alone. Packet 0x35 with status
    // F8 is dropped just like a plain clock, while start (FA) and a note pass. A note-off input
    // type also takes a note on of velocity 0, but not one of velocity 1.
    const EventCase cases[] = {
        {"note on & off takes a note on", makeTransform(noteOnOff), noteOn(0, 0, 60, 1), {}},
        {"note on & off takes a note off", makeTransform(noteOnOff), noteOff(0, 0, 60, 1), {}},
        {"note off takes a note on with velocity 0", makeTransform(noteOffs), noteOn(0, 0, 60, 0), {}},
        {"note off leaves a note on", makeTransform(noteOffs), noteOn(0, 0, 60, 1), {noteOn(0, 0, 60, 1)}},
        {"the input channel matches", makeTransform(channel5), noteOn(0, 5, 60, 1), {}},
        {"another channel passes", makeTransform(channel5), noteOn(0, 4, 60, 1), {noteOn(0, 4, 60, 1)}},
        {"data 1 below the range", makeTransform(data1Between), noteOn(0, 0, 19, 1), {noteOn(0, 0, 19, 1)}},
        {"data 1 at the lower bound", makeTransform(data1Between), noteOn(0, 0, 20, 1), {}},
        {"data 1 at the upper bound", makeTransform(data1Between), noteOn(0, 0, 100, 1), {}},
        {"data 1 above the range", makeTransform(data1Between), noteOn(0, 0, 101, 1), {noteOn(0, 0, 101, 1)}},
        {"velocity 0 is inside 0-0", makeTransform(velocityNotZero), noteOn(0, 0, 60, 0), {noteOn(0, 0, 60, 0)}},
        {"velocity 1 is outside 0-0", makeTransform(velocityNotZero), noteOn(0, 0, 60, 1), {}},
        {"clocks are dropped", makeTransform(dropClocks), realtime(3, 0xF8), {}},
        {"a start passes", makeTransform(dropClocks), realtime(3, 0xFA), {realtime(3, 0xFA)}},
        {"a note passes the clock filter", makeTransform(dropClocks), noteOn(0, 0, 60, 1), {noteOn(0, 0, 60, 1)}},
        {"a system type compares the status byte only", makeTransform(dropClocks), packet(0x35, 0xF8, 0, 0), {}},
        {"two-byte message: data 1 inside", makeTransform(programBelow10), programChange(0, 0, 9), {}},
        {"two-byte message: data 1 outside", makeTransform(programBelow10), programChange(0, 0, 10),
         {programChange(0, 0, 10)}},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerTransform, BuildingTheOutput)
{
    const EventCase cases[] = {
        {"note on & off to itself keeps note offs",
         makeTransform([](pipe_t *p) {
             // With note on & off as both input and output type, each event keeps its own kind.
             // The third case shows that a note off input under this output type comes out as a
             // note on with the same cable, channel and data.
             transform_set_input_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
             transform_set_output_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOff(1, 4, 60, 30), {noteOff(1, 4, 60, 30)}},
        {"note on & off to itself keeps note ons",
         makeTransform([](pipe_t *p) {
             transform_set_input_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
             transform_set_output_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(1, 4, 60, 30), {noteOn(1, 4, 60, 30)}},
        {"note on & off from note offs makes note ons",
         makeTransform([](pipe_t *p) {
             transform_set_input_type(p, TRANSFORM_TYPE_NOTE_OFF);
             transform_set_output_type(p, TRANSFORM_TYPE_NOTE_ON_AND_OFF);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOff(1, 4, 60, 30), {noteOn(1, 4, 60, 30)}},
        {"program change: data 2 comes from arg 2",
         makeTransform([](pipe_t *p) {
             // The default output type is a controller. Data 1 comes from the program number 12,
             // and since a program change has no second data byte, data 2 falls back to arg 2. The
             // result is controller 12 with value 77.
             transform_set_input_type(p, TRANSFORM_TYPE_PROGRAM_CHANGE);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_arg2(p, 77);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         programChange(0, 2, 12), {controlChange(0, 2, 12, 77)}},
        {"program change: a data 2 channel source takes the channel arg",
         makeTransform([](pipe_t *p) {
             // Choosing data 2 as the channel source on a two-byte message falls back to the
             // channel arg, so the output goes to channel 11. Data 1 stays at the default 3, and
             // data 2 falls back to arg 2, here 0.
             transform_set_input_type(p, TRANSFORM_TYPE_PROGRAM_CHANGE);
             transform_set_output_channel_source(p, TRANSFORM_SOURCE_DATA2);
             transform_set_channel_arg(p, 11);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         programChange(0, 2, 12), {controlChange(0, 11, 3, 0)}},
        {"clock from a note on: one byte, no sources",
         makeTransform([](pipe_t *p) {
             // A clock output is a one-byte packet (code F on cable 0). No channel is applied, and
             // the incoming data bytes 60 and 100 are left in the packet unchanged.
             transform_set_output_type(p, TRANSFORM_TYPE_CLOCK);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(0, 3, 60, 100), {packet(0x0F, 0xF8, 60, 100)}},
        {"start marked for realtime priority",
         makeTransform([](pipe_t *p) {
             // Realtime priority is on by default, so the byte after the status is written as 0x00
             // even though the incoming continue carried 0x80. Cable 2 of the input is kept.
             transform_set_input_type(p, TRANSFORM_TYPE_CONTINUE);
             transform_set_output_type(p, TRANSFORM_TYPE_START);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         packet(0x2F, 0xFB, 0x80, 0), {packet(0x2F, 0xFA, 0x00, 0)}},
        {"stop without realtime priority gets the mark",
         makeTransform([](pipe_t *p) {
             transform_set_input_type(p, TRANSFORM_TYPE_CONTINUE);
             transform_set_output_type(p, TRANSFORM_TYPE_STOP);
             // With prioritize realtime off, the plain continue on cable 2 gains 0x80 after its
             // new stop status.
             transform_set_prioritize_realtime(p, 0);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         realtime(2, 0xFB), {packet(0x2F, 0xFC, 0x80, 0)}},
        {"channel from the channel arg, data from the incoming channel",
         makeTransform([](pipe_t *p) {
             // The channel is scaled by 8: incoming channel 6 becomes data 1 of 48. Data 2 comes
             // from arg 1, whose default is 3, and the channel arg sends the result on channel 9.
             transform_set_output_channel_source(p, TRANSFORM_SOURCE_CHANNEL_ARG);
             transform_set_channel_arg(p, 9);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_INCOMING_CHANNEL);
             transform_set_output_data2_source(p, TRANSFORM_SOURCE_ARG1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(0, 6, 60, 100), {controlChange(0, 9, 48, 3)}},
        {"channel from a data byte is its value / 8",
         makeTransform([](pipe_t *p) {
             // A data byte chosen as the channel source is divided by 8, so note 127 gives channel
             // 15. Data 1 and data 2 keep their defaults, 3 and the velocity 100.
             transform_set_output_channel_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(0, 0, 127, 100), {controlChange(0, 15, 3, 100)}},
        {"song select to a controller: a system message has channel 0",
         makeTransform([](pipe_t *p) {
             // Song select is a system message, so the incoming channel used for data 2 is 0. The
             // song number 5 becomes the controller number, and the output keeps cable 1.
             transform_set_input_type(p, TRANSFORM_TYPE_SONG_SELECT);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_output_data2_source(p, TRANSFORM_SOURCE_INCOMING_CHANNEL);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         packet(0x12, 0xF3, 5, 0), {controlChange(1, 0, 5, 0)}},
        {"note on to song position: three bytes, no channel",
         makeTransform([](pipe_t *p) {
             // A song position output is a three-byte system packet with code 3. The note's
             // channel 7 is dropped, data 1 is note 10 and data 2 stays the velocity 20.
             transform_set_output_type(p, TRANSFORM_TYPE_SONG_POSITION);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA1);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(0, 7, 10, 20), {packet(0x03, 0xF2, 10, 20)}},
        {"channel pressure output still takes data 2",
         makeTransform([](pipe_t *p) {
             // Channel pressure takes data 1 from the velocity (20) and keeps channel 1. The
             // expected packet still carries 20 in its last byte, from the data 2 source.
             transform_set_output_type(p, TRANSFORM_TYPE_CHANNEL_PRESSURE);
             transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA2);
             transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         }),
         noteOn(0, 1, 10, 20), {packet(0x0D, 0xD1, 20, 20)}},
        {"insert before",
         makeTransform([](pipe_t *p) { transform_set_mode(p, TRANSFORM_MODE_INSERT_BEFORE); }),
         noteOn(0, 0, 60, 100), {controlChange(0, 0, 3, 100), noteOn(0, 0, 60, 100)}},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerTransform, DamagedOutputTypeChangesNothing)
{
    // The two writes force the output type field past 16, the largest type the parameter cases
    // store. The ASSERT stops the test if they did not. The record must then pass the note on
    // untouched.
    pipe_t record = makeTransform();
    record.bytes[1] = uint8_t((record.bytes[1] & 0xF8) | 0x07); // output type 31
    record.bytes[0] = uint8_t(record.bytes[0] | 0xC0);
    PipeRig rig(record);
    ASSERT_GT(rig.getParam(3), 16);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), Events{describe(noteOn(0, 0, 60, 100))});
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerTransform, MappedValues)
{
    // applyMapped takes a 0–127 controller value. changed says whether the parameter moved from
    // its default, and readBack is the stored result.
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // The expected numbers agree with value × choices ÷ 128, rounded down. Mode has 4 choices, so
    // 127 gives 3 and 64 gives 2, the default, hence unchanged. Input type has 17, so 7 gives 0
    // and 8 gives 1. Sources have 6, so 107 gives 5 (the channel source default) and 106 gives 4.
    // Channels have 16, so 8 gives 1. Flags switch at 64, arguments and bounds take the value as
    // it is, and index 19 is rejected.
    const Case cases[] = {
        {"mode from 127", 1, 127, true, 3},
        {"mode from 64", 1, 64, false, 2},
        {"input type from 127", 2, 127, true, 16},
        {"input type from 7", 2, 7, false, 0},
        {"input type from 8", 2, 8, true, 1},
        {"output type from 127", 3, 127, true, 16},
        {"source from 127", 4, 127, true, 5},
        {"source from 0", 5, 0, true, 0},
        {"channel source from 107", 12, 107, false, 5},
        {"channel source from 106", 12, 106, true, 4},
        {"argument", 6, 42, true, 42},
        {"range bound", 15, 90, true, 90},
        {"input channel from 127", 9, 127, true, 15},
        {"channel arg from 8", 11, 8, true, 1},
        {"flag from 63", 8, 63, true, 0},
        {"flag from 64", 10, 64, false, 1},
        {"match mode from 100", 17, 100, true, 1},
        {"index 19 is not mappable", 19, 127, false, 0},
    };
    // Each case needs a fresh default record, because changed is judged against the defaults.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTransform());
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

} // namespace

} // namespace file_controller_transform_test
