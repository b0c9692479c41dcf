// The simulated hub's engine: injected MIDI runs through the real pipeline of the active preset,
// what leaves the hub is recorded, probed pipes report as the probe stream the editor decodes,
// and what the hub changes by itself is reported through the changed-pipes item.

#include "device/probedecoder.h"
#include "pipecore/heappipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_clock.h"
#include "simhubrig.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_simhub_engine_test {

namespace {

using HubCom::Endpoint;

midi_event_t ev(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return {{b0, b1, b2, b3}}; }

// Input 0 -> Transpose +12 -> Output 4 (USB A), with CC 7 on port 0 mapped onto the
// transposition (parameter 1). Gives the ids in row order.
struct Row
{
    pipe_id_t input = 0, transpose = 0, output = 0;
};

Row loadTransposeRow(SimHub &hub)
{
    initPipeTypeTable();
    HeapPipes heap(uint16_t(hub.state().active.pipes.size()), uint16_t(hub.state().active.mappings.size()));
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap.store());
    pipe_t p;
    Row row;
    input_init(&p, 0);
    row.input = editor.addPipe(0, p);
    transpose_init(&p, 12);
    row.transpose = editor.addPipe(row.input, p);
    output_init(&p, 4);
    row.output = editor.addPipe(row.transpose, p);
    mapping_t mapping = mapping_free();
    mapping_set_param(&mapping, 1);
    uint16_t predecessor = 0;
    heap.addMapping(&predecessor, row.transpose, 7, mapping);

    SimHubState state = hub.state();
    for (unsigned id = 0; id < heap.store().count(); ++id)
        state.active.pipes[id] = heap.store().pipe(pipe_id_t(id));
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        state.active.heads[list] = heap.store().pipelineHead(list);
    for (uint16_t i = 0; i < heap.capacity(); ++i)
        heap.mapping(i, &state.active.mappings[i]);
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key)
        heap.keyHead(key, &state.active.keyHeads[key]);
    hub.loadState(state);
    return row;
}

// Reads data item 49 until it is empty, as the mirror's monitor passes do; gives the bytes and
// the size of every piece.
SimBytes readProbe(HubRig &rig, std::vector<size_t> *pieces = nullptr)
{
    struct Reader : RecordingListener
    {
        SimBytes piece;
        void onData(uint8_t, uint16_t, const uint8_t *data, uint8_t count) override { piece.assign(data, data + count); }
    } reader;
    rig.endpoint.setListener(&reader);
    SimBytes bytes;
    for (int reads = 0; reads < 1000; ++reads) {
        reader.piece.clear();
        rig.endpoint.getData(49);
        rig.deliver();
        if (reader.piece.empty())
            break;
        if (pieces)
            pieces->push_back(reader.piece.size());
        bytes.insert(bytes.end(), reader.piece.begin(), reader.piece.end());
    }
    rig.endpoint.setListener(&rig.listener);
    return bytes;
}

std::vector<event_t> decodeAll(const SimBytes &bytes, bool extended)
{
    ProbeDecoder decoder;
    decoder.setExtended(extended);
    const size_t used = decoder.feed(bytes.data(), bytes.size());
    EXPECT_EQ(used, bytes.size());
    std::vector<event_t> events;
    for (const auto &span : decoder.committedSpans())
        events.insert(events.end(), span.begin, span.end);
    return events;
}

void setProbeTarget(HubRig &rig, uint8_t slot, pipe_id_t target)
{
    uint8_t targets[4] = {};
    targets[slot] = target;
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setData(50, targets, 4); }), rig.ack());
}

TEST(SimHubEngine, InjectedMidiLeavesTransposedOnTheOutputPort)
{
    HubRig rig;
    loadTransposeRow(rig.hub);
    EXPECT_EQ(rig.hub.verifyResult(), 0);
    rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64));
    const uint8_t bytes[] = {0x80, 0x3C, 0x00};
    EXPECT_TRUE(rig.hub.injectMidiBytes(0, bytes, sizeof bytes));
    EXPECT_TRUE(rig.hub.injectMidiBytes(1, bytes, sizeof bytes)); // no row on port 1
    EXPECT_FALSE(rig.hub.injectMidiBytes(16, bytes, sizeof bytes));
    EXPECT_EQ(rig.hub.takeOutputs(), (std::vector<midi_event_t>{ev(0x49, 0x90, 0x48, 0x64), ev(0x48, 0x80, 0x48, 0x00)}));
    EXPECT_TRUE(rig.hub.takeOutputs().empty());

    // While a write batch is open the engine does not run.
    rig.call([](Endpoint &e) { return e.setValue(12, 1); });
    rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64));
    EXPECT_TRUE(rig.hub.takeOutputs().empty());
}

