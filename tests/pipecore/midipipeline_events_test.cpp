/*
 * Drives a verified pipe store through PipelineRig and checks the packets that leave it. describe
 * writes each packet as four hex bytes, with the cable in the top nibble of the first byte. Rows
 * are added with addRow, and reset() verifies the store and must return 0 before pushes run. push
 * then feeds events to the Input rows of their cable. Outputs on bus ports such as 8 and 9 feed
 * events back into the rows of that port, taps observe single pipes, and the tick driver runs
 * timed pipes; most tests end by checking that the queue was drained.
 */
#include "pipecore/midipipeline.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midipipeline_events_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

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

pipe_t makeSustain()
{
    pipe_t p;
    sustain_init(&p);
    return p;
}

pipe_t makeTimed(uint8_t type)
{
    pipe_t p;
    pipe_init(&p, type);
    return p;
}

TEST(MidiPipelineEvents, InputTransposeOutputMovesNotesToAnotherCable)
{
    PipelineRig rig;
    // Cable 0 enters, each note rises 12 semitones, and Output sets the cable to 4: note 60 (3C)
    // leaves as 72, written 48 in hex.
    const auto ids = rig.addRow({makeInput(0), makeTranspose(12), makeOutput(4)});
    ASSERT_EQ(rig.reset(), 0);
    struct Case
    {
        const char *name;
        midi_event_t in;
        Events out;
    };
    // Note 120 plus 12 is 132, above the 7-bit note range, so nothing leaves. The controller on
    // channel 2 keeps number 7 and value 99 (63) and only gains cable 4. Cable 1 has no Input row
    // at all.
    const Case cases[] = {
        {"note 60 becomes 72 on cable 4", noteOn(0, 0, 60, 100), {"49 90 48 64"}},
        {"its note off follows", noteOff(0, 0, 60), {"48 80 48 00"}},
        {"note 120 is pushed out of range", noteOn(0, 0, 120, 100), {}},
        {"a controller passes", controlChange(0, 2, 7, 99), {"4B B2 07 63"}},
        {"another cable has no row", noteOn(1, 0, 60, 100), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(rig.push(c.in)), c.out);
    }
    // Every event was handled within push, so nothing stays queued for later.
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

TEST(MidiPipelineEvents, VirtualBusFeedsTheRowsOfItsPort)
{
    PipelineRig rig;
    // Port 8 acts as a bus: the first row's Output writes onto it, and both rows whose Input
    // listens on 8 receive the event.
    rig.addRow({makeInput(0), makeOutput(8)});
    rig.addRow({makeInput(8), makeTranspose(12), makeOutput(5)});
    rig.addRow({makeInput(8), makeOutput(6)});
    ASSERT_EQ(rig.reset(), 0);
    // One note on channel 3 yields two packets: cable 5 carries the transposed 72 (48), and cable
    // 6 carries the original 60 (3C).
    auto out = describe(rig.push(noteOn(0, 3, 60, 100)));
    // The order between the two bus rows is not part of what is checked, so the result is sorted
    // before comparing.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (Events{"59 93 48 64", "69 93 3C 64"}));
    // Realtime messages loop back through the bus too.
    out = describe(rig.push(realtime(0, 0xF8)));
    std::sort(out.begin(), out.end());
    // Realtime packets use code index F, so they leave as 5F and 6F with both data bytes zero.
    EXPECT_EQ(out, (Events{"5F F8 00 00", "6F F8 00 00"}));
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

TEST(MidiPipelineEvents, PhysicalEventsLeaveInOrderBetweenLoopedOnes)
{
    PipelineRig rig;
    // Sustain sends a note off before a repeated note on: both go to the bus and on.
    rig.addRow({makeInput(0), makeSustain(), makeOutput(9)});
    rig.addRow({makeInput(9), makeOutput(2)});
    ASSERT_EQ(rig.reset(), 0);
    // The first note just passes: cable 9 feeds the row that ends on cable 2.
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), (Events{"29 90 3C 64"}));
    // The second note on 60 makes Sustain send a note off (28 80) before the new note on at
    // velocity 90 (5A). Both cross the bus and must keep that order.
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 90))), (Events{"28 80 3C 00", "29 90 3C 5A"}));
}

TEST(MidiPipelineEvents, InactiveSourcesAndOutputsPassNothing)
{
    struct Case
    {
        const char *name;
        int breakWhat; // 0 bypass source, 1 bypass output, 2 break output, 3 row of a lone source
        Events out;
    };
    const Case cases[] = {
        {"bypassed source", 0, {}},
        {"bypassed output", 1, {}},
        {"broken output", 2, {}},
        {"source without a chain", 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig;
        std::vector<pipe_id_t> ids;
        // Case 3 builds a row that holds only the Input.
        if (c.breakWhat == 3)
            ids = rig.addRow({makeInput(0)});
        else
            ids = rig.addRow({makeInput(0), makeOutput(4)});
        // slot stays null for case 3, so that row is left untouched and merely lacks an Output.
        pipe_t *slot = nullptr;
        if (c.breakWhat == 0)
            slot = rig.store().slotRecord(ids[0]);
        else if (c.breakWhat != 3)
            slot = rig.store().slotRecord(ids[1]);
        // The flags are set on the stored record before reset, so verification and the run both
        // see them.
        if (slot && c.breakWhat == 2)
            pipe_set_broken(slot, 1);
        else if (slot)
            pipe_set_bypass(slot, 1);
        ASSERT_EQ(rig.reset(), 0);
        // A bypassed Input lets nothing through, and a bypassed or broken Output sends nothing.
        EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), c.out);
        EXPECT_TRUE(rig.pipeline().queue().empty());
    }
}

