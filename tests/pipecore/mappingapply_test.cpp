/*
 * Checks how a value from a mapping lands in a pipe's parameter. It first goes kind by kind
 * through PipeRig's applyMapped and getParam, then end to end through PipelineRig, where map()
 * puts a mapping on a row Input -> Transpose -> Output (or a note length record in the middle) and
 * push() feeds events in. The make helpers build each record with its initialiser, so every case
 * starts from the default image. Mode cases read the transpose amount straight from the record
 * after each push. The store tests watch parameter writes through a listener and the mapping's
 * recorded value through mappings().
 */
#include "pipecore/records_basic.h"
#include "pipecore/records_notelength.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_mappingapply_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Each make helper returns a record filled by its kind's initialiser, so a case passes only the
// one argument it varies.
pipe_t makeInput(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

pipe_t makeOutput(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

pipe_t makeTranspose(int8_t semitones)
{
    pipe_t p;
    transpose_init(&p, semitones);
    return p;
}

pipe_t makeVelocityAmp(uint16_t amplification)
{
    pipe_t p;
    velocity_amp_init(&p, amplification);
    return p;
}

// After sustain_init the given mode is written into byte 1 of the record; the default 0 keeps the
// byte as the initialiser wrote it.
pipe_t makeSustain(uint8_t mode = 0)
{
    pipe_t p;
    sustain_init(&p);
    pipe_set_byte1(&p, mode);
    return p;
}

// Counts the store's parameter writes.
struct ParamCounter : MidiPipes::IListener
{
    // Goes up once per paramChanged call and ignores every other notification, so it counts
    // exactly the parameter writes the store reports.
    int params = 0;
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override {}
    void paramChanged(pipe_id_t, int, int) override { ++params; }
    void pipelineHeadChanged(uint8_t, pipe_id_t) override {}
    void pipelineOrderChanged(pipe_id_t, uint8_t) override {}
    void cleared() override {}
    void beginChanges() override {}
    void endChanges() override {}
};

// Each case expects applyMapped to report whether the parameter changed and getParam to read back
// the result. Transpose maps 100 to 100 - 64 = 36. Velocity amp multiplies the value by 16, so 8
// gives 128 and 16 gives the initial 256, which is no change. In these cases the sustain mode is
// the value divided by 32: 31 gives 0, and both 96 and 127 give 3.
TEST(MappedValues, EachKindTurnsTheValueIntoItsParameter)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Parameter 5 is not one the transpose answers, so its value is dropped and the amount stays
    // 0.
    const Case cases[] = {
        {"input port from 100", makeInput(0), 1, 100, true, 12},
        {"input port unchanged", makeInput(0), 1, 7, false, 0},
        {"output port from 127", makeOutput(3), 1, 127, true, 15},
        {"transpose 100 gives +36", makeTranspose(0), 1, 100, true, 36},
        {"transpose 0 gives -64", makeTranspose(0), 1, 0, true, -64},
        {"transpose 64 on 0 unchanged", makeTranspose(0), 1, 64, false, 0},
        {"velocity amp 8 gives 128", makeVelocityAmp(256), 1, 8, true, 128},
        {"velocity amp 16 on 256 unchanged", makeVelocityAmp(256), 1, 16, false, 256},
        {"sustain pedal down at 64", makeSustain(), 1, 64, true, 1},
        {"sustain pedal up at 63 unchanged", makeSustain(), 1, 63, false, 0},
        {"sustain mode from 32", makeSustain(), 2, 32, true, 1},
        {"sustain mode from 96", makeSustain(), 2, 96, true, 3},
        {"sustain mode top value is the last mode", makeSustain(), 2, 127, true, 3},
        {"sustain mode 0 unchanged", makeSustain(), 2, 31, false, 0},
        {"unknown parameter", makeTranspose(0), 5, 100, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// Parameter 0 behaves the same on every kind, a value-initialised pipe_t included. Values of 64
// and up set it to 1 and lower ones clear it, and applyMapped returns true only when that flips
// the state. So 63 on a clear flag and 127 on a set one both report no change.
TEST(MappedValues, BypassOfEveryKind)
{
    for (const pipe_t &record :
         {makeInput(0), makeOutput(0), makeTranspose(3), makeVelocityAmp(256), makeSustain(), pipe_t{}}) {
        // The kind number labels a failure, since these records carry no names.
        SCOPED_TRACE(int(pipe_get_type(&record)));
        PipeRig rig(record);
        EXPECT_FALSE(rig.applyMapped(0, 63));
        EXPECT_TRUE(rig.applyMapped(0, 64));
        EXPECT_EQ(rig.getParam(0), 1);
        EXPECT_FALSE(rig.applyMapped(0, 127));
        EXPECT_TRUE(rig.applyMapped(0, 0));
        EXPECT_EQ(rig.getParam(0), 0);
    }
}

// A row Input(0) -> Transpose(0) -> Output(4) with one mapping onto the transpose amount; each
// step pushes one event into the pipeline and reads the amount back.
struct Step
{
    midi_event_t event;
    int semitones;
};

struct ModeCase
{
    const char *name;
    uint8_t trigger;
    uint8_t mode;
    uint8_t low;
    uint8_t high;
    std::vector<Step> steps;
};

// Runs one ModeCase on a fresh pipeline, so the mapping's remembered value and the transpose
// amount start over for every case.
void runModeCase(const ModeCase &c)
{
    SCOPED_TRACE(c.name);
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeTranspose(0), makeOutput(4)});
    // ASSERT stops the case if reset reports anything but 0, so no step runs after a failed setup.
    ASSERT_EQ(rig.reset(), 0);
    const uint8_t key = 20;
    // Maps controller or note 20 onto parameter 1 of the Transpose; map returns 0 when it fails,
    // and a zero index ends the case.
    ASSERT_NE(rig.map(key, ids[1], 1, 0, 0, c.trigger, c.mode, c.low, c.high), 0);
    int i = 0;
    for (const Step &step : c.steps) {
        SCOPED_TRACE("step " + std::to_string(i++) + " " + describe(step.event));
        rig.push(step.event);
        // The transpose amount is byte 0 of the record read as signed, so 0xF4 reads as -12; a
        // step that does not trigger leaves the initial 0.
        EXPECT_EQ(int(int8_t(rig.pipe(ids[1]).bytes[0])), step.semitones);
    }
}

TEST(MappedValues, ScaleClipAndSliceFromAController)
{
    // Every expected amount is the mapped value minus 64. Scale stretches 0-127 onto low-high, so
    // with 52-76 the value 0 gives 52, that is -12. Clip clamps into the range, so with 20-100 the
    // value 10 becomes 20, that is -44. Slice takes values inside the range as they are, mirrored
    // when the bounds are reversed, and leaves the amount alone for values outside.
    const ModeCase cases[] = {
        {"scale over the full range", MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0, 127,
         {{controlChange(0, 0, 20, 0), -64}, {controlChange(0, 0, 20, 127), 63}, {controlChange(0, 0, 20, 64), 0}}},
        {"scale into an octave either way", MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 52, 76,
         {{controlChange(0, 0, 20, 0), -12}, {controlChange(0, 0, 20, 127), 12}, {controlChange(0, 0, 20, 64), 0}}},
        {"scale reversed", MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 76, 52,
         {{controlChange(0, 0, 20, 0), 12}, {controlChange(0, 0, 20, 127), -12}}},
        {"clip mirrored 100-20", MAPPING_TRIGGER_CC, MAPPING_MODE_CLIP, 100, 20,
         {{controlChange(0, 0, 20, 0), 36}, {controlChange(0, 0, 20, 127), -44}, {controlChange(0, 0, 20, 60), -4}}},
        {"clip 20-100 clamps", MAPPING_TRIGGER_CC, MAPPING_MODE_CLIP, 20, 100,
         {{controlChange(0, 0, 20, 10), -44}, {controlChange(0, 0, 20, 50), -14}, {controlChange(0, 0, 20, 127), 36}}},
        {"slice ignores values outside", MAPPING_TRIGGER_CC, MAPPING_MODE_SLICE, 40, 80,
         {{controlChange(0, 0, 20, 30), 0}, {controlChange(0, 0, 20, 40), -24}, {controlChange(0, 0, 20, 90), -24},
          {controlChange(0, 0, 20, 80), 16}}},
        {"slice reversed", MAPPING_TRIGGER_CC, MAPPING_MODE_SLICE, 80, 40,
         {{controlChange(0, 0, 20, 40), 16}, {controlChange(0, 0, 20, 80), -24}}},
        {"other channel, port or controller does not trigger", MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0, 127,
         {{controlChange(0, 1, 20, 0), 0}, {controlChange(1, 0, 20, 0), 0}, {controlChange(0, 0, 21, 0), 0}}},
        {"trigger 3 never answers", MAPPING_TRIGGER_NEVER, MAPPING_MODE_SCALE, 0, 127,
         {{controlChange(0, 0, 20, 0), 0}, {noteOn(0, 0, 20, 1), 0}}},
    };
    for (const auto &c : cases)
        runModeCase(c);
}

TEST(MappedValues, ToggleFromAControllerRisesAcross64)
{
    // After an unknown start the first message only records the value; toggles on 70 and 90.
    runModeCase({"toggle", MAPPING_TRIGGER_CC, MAPPING_MODE_TOGGLE, 52, 76,
                 {{controlChange(0, 0, 20, 10), 0},
                  {controlChange(0, 0, 20, 70), 12},
                  {controlChange(0, 0, 20, 80), 12},
                  {controlChange(0, 0, 20, 20), 12},
                  {controlChange(0, 0, 20, 90), -12},
                  {controlChange(0, 0, 20, 100), -12}}});
    // A first value already above 64 can never rise across it, so repeated 127s leave the amount
    // at 0.
    runModeCase({"toggle never from a high start", MAPPING_TRIGGER_CC, MAPPING_MODE_TOGGLE, 52, 76,
                 {{controlChange(0, 0, 20, 127), 0}, {controlChange(0, 0, 20, 127), 0}}});
}

TEST(MappedValues, NoteTriggers)
{
    // A note on with velocity 0 counts as a note off. The NOTE_ON trigger ignores it, while
    // NOTE_ON_OFF scales it as 0, giving -64, just like a real note off.
    const ModeCase cases[] = {
        {"note on toggles on every press", MAPPING_TRIGGER_NOTE_ON, MAPPING_MODE_TOGGLE, 52, 76,
         {{noteOn(0, 0, 20, 100), 12}, {noteOff(0, 0, 20), 12}, {noteOn(0, 0, 20, 1), -12}, {noteOn(0, 0, 20, 5), 12}}},
        {"note on and off toggles on both", MAPPING_TRIGGER_NOTE_ON_OFF, MAPPING_MODE_TOGGLE, 52, 76,
         {{noteOn(0, 0, 20, 100), 12}, {noteOff(0, 0, 20), -12}, {noteOn(0, 0, 20, 0), 12}}},
        {"note on scales its velocity", MAPPING_TRIGGER_NOTE_ON, MAPPING_MODE_SCALE, 0, 127,
         {{noteOn(0, 0, 20, 100), 36}, {noteOff(0, 0, 20), 36}, {noteOn(0, 0, 20, 0), 36}}},
        {"note off scales as 0", MAPPING_TRIGGER_NOTE_ON_OFF, MAPPING_MODE_SCALE, 0, 127,
         {{noteOn(0, 0, 20, 100), 36}, {noteOff(0, 0, 20, 90), -64}, {noteOn(0, 0, 20, 80), 16},
          {noteOn(0, 0, 20, 0), -64}}},
        {"a controller does not trigger a note mapping", MAPPING_TRIGGER_NOTE_ON, MAPPING_MODE_SCALE, 0, 127,
         {{controlChange(0, 0, 20, 100), 0}}},
        {"a note does not trigger a controller mapping", MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0, 127,
         {{noteOn(0, 0, 20, 100), 0}}},
    };
    for (const auto &c : cases)
        runModeCase(c);
}

// A value equal to the stored amount must record the trigger but write no parameter.
TEST(MappedValues, StoredValuesAndUnchangedResults)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeTranspose(0), makeOutput(4)});
    const uint16_t index = rig.map(20, ids[1], 1, 0, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0, 127);
    ASSERT_NE(index, 0);
    // Before any event has triggered the mapping, isMapped reports false for the new index.
    EXPECT_FALSE(rig.mappings().isMapped(index));
    ParamCounter counter;
    rig.store().setListener(&counter);

    rig.push(controlChange(0, 0, 20, 64)); // +0 equals the stored amount: nothing written
    EXPECT_EQ(counter.params, 0);
    EXPECT_TRUE(rig.mappings().isMapped(index));
    EXPECT_EQ(rig.mappings().lastValue(index), 64);

    // 76 scales to 76 - 64 = 12. That is the one write the counter sees, and it marks the
    // Transpose record dirty in the store.
    rig.push(controlChange(0, 0, 20, 76));
    EXPECT_EQ(counter.params, 1);
    EXPECT_EQ(pipeParam(rig.pipe(ids[1]), 1), 12);
    EXPECT_TRUE(rig.store().isDirty(ids[1]));
    // The counter is a local declared after the rig, so it is destroyed first; clearing the
    // listener keeps the store from holding a pointer to it.
    rig.store().setListener(nullptr);
}