TEST(SimHubEngine, ProbedPipeReportsAsTheProbeStreamInBothFormats)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        HubRig rig;
        const Row row = loadTransposeRow(rig.hub);
        rig.call([&](Endpoint &e) { return e.setValue(58, extended ? 1 : 0); });
        setProbeTarget(rig, 1, row.transpose);
        rig.clock->set(2000); // hub ticks 6250
        EXPECT_EQ(rig.value(59), 6250);
        rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64));

        const std::vector<event_t> events = decodeAll(readProbe(rig), extended);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], event_make_midi(6250, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT, ev(0x09, 0x90, 0x3C, 0x64)));
        // The transposed event still travels on port 0 inside the row; the output pipe moves it.
        EXPECT_EQ(events[1], event_make_midi(6250, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT, ev(0x09, 0x90, 0x48, 0x64)));
    }
}

TEST(SimHubEngine, ProbeDataComesInPiecesOfFiftyBytesAndKeepsItsSlot)
{
    HubRig rig;
    const Row row = loadTransposeRow(rig.hub);
    rig.call([](Endpoint &e) { return e.setValue(58, 1); });
    setProbeTarget(rig, 2, row.transpose);
    for (uint8_t note = 40; note < 70; ++note) {
        rig.clock->advance(3);
        rig.hub.injectMidi(ev(0x09, 0x90, note, 0x64));
    }
    std::vector<size_t> pieces;
    const SimBytes bytes = readProbe(rig, &pieces);
    ASSERT_GE(pieces.size(), 3u);
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(pieces[i], SIM_PROBE_READ_BYTES);

    ProbeDecoder decoder;
    decoder.setExtended(true);
    EXPECT_EQ(decoder.feed(bytes.data(), bytes.size()), bytes.size());
    size_t count = 0;
    for (const auto &span : decoder.committedSpans()) {
        EXPECT_EQ(span.slot, 2);
        count += size_t(span.end - span.begin);
    }
    EXPECT_EQ(count, 60u);
}

TEST(SimHubEngine, FiltersOfTheProbeSlotApply)
{
    HubRig rig;
    const Row row = loadTransposeRow(rig.hub);
    setProbeTarget(rig, 0, row.transpose);
    // Slot 0: incoming note offs only (kind 1); outgoing on channel 2 only.
    uint8_t filters[48] = {};
    filters[0] = 1 << 1;
    filters[10] = 1 << 1;
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setData(60, filters, sizeof filters); }), rig.ack());
    rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64)); // a note on: left out
    rig.hub.injectMidi(ev(0x08, 0x80, 0x3C, 0x00)); // channel 1 note off: in, but its output is not on channel 2
    rig.hub.injectMidi(ev(0x08, 0x81, 0x3C, 0x00)); // channel 2 note off: in and out
    const std::vector<event_t> events = decodeAll(readProbe(rig), false);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload.midi, ev(0x08, 0x80, 0x3C, 0x00));
    EXPECT_EQ(events[1].payload.midi, ev(0x08, 0x81, 0x3C, 0x00));
    EXPECT_EQ(events[2].payload.midi, ev(0x08, 0x81, 0x48, 0x00));
}

TEST(SimHubEngine, AFullProbeBufferFallsBehindAndCatchesUp)
{
    SimHubConfig config;
    config.probeCapacity = 64;
    HubRig rig(config);
    const Row row = loadTransposeRow(rig.hub);
    setProbeTarget(rig, 0, row.transpose);
    for (int i = 0; i < 20; ++i)
        rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64));
    EXPECT_TRUE(rig.hub.probeStream().isBehind());
    const std::vector<event_t> events = decodeAll(readProbe(rig), false);
    ASSERT_GE(events.size(), 4u);
    size_t kept = 0;
    for (const event_t &e : events)
        kept += e.type == EVENT_TYPE_EVENT ? 1 : 0;
    const event_t &behind = events[events.size() - 2];
    const event_t &caughtUp = events.back();
    EXPECT_EQ(behind.type, EVENT_TYPE_MONITOR_BEHIND);
    ASSERT_EQ(caughtUp.type, EVENT_TYPE_MONITOR_CAUGHT_UP);
    // Every note in and its transposed note out: what was not reported was counted as lost.
    EXPECT_EQ(caughtUp.payload.overflow.overflowInEvents + caughtUp.payload.overflow.overflowOutEvents + kept, 40u);
    EXPECT_FALSE(rig.hub.probeStream().isBehind());
}

TEST(SimHubEngine, LearnMessageIsTheLastNoteOnOrController)
{
    HubRig rig;
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setValue(32, 0); }), rig.ack());
    rig.hub.injectMidi(ev(0x28, 0x80, 0x3C, 0x00)); // a note off is not learnt
    EXPECT_EQ(rig.value(32), 0);
    const midi_event_t cc = ev(0x2B, 0xB3, 0x4A, 0x10); // port 2, channel 4, CC 74
    rig.hub.injectMidi(cc);
    EXPECT_EQ(rig.value(32), cc.word());
}