TEST(MidiPipelineEvents, UnverifiedStoreRunsNothing)
{
    PipelineRig rig;
    rig.addRow({makeInput(0), makeOutput(4)});
    // Slot 0 must stay an untyped record; typing it makes verification fail with NullPipeInvalid.
    transpose_init(rig.store().slotRecord(0), 1);
    EXPECT_EQ(rig.reset(), MidiPipeline::NullPipeInvalid);
    // After failed verification no pipe runs, so push returns no packets.
    EXPECT_TRUE(rig.push(noteOn(0, 0, 60, 100)).empty());
}

TEST(MidiPipelineEvents, SelectionsFollowControllersLeavingOutputs)
{
    PipelineRig rig;
    rig.addRow({makeInput(0), makeOutput(8)});
    rig.addRow({makeInput(8), makeOutput(3)});
    ASSERT_EQ(rig.reset(), 0);
    // CC 101 then CC 100 on channel 2 select registered parameter 0 * 128 + 7 = 7, following the
    // MIDI RPN convention.
    rig.push({controlChange(0, 2, 101, 0), controlChange(0, 2, 100, 7)});
    uint16_t number = 0;
    // Tracked on both Outputs' ports.
    EXPECT_TRUE(param_select_get(rig.env().paramSelect().words[3], PARAM_SELECT_RPN, 2, &number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(param_select_get(rig.env().paramSelect().words[8], PARAM_SELECT_RPN, 2, &number));
    // Port 0, where the messages entered, tracks no selection; only the ports of the Outputs they
    // left through do.
    EXPECT_FALSE(param_select_get(rig.env().paramSelect().words[0], PARAM_SELECT_RPN, 2, &number));
}

TEST(MidiPipelineEvents, TapsSeeWhatTheirPipeProduces)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeSustain(), makeOutput(4)});
    RecordingTap tap;
    // The tap hooks onto the Sustain pipe. The first argument is the tap slot, and the log repeats
    // it in each begin line.
    rig.pipeline().setTap(2, ids[1], &tap);
    rig.pipeline().setTap(3, ids[2], nullptr); // a null listener frees the slot
    EXPECT_FALSE(rig.pipeline().hasTap(ids[2]));
    // The controller on cable 1 reaches no row, so the tap logs only the two notes.
    rig.push({noteOn(0, 0, 60, 100), noteOn(0, 0, 60, 90), controlChange(1, 0, 1, 1)});
    const std::string id = std::to_string(ids[1]);
    // Each processed line shows the event that entered the pipe and, in brackets, what the pipe
    // produced; the repeated note yields the note off and then the new note on.
    EXPECT_EQ(tap.log, (std::vector<std::string>{"begin 2", "processed " + id + " 09 90 3C 64 [09 90 3C 64]", "begin 2",
                                                 "processed " + id + " 09 90 3C 5A [08 80 3C 00, 09 90 3C 5A]"}));
}

TEST(MidiPipelineEvents, TappedLoneSourceStillRunsItsPipe)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0)});
    RecordingTap tap;
    rig.pipeline().setTap(0, ids[0], &tap);
    // The row has no next pipe, so nothing goes out. The tapped Input still processes the note and
    // reports it as passed on unchanged.
    EXPECT_TRUE(rig.push(noteOn(0, 0, 60, 100)).empty());
    EXPECT_EQ(tap.log, (std::vector<std::string>{"begin 0", "processed " + std::to_string(ids[0]) +
                                                                " 09 90 3C 64 [09 90 3C 64]"}));
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

TEST(MidiPipelineEvents, FullQueueDropsAndCounts)
{
    PipelineRig rig(256, 8, 2); // room for one event
    rig.addRow({makeInput(0), makeSustain(), makeOutput(4)});
    ASSERT_EQ(rig.reset(), 0);
    // A single note fits, so it leaves and dropped() stays 0.
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), (Events{"49 90 3C 64"}));
    EXPECT_EQ(rig.pipeline().dropped(), 0);
    // The repeated note makes Sustain send two events: the second finds the queue full.
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 90))), (Events{"48 80 3C 00"}));
    // The lost note on is counted rather than discarded silently.
    EXPECT_EQ(rig.pipeline().dropped(), 1);
}

// A timed kind for the tick driver: each tick sends one note on carrying the elapsed count.
class TickingPipe : public midilib::BasePipe
{
public:
    // Emits a note whose number is the elapsed tick count, and only when the context carries a
    // transport; the pipe record itself is not read.
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        if (ctx.transport)
            ctx.transport->send(midi_event_make(0, 9, 0x90, elapsed, 100));
    }
};

