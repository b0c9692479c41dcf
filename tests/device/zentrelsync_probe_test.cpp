// The hub mirror's probe stream: a probed pipe on the simulated hub reports its traffic through
// the monitor pass as batches with continuous sequence numbers, the slot and its mode.

#include "syncrig.h"

#include "pipecore/heappipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

namespace {

// Input 0 -> Transpose +12 -> Output 4 on the hub's active preset; the transpose's id.
pipe_id_t loadTransposeRow(SimHub &hub)
{
    initPipeTypeTable();
    HeapPipes heap(uint16_t(hub.state().active.pipes.size()), uint16_t(hub.state().active.mappings.size()));
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap.store());
    pipe_t p;
    input_init(&p, 0);
    const pipe_id_t input = editor.addPipe(0, p);
    transpose_init(&p, 12);
    const pipe_id_t transpose = editor.addPipe(input, p);
    output_init(&p, 4);
    editor.addPipe(transpose, p);
    SimHubState state = hub.state();
    for (unsigned id = 0; id < heap.store().count(); ++id)
        state.active.pipes[id] = heap.store().pipe(pipe_id_t(id));
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        state.active.heads[list] = heap.store().pipelineHead(list);
    hub.loadState(state);
    return transpose;
}

TEST(ZentrelSyncProbe, ProbedTrafficArrivesAsNumberedBatches)
{
    SyncRig rig;
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadTransposeRow(h); });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, transpose));
    QSignalSpy batches(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
    QSignalSpy plain(rig.sync.get(), &ZentrelSync::probedEvents);

    rig.withHub([](SimHub &h) { h.injectMidi(midi_event_t{{0x09, 0x90, 0x3C, 0x64}}); });
    rig.monitorPass();
    ASSERT_EQ(batches.count(), 1);
    ASSERT_EQ(plain.count(), 1);
    ProbeBatchMetadata first = batches.at(0).at(0).value<ProbeBatchMetadata>();
    auto events = batches.at(0).at(1).value<std::vector<ProbeDecoder::event_t>>();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(first.firstSequence, 1u);
    EXPECT_EQ(first.lastSequence, 2u);
    EXPECT_EQ(first.slot, 1);
    EXPECT_EQ(first.slotMode, transpose);
    EXPECT_EQ(events[1].payload.midi, (midi_event_t{{0x09, 0x90, 0x48, 0x64}}));

    rig.withHub([](SimHub &h) { h.injectMidi(midi_event_t{{0x08, 0x80, 0x3C, 0x00}}); });
    rig.monitorPass();
    ASSERT_EQ(batches.count(), 2);
    const ProbeBatchMetadata second = batches.at(1).at(0).value<ProbeBatchMetadata>();
    EXPECT_EQ(second.firstSequence, 3u);
    EXPECT_EQ(second.lastSequence, 4u);
    // Times run on from the hub's reference, not from zero.
    events = batches.at(1).at(1).value<std::vector<ProbeDecoder::event_t>>();
    EXPECT_EQ(events[0].ticks, events[1].ticks);
}

} // namespace
