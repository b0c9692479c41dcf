// Stores the verifier accepts (or an editor could make) that would fan events out without end:
// one input event may only cause a bounded amount of work, the rest is dropped and counted.

#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_harmonizer.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midipipeline_budget_test {

using namespace enginetest;

namespace {

pipe_t bytes(std::initializer_list<uint8_t> b)
{
    pipe_t p = {};
    std::copy(b.begin(), b.end(), p.bytes);
    return p;
}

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

pipe_t makeHarmonizer(std::initializer_list<int8_t> intervals)
{
    pipe_t p;
    harmonizer_init(&p, intervals.begin(), intervals.size());
    return p;
}

// Counts what one pipe processes through a tap.
class CountingTap : public IMidiTapListener
{
public:
    void tapBegin(uint8_t) override {}
    void tapProcessed(pipe_id_t, midi_event_t, const MidiEventSpans &) override { ++processed; }
    void tapProduced(pipe_id_t, const MidiEventSpans &) override {}
    void tapMapped(pipe_id_t, uint32_t, const MidiEventSpans &) override {}
    void tapProducedWith(pipe_id_t, uint32_t, uint32_t, const MidiEventSpans &) override {}

    uint32_t processed = 0;
};

// List 8: an Input on bus 8 without a chain, then a Clock that heads a row of its own (a source
// the verifier records no route for) into a Harmonizer and an Output back onto bus 8.
void loadClockLoop(PipelineRig &rig, uint8_t harmonizerIntervals)
{
    MidiPipes &store = rig.store();
    store.setPipe(1, bytes({0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    store.setPipe(2, bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x03}));
    if (harmonizerIntervals == 2)
        store.setPipe(3, bytes({0x04, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x0A, 0x04}));
    else
        store.setPipe(3, bytes({0x04, 0x07, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x0A, 0x04}));
    store.setPipe(4, bytes({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
    store.setPipelineHead(8, 1, false);
}

TEST(MidiPipelineBudget, SourceRowLoopingBackOntoItsBusStopsAtTheBudget)
{
    struct Case
    {
        const char *name;
        uint8_t intervals;
    };
    const Case cases[] = {
        {"harmonizer with two intervals", 2},
        {"harmonizer with three intervals", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig(16);
        loadClockLoop(rig, c.intervals);
        ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
        CountingTap tap;
        rig.pipeline().setTap(0, 3, &tap);

        EXPECT_TRUE(rig.push(noteOn(8, 0, 60, 100)).empty());
        EXPECT_GT(tap.processed, 0u);
        EXPECT_LE(tap.processed, MidiPipeline::WORK_BUDGET);
        EXPECT_GT(rig.pipeline().dropped(), 0);
        EXPECT_TRUE(rig.pipeline().queue().empty());

        // The next event gets a budget of its own.
        tap.processed = 0;
        rig.push(noteOn(8, 0, 62, 100));
        EXPECT_GT(tap.processed, 0u);
        EXPECT_GT(rig.pipeline().dropped(), 0);
        EXPECT_TRUE(rig.pipeline().queue().empty());
    }
}

// Counts the store's parameter writes.
class ParamWrites : public MidiPipes::IListener
{
public:
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override {}
    void paramChanged(pipe_id_t, int, int) override { ++writes; }
    void pipelineHeadChanged(uint8_t, pipe_id_t) override {}
    void pipelineOrderChanged(pipe_id_t, uint8_t) override {}
    void cleared() override {}
    void beginChanges() override {}
    void endChanges() override {}

    uint32_t writes = 0;
};

TEST(MidiPipelineBudget, MappingRecordsLookedAtCountAgainstTheBudget)
{
    // Two rows of list 8 that are not Inputs both end on bus 8, so each controller on bus 8
    // comes back twice; 200 mappings of that controller move a Transpose to and fro, so every
    // looped copy would apply all of them again.
    PipelineRig rig(16, 256);
    MidiPipes &store = rig.store();
    store.setPipe(1, bytes({0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    store.setPipe(2, bytes({0x00, 0x01, 0x03, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x04}));
    store.setPipe(3, bytes({0x00, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x05}));
    store.setPipe(4, makeOutput(8));
    store.setPipe(5, makeOutput(8));
    pipe_t transpose;
    transpose_init(&transpose, 0);
    store.setPipe(6, transpose);
    store.setPipelineHead(8, 1, false);
    ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
    for (int i = 0; i < 200; ++i)
        ASSERT_NE(rig.map(7, 6, 1, 8, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, uint8_t(i % 2 ? 127 : 0),
                          uint8_t(i / 2)),
                  0);
    ParamWrites writes;
    store.setListener(&writes);

    rig.push(controlChange(8, 0, 7, 64));
    EXPECT_GT(writes.writes, 200u) << "the looped copies apply the mappings again";
    EXPECT_LE(writes.writes, MidiPipeline::WORK_BUDGET);
    EXPECT_TRUE(rig.pipeline().queue().empty());
    store.setListener(nullptr);

    // A host dispatching by itself, outside any event, is not cut short.
    writes.writes = 0;
    store.setListener(&writes);
    rig.mappings().dispatch(nullptr, nullptr, controlChange(8, 0, 7, 100));
    EXPECT_EQ(writes.writes, 200u);
    store.setListener(nullptr);
}

// A timed kind for the tick driver: each tick sends one note.
class TickingPipe : public midilib::BasePipe
{
public:
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        if (ctx.transport)
            ctx.transport->send(midi_event_make(0, 9, 0x90, 60, 100));
    }
};

TEST(MidiPipelineBudget, OneTickSharesOneBudget)
{
    // Twenty timed pipes each send a note into bus 8, where two rows that are not Inputs send
    // every event back twice.
    PipelineRig rig(64);
    static const TickingPipe ticking;
    const midilib::IPipe *saved = pipeTypeTable[PIPE_TYPE_DELAY];
    pipeTypeTable[PIPE_TYPE_DELAY] = &ticking;
    MidiPipes &store = rig.store();
    store.setPipe(1, bytes({0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    store.setPipe(2, bytes({0x00, 0x01, 0x03, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x04}));
    store.setPipe(3, bytes({0x00, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x05}));
    store.setPipe(4, makeOutput(8));
    store.setPipe(5, makeOutput(8));
    store.setPipelineHead(8, 1, false);
    rig.editor() = MidiPipesEditor(&store);
    for (int i = 0; i < 20; ++i) {
        pipe_t delay;
        pipe_init(&delay, PIPE_TYPE_DELAY);
        rig.addRow({makeInput(0), delay, makeOutput(8)});
    }
    ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
    CountingTap first;
    CountingTap second;
    rig.pipeline().setTap(0, 2, &first);
    rig.pipeline().setTap(1, 3, &second);

    rig.tick(1);
    EXPECT_GT(first.processed + second.processed, 0u);
    EXPECT_LE(first.processed + second.processed, MidiPipeline::WORK_BUDGET);
    EXPECT_GT(rig.pipeline().dropped(), 0);
    EXPECT_TRUE(rig.pipeline().queue().empty());
    pipeTypeTable[PIPE_TYPE_DELAY] = saved;
}

TEST(MidiPipelineBudget, EditorRefusesToAddBehindAnOutput)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(8), makeHarmonizer({4, 7}), makeOutput(9)});
    ASSERT_NE(ids[2], 0);
    const uint16_t used = rig.editor().usedCount();
    struct Case
    {
        const char *name;
        pipe_t record;
    };
    const Case cases[] = {
        {"an Output", makeOutput(8)},
        {"a Harmonizer", makeHarmonizer({12})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.editor().addPipe(ids[2], c.record), 0);
        EXPECT_EQ(pipe_get_next(&rig.pipe(ids[2])), 0);
        EXPECT_EQ(rig.editor().usedCount(), used);
    }
    EXPECT_EQ(rig.reset(), MidiPipeline::Ok);
    EXPECT_TRUE(rig.push(noteOn(8, 0, 60, 100)).empty());
    EXPECT_EQ(rig.pipeline().dropped(), 0);
}

TEST(MidiPipelineBudget, ChainRunningOnPastAnOutputStopsAtTheBudget)
{
    // The store such an addition made: Input(8) -> Harmonizer -> Output(9) -> Output(8). The
    // verifier refuses it, but a pipeline verified before the change still runs it.
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(8), makeHarmonizer({4, 7}), makeOutput(9)});
    ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
    const pipe_id_t extra = rig.editor().firstFreeSlot();
    rig.store().setPipe(extra, makeOutput(8));
    pipe_t output = rig.pipe(ids[2]);
    pipe_set_next(&output, extra);
    rig.store().setPipe(ids[2], output);
    CountingTap tap;
    rig.pipeline().setTap(0, ids[1], &tap);

    EXPECT_TRUE(rig.push(noteOn(8, 0, 60, 100)).empty());
    EXPECT_LE(tap.processed, MidiPipeline::WORK_BUDGET);
    EXPECT_GT(rig.pipeline().dropped(), 0);
    EXPECT_TRUE(rig.pipeline().queue().empty());
    EXPECT_EQ(rig.reset(), MidiPipeline::OutputPipeInvalid);
}

TEST(MidiPipelineBudget, HostStepCallsGetABudgetOfTheirOwn)
{
    PipelineRig rig(16);
    loadClockLoop(rig, 2);
    ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
    rig.push(noteOn(8, 0, 60, 100));
    ASSERT_GT(rig.pipeline().dropped(), 0);
    // A host driving the step functions directly starts afresh.
    CountingTap tap;
    rig.pipeline().setTap(0, 3, &tap);
    rig.pipeline().queue().pushFront(noteOn(8, 0, 60, 100));
    rig.pipeline().runInputs(1);
    EXPECT_GT(tap.processed, 0u);
    EXPECT_LE(tap.processed, MidiPipeline::WORK_BUDGET);
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

TEST(MidiPipelineBudget, OrdinaryFanOutIsNotCut)
{
    // Three buses in a row, each doubling the notes: 8 notes leave, nothing is dropped.
    PipelineRig rig;
    rig.addRow({makeInput(0), makeHarmonizer({12}), makeOutput(8)});
    rig.addRow({makeInput(8), makeHarmonizer({1}), makeOutput(9)});
    rig.addRow({makeInput(9), makeHarmonizer({2}), makeOutput(3)});
    ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
    EXPECT_EQ(rig.push(noteOn(0, 0, 40, 100)).size(), 8u);
    EXPECT_EQ(rig.pipeline().dropped(), 0);
}

} // namespace

} // namespace file_midipipeline_budget_test