// Without the skip flag, which is the last map argument, the controller itself runs through the
// row and leaves on the Output's port. With the flag the trigger is consumed, yet the mapping
// still applies.
TEST(MappedValues, SkipKeepsTheTriggerOutOfThePipelines)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeTranspose(0), makeOutput(4)});
    rig.map(20, ids[1], 1, 0, 0);
    // The controller passes with its bytes unchanged, apart from the Output's port in the packet
    // header.
    EXPECT_EQ(describe(rig.push(controlChange(0, 0, 20, 76))), (Events{"4B B0 14 4C"}));

    PipelineRig skipping;
    const auto other = skipping.addRow({makeInput(0), makeTranspose(0), makeOutput(4)});
    skipping.map(20, other[1], 1, 0, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0, 127, true);
    EXPECT_TRUE(skipping.push(controlChange(0, 0, 20, 76)).empty());
    EXPECT_EQ(pipeParam(skipping.pipe(other[1]), 1), 12);
    // Another controller still passes.
    EXPECT_EQ(describe(skipping.push(controlChange(0, 0, 21, 1))), (Events{"4B B0 15 01"}));
}

// A transpose of 12 turns note 60 into 72 (0x48), so the note off below can be traced to the
// earlier note on.
TEST(MappedValues, MappedPortChangeReleasesSoundingNotesDownstream)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeTranspose(12), makeOutput(4)});
    rig.map(30, ids[0], 1, 0, 0);
    RecordingTap tap;
    rig.pipeline().setTap(1, ids[0], &tap);
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), (Events{"49 90 48 64"}));
    // Controller value 8 selects port 1: the Input releases everything it started, and the
    // Output turns that into a note off of what it still holds on its port.
    EXPECT_EQ(describe(rig.push(controlChange(0, 0, 30, 8))), (Events{"48 80 48 00"}));
    EXPECT_EQ(pipeParam(rig.pipe(ids[0]), 1), 1);
    // Of the four entries, only the last two are checked: the begin marker and the mapped
    // controller as the tap saw it.
    ASSERT_EQ(tap.log.size(), 4u);
    EXPECT_EQ(tap.log[2], "begin 1");
    EXPECT_EQ(tap.log[3], "mapped " + std::to_string(ids[0]) + " 0B B0 1E 08 [00 80 00 01]");
    // The Input moved to list 1, so port 0 no longer feeds the row.
    EXPECT_TRUE(rig.push(noteOn(0, 0, 60, 100)).empty());
    // Port 1 now feeds the row, and the note still gets the transpose.
    EXPECT_EQ(describe(rig.push(noteOn(1, 0, 60, 100))), (Events{"49 90 48 64"}));
}