TEST(SimHubEngine, MappedControllerChangesThePipeAndReportsIt)
{
    HubRig rig;
    const Row row = loadTransposeRow(rig.hub);
    const auto changed = [&]() { return rig.one([](Endpoint &e) { return e.getData(33); }); };
    const auto line = [&](const std::string &bytes) {
        return "data # 33 [" + bytes + "]";
    };
    EXPECT_EQ(changed(), line(""));
    const pipe_t before = rig.hub.state().active.pipes[row.transpose];
    rig.hub.injectMidi(ev(0x0B, 0xB0, 0x07, 0x7F));
    EXPECT_NE(rig.hub.state().active.pipes[row.transpose], before);
    // Pipe 2 is bit 2 of byte 0.
    ASSERT_EQ(row.transpose, 2);
    EXPECT_EQ(changed(), line("04"));
    EXPECT_EQ(changed(), line(""));

    // A change made on the hub itself is reported the same way.
    pipe_t other;
    transpose_init(&other, -5);
    pipe_set_next(&other, row.output);
    EXPECT_TRUE(rig.hub.changePipe(row.transpose, other));
    EXPECT_TRUE(rig.hub.changeParam(row.output, 1, 5));
    EXPECT_EQ(changed(), line("0C"));
}

TEST(SimHubEngine, LiveValueReadsTheRunningPipe)
{
    HubRig rig;
    const Row row = loadTransposeRow(rig.hub);
    const int expected = pipeParam(rig.hub.state().active.pipes[row.transpose], 1);
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.queryValue(57, uint32_t(1) << 24 | row.transpose); }),
              "value # 57 " + std::to_string(uint32_t(expected)));
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.queryValue(57, uint32_t(69) << 24 | row.transpose); }),
              rig.statusLine(SIM_STATUS_BAD_ARGUMENT));

    // Firmware up to 1.16.3 reads the index from bit 27.
    SimHubConfig older;
    older.firmwareVersion = simVersionWord(1, 16, 3);
    HubRig old(older);
    const Row oldRow = loadTransposeRow(old.hub);
    EXPECT_EQ(old.one([&](Endpoint &e) { return e.queryValue(57, uint32_t(1) << 27 | oldRow.transpose); }),
              "value # 57 " + std::to_string(uint32_t(expected)));
}

TEST(SimHubEngine, SetParamFromTheLinkReachesTheRunningPipe)
{
    HubRig rig;
    const Row row = loadTransposeRow(rig.hub);
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setParam(row.transpose, 1, uint32_t(-3)); }), rig.ack());
    rig.hub.injectMidi(ev(0x09, 0x90, 0x3C, 0x64));
    EXPECT_EQ(rig.hub.takeOutputs(), (std::vector<midi_event_t>{ev(0x49, 0x90, 0x39, 0x64)}));
    // The editor wrote it, so it is not reported back as a change of the hub.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(33); }),
              "data # 33 []");
}

TEST(SimHubEngine, ProgramChangeOnTheChosenInputSwitchesPresets)
{
    HubRig rig;
    rig.call([](Endpoint &e) { return e.setValue(29, 0x01); }); // port 0, channel 2
    rig.hub.injectMidi(ev(0x0C, 0xC0, 0x03, 0x00));          // channel 1: ignored
    EXPECT_EQ(rig.value(27), 0);
    rig.hub.injectMidi(ev(0x0C, 0xC1, 0x03, 0x00));
    EXPECT_EQ(rig.value(27), 3);
    rig.hub.injectMidi(ev(0x0C, 0xC1, 0x09, 0x00)); // no slot 9
    EXPECT_EQ(rig.value(27), 3);
}

TEST(SimHubEngine, TimedPipesRunOnTheHubClock)
{
    // A Clock row to USB A, ticked by the hub as its clock advances, against the hub model
    // ticked in the same steps.
    initPipeTypeTable();
    pipe_t clock;
    bpm_init(&clock, 0);
    pipe_t output;
    output_init(&output, 4);
    enginetest::PipelineRig model;
    model.addRow({clock, output});
    std::vector<midi_event_t> expected;
    for (int i = 0; i < 12; ++i) {
        const auto events = model.tick(255);
        expected.insert(expected.end(), events.begin(), events.end());
    }
    const auto last = model.tick(65);
    expected.insert(expected.end(), last.begin(), last.end());
    ASSERT_FALSE(expected.empty());

    HubRig rig;
    SimHubState state = rig.hub.state();
    for (unsigned id = 0; id < model.store().count() && id < state.active.pipes.size(); ++id)
        state.active.pipes[id] = model.store().pipe(pipe_id_t(id));
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        state.active.heads[list] = model.store().pipelineHead(list);
    rig.hub.loadState(state);
    rig.clock->advance(1000); // 3125 ticks
    EXPECT_EQ(rig.hub.takeOutputs(), expected);
}

} // namespace

} // namespace file_simhub_engine_test