TEST(MidiPipelineEvents, TickDriverSendsWhatTimedPipesProduceOnDownTheirRows)
{
    PipelineRig rig;
    // The object is static so that it outlives the test while the global table points to it.
    static const TickingPipe ticking;
    // From here on, every Delay record runs this object until initPipeTypeTable refills the table.
    pipeTypeTable[PIPE_TYPE_DELAY] = &ticking;
    const auto ids = rig.addRow({makeInput(0), makeTranspose(1), makeTimed(PIPE_TYPE_DELAY), makeOutput(6)});
    ASSERT_NE(ids[2], 0);
    // Adding a timed pipe links it into the tick list, whose head is where the tick driver starts.
    ASSERT_EQ(rig.store().pipelineHead(PIPE_TICK_LIST), ids[2]);
    ASSERT_EQ(rig.reset(), 0);
    RecordingTap tap;
    rig.pipeline().setTap(0, ids[2], &tap);
    // Five elapsed ticks give note 5. The note continues down the row from the timed pipe, so the
    // transpose placed before it does not apply, and Output 6 sets cable 6 (69).
    EXPECT_EQ(describe(rig.tick(5)), (Events{"69 90 05 64"}));
    // A produced line carries no input event, only the packets the pipe emitted.
    EXPECT_EQ(tap.log, (std::vector<std::string>{"begin 0", "produced " + std::to_string(ids[2]) + " [09 90 05 64]"}));
    // Restores the real engine objects for the tests compiled after this one.
    initPipeTypeTable();
}

TEST(MidiPipelineEvents, ProducedAtAnOutputIsRoutedDirectly)
{
    PipelineRig rig;
    const auto ids = rig.addRow({makeInput(0), makeOutput(4)});
    ASSERT_EQ(rig.reset(), 0);
    // send queues the event; onEvents then handles what was queued as output of the given pipe.
    rig.pipeline().send(noteOn(0, 1, 50, 60));
    const uint32_t args[2] = {1, 2};
    rig.pipeline().onEvents(4, args, ids[1], 1);
    // Produced by the Output itself, the packet is routed as sent: it stays on cable 0 (09) and is
    // not rewritten to cable 4.
    EXPECT_EQ(describe(rig.out().take()), (Events{"09 91 32 3C"}));
    // From any other pipe they run on down its chain.
    rig.pipeline().send(noteOn(0, 1, 50, 60));
    rig.pipeline().onEvents(2, nullptr, ids[0], 1);
    // Produced by the Input, the packet runs through Output 4 and leaves on cable 4 (49).
    EXPECT_EQ(describe(rig.out().take()), (Events{"49 91 32 3C"}));
    // A pipe without a next pipe drops what it produced.
    const auto lone = rig.addRow({makeInput(1)});
    rig.pipeline().send(noteOn(0, 1, 50, 60));
    rig.pipeline().onEvents(2, nullptr, lone[0], 1);
    EXPECT_TRUE(rig.out().take().empty());
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

TEST(MidiPipelineEvents, CyclicRoutesAreCutOffInsteadOfRecursingForever)
{
    // Crossed virtual routes that the verifier refuses, driven through the step functions
    // anyway: the nesting limit ends the loop and the queue is left empty.
    PipelineRig rig;
    // Row a feeds bus 9 and row b listens on 9. Pointing b's Output back at 8 and clearing its
    // broken flag closes the loop.
    const auto a = rig.addRow({makeInput(8), makeOutput(9)});
    const auto b = rig.addRow({makeInput(9), makeOutput(4)});
    pipe_t *out = rig.store().slotRecord(b[1]);
    io_set_port(out, 8);
    pipe_set_broken(out, 0);
    // reset reports the cycle, but the pipeline can still be stepped by hand.
    EXPECT_EQ(rig.reset(), MidiPipeline::CyclicRouting);
    // The note is placed straight on the queue for port 8, and runInputs consumes it.
    rig.pipeline().queue().pushFront(noteOn(8, 0, 60, 100));
    rig.pipeline().runInputs(1);
    EXPECT_TRUE(rig.out().take().empty());
    EXPECT_TRUE(rig.pipeline().queue().empty());
    (void)a;
}

TEST(MidiPipelineEvents, DamagedChainEndsAfterTheSlotCount)
{
    PipelineRig rig(8);
    const auto ids = rig.addRow({makeInput(0), makeTranspose(0), makeTranspose(0)});
    // Pointing the third pipe back at the second makes the chain circle between the two
    // transposes.
    pipe_set_next(rig.store().slotRecord(ids[2]), ids[1]); // loops back
    EXPECT_EQ(rig.reset(), MidiPipeline::PipeLoop);
    rig.pipeline().queue().pushFront(noteOn(0, 0, 60, 100));
    // The walk stops after a bounded number of steps, so this call returns, nothing leaves and the
    // queue drains.
    rig.pipeline().runInputs(1);
    EXPECT_TRUE(rig.out().take().empty());
    EXPECT_TRUE(rig.pipeline().queue().empty());
}

} // namespace

} // namespace file_midipipeline_events_test