// Each case builds a note length record with sync off, word 0 at 250 and word 6 at 1000. It maps
// controller 20 onto parameter 1, which reads word 0, or parameter 5, which reads word 6. It then
// checks both the parameter read back and the value the mapping stored.
TEST(MappedValues, RangeBytesAbove127ActAs127)
{
    // Records from files and hubs may hold any range bytes; the kinds only ever see 0-127.
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t mode;
        uint8_t low;
        uint8_t high;
        midi_event_t event;
        int readBack;
        // Expected result of lastValue after the push; the cases that do not apply the value
        // expect bytes outside 0-127 rather than the incoming one.
        uint8_t stored;
    };
    const Case cases[] = {
        {"scale 200-200 onto the decay", 5, MAPPING_MODE_SCALE, 200, 200, controlChange(0, 0, 20, 5), 60000, 127},
        {"scale 0-255 onto the length", 1, MAPPING_MODE_SCALE, 0, 255, controlChange(0, 0, 20, 127), 4000, 127},
        {"scale 0-255 keeps the low end", 1, MAPPING_MODE_SCALE, 0, 255, controlChange(0, 0, 20, 0), 1, 0},
        {"clip 255-0 mirrors within 0-127", 1, MAPPING_MODE_CLIP, 255, 0, controlChange(0, 0, 20, 0), 4000, 127},
        {"slice 130-250 takes only 127", 5, MAPPING_MODE_SLICE, 130, 250, controlChange(0, 0, 20, 127), 60000, 127},
        {"slice 130-250 ignores lower values", 5, MAPPING_MODE_SLICE, 130, 250, controlChange(0, 0, 20, 126), 1000,
         255},
        {"toggle only records the first value", 1, MAPPING_MODE_TOGGLE, 0, 255, controlChange(0, 0, 20, 0), 250, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig;
        pipe_t length;
        note_length_init(&length);
        note_length_set_sync(&length, 0);
        pipe_set_word0(&length, 250);
        pipe_set_word6(&length, 1000);
        const auto ids = rig.addRow({makeInput(0), length, makeOutput(4)});
        const uint16_t index = rig.map(20, ids[1], c.param, 0, 0, MAPPING_TRIGGER_CC, c.mode, c.low, c.high);
        ASSERT_NE(index, 0);
        rig.push(c.event);
        EXPECT_EQ(pipeParam(rig.pipe(ids[1]), c.param), c.readBack);
        EXPECT_EQ(rig.mappings().lastValue(index), c.stored);
    }
    // A toggle from a note sends the high end, clamped.
    PipelineRig rig;
    pipe_t length;
    note_length_init(&length);
    note_length_set_sync(&length, 0);
    const auto ids = rig.addRow({makeInput(0), length, makeOutput(4)});
    // The high bound 255 acts as 127, which on parameter 1 reads back as 4000, the same as a scale
    // case reaching 127.
    rig.map(20, ids[1], 1, 0, 0, MAPPING_TRIGGER_NOTE_ON, MAPPING_MODE_TOGGLE, 0, 255);
    rig.push(noteOn(0, 0, 20, 100));
    EXPECT_EQ(pipeParam(rig.pipe(ids[1]), 1), 4000);
}

} // namespace

} // namespace file_mappingapply_test
