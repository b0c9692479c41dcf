// The hub mirror's probe slots and probe stream against the simulated hub: the slot requests and
// records, the fetch of the monitor pass (full reads, bursts), the drain into numbered batches,
// the time base (unwrap15, fresh references after quiet and after lost events), records cut by
// the end of a read, a stream out of step, and receivers that change a slot while batches go out.

#include "syncrig.h"

#include "pipecore/heappipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_harmonizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_probe_test {

namespace {

using Events = std::vector<ProbeDecoder::event_t>;

// One emission of probedEventsWithMetadata as a pair, so tests can compare whole batches, their
// numbering and their events in emission order.
struct Batch
{
    // Numbering and slot details of the batch as the signal delivered it.
    ProbeBatchMetadata metadata;
    // The decoded events of the batch, in the order they were emitted.
    Events events;
};

// Turns each recorded emission into a Batch, reading argument 0 as the metadata and argument 1 as
// the event list, the signal's own order. Batches come out in emission order, and a spy with
// nothing recorded gives an empty vector.
std::vector<Batch> batchesOf(const QSignalSpy &spy)
{
    std::vector<Batch> batches;
    for (const QList<QVariant> &args : spy)
        batches.push_back({args.at(0).value<ProbeBatchMetadata>(), args.at(1).value<Events>()});
    return batches;
}

// The first byte packs the port into the high nibble and the status's high nibble into the low
// one, so port 0 with 0x90 gives 0x09 and port 1 with 0x90 gives 0x19. Only the low four bits of
// port survive the cast to uint8_t.
midi_event_t note(uint8_t port, uint8_t status, uint8_t key, uint8_t velocity)
{
    return midi_event_t{{uint8_t(port << 4 | status >> 4), status, key, velocity}};
}

// One row per entry on the hub's active preset: Input on the entry's port, its pipe, Output 4.
// Answers the ids of the middle pipes, in order.
std::vector<pipe_id_t> loadRows(SimHub &hub, const std::vector<std::pair<port_t, pipe_t>> &rows)
{
    initPipeTypeTable();
    // The heap is sized from the hub's active preset, so the pipe indices it hands out can be
    // copied one to one into state.active.pipes below.
    HeapPipes heap(uint16_t(hub.state().active.pipes.size()), uint16_t(hub.state().active.mappings.size()));
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap.store());
    std::vector<pipe_id_t> ids;
    for (const auto &[port, middle] : rows) {
        pipe_t p;
        input_init(&p, port);
        // The input pipe goes in with 0 as its parent. The middle pipe hangs off the input and
        // Output 4 hangs off the middle, so each row is a chain of three.
        const pipe_id_t input = editor.addPipe(0, p);
        const pipe_id_t id = editor.addPipe(input, middle);
        output_init(&p, 4);
        editor.addPipe(id, p);
        // Only the middle pipe's id is returned; the tests later put it into a slot's mode.
        ids.push_back(id);
    }
    // The hub's whole state is copied, patched and loaded back, so mappings and the other fields
    // keep the values the hub already had.
    SimHubState state = hub.state();
    // Pipes are copied by index up to the store's count; entries past it keep what the hub held.
    for (unsigned id = 0; id < heap.store().count(); ++id)
        state.active.pipes[id] = heap.store().pipe(pipe_id_t(id));
    // Every list head is replaced from the store, including lists that no row touched.
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        state.active.heads[list] = heap.store().pipelineHead(list);
    hub.loadState(state);
    return ids;
}

pipe_t transposeBy(int8_t semitones)
{
    pipe_t p;
    transpose_init(&p, semitones);
    return p;
}

pipe_t harmonizer(std::vector<int8_t> intervals)
{
    pipe_t p;
    harmonizer_init(&p, intervals.data(), intervals.size());
    return p;
}

// Reads the hub's current probe time reference straight from the simulator, not through the sync
// object, so tests can hold decoded event times against it. The value is dereferenced without a
// check, so the key must be present.
uint32_t hubTicks(SyncRig &rig) { return rig.withHub([](SimHub &h) { return *h.value(DeviceKey::ProbeTimeReference); }); }

// Only the rig's clock moves; no request is made and nothing is decoded.
void advanceMs(SyncRig &rig, uint64_t ms) { rig.clock->advance(ms); }

// The lines of the log from the first one that starts with the text.
std::vector<std::string> logFrom(SyncRig &rig, const std::string &prefix)
{
    std::vector<std::string> log = rig.log();
    // A line matches when rfind at position 0 finds the prefix, that is, when the line starts with
    // it. Only the first match counts, and with no match the result is empty.
    const auto at = std::find_if(log.begin(), log.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    return std::vector<std::string>(at, log.end());
}

// The cases pin down one rule: the low 15 bits of t land in the reference's 0x8000-long wrap, then
// move one wrap back or forward when that puts them more than 0x4000 away. For reference 0x13FFE
// and t 0x7FFF, the candidate 0x17FFF is 0x4001 ahead, so the result is 0xFFFF. At exactly 0x4000,
// as with 0x10000 and 0x4000, the result stays at 0x14000.
TEST(ZentrelSyncProbe, Unwrap15PlacesTheRawTimeWithinHalfAWrapOfTheReference)
{
    struct Case { const char *name; uint32_t reference; uint32_t t; uint32_t expected; };
    const Case cases[] = {
        {"behind the reference, same wrap", 0x12345, 0x0001, 0x10001},
        {"ahead of the reference across a wrap", 0x17FF0, 0x0010, 0x18010},
        {"behind the reference across a wrap", 0x10002, 0x7FFF, 0xFFFF},
        {"equal", 0x12345, 0x2345, 0x12345},
        {"a quarter wrap ahead stays", 0x10000, 0x4000, 0x14000},
        {"a quarter wrap behind stays", 0x14000, 0x0000, 0x10000},
        {"just over a quarter wrap ahead goes back", 0x13FFE, 0x7FFF, 0xFFFF},
        {"just over a quarter wrap behind goes forward", 0x14001, 0x0000, 0x18000},
        {"only the low 15 bits of t count", 0x12345, 0xFFFF8001, 0x10001},
    };
    for (const Case &c : cases) {
        // Every case shares one EXPECT, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unwrap15(c.reference, c.t), c.expected);
    }
}

TEST(ZentrelSyncProbe, SlotModesAreWrittenTogetherAndKeepTheHubsTimeReference)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Advancing first makes the hub's reference non-zero, so a slot value of 0 cannot pass by
    // chance.
    advanceMs(rig, 12345);
    rig.clearLog();

    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, 7));
    const uint32_t firstReference = hubTicks(rig);
    // The 1000 ms between the two writes gives the slots different references, and ASSERT_NE makes
    // sure of it.
    advanceMs(rig, 1000);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, 1));
    const uint32_t secondReference = hubTicks(rig);
    ASSERT_NE(firstReference, secondReference);
    EXPECT_EQ(rig.sync->probeSlotMode(1), 7);
    // Each slot keeps the reference read right after its own write, so slot 1 still holds the
    // older one after slot 2 is set.
    EXPECT_EQ(rig.sync->probeSlotValue(1), firstReference);
    EXPECT_EQ(rig.sync->probeSlotMode(2), 1);
    EXPECT_EQ(rig.sync->probeSlotValue(2), secondReference);

    // Off: the value goes back to 0; the other slots stay.
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, 0));
    EXPECT_EQ(rig.sync->probeSlotMode(2), 0);
    EXPECT_EQ(rig.sync->probeSlotValue(2), 0u);
    EXPECT_EQ(rig.sync->probeSlotValue(1), firstReference);

    // Each write sends all four slot modes as one four-byte record, slot 0 first, followed by a
    // GetValue 59. Turning slot 2 off sends the record again with its byte back at 0.
    const std::vector<std::string> expected = {"SetData 50 [00 07 00 00]", "GetValue 59", "SetData 50 [00 07 01 00]",
                                               "GetValue 59", "SetData 50 [00 07 00 00]", "GetValue 59"};
    EXPECT_EQ(rig.log(), expected);
    // The hub's own probeTargets must equal the last record written.
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().probeTargets; }),
              (std::array<uint8_t, SIM_PROBE_SLOTS>{0, 7, 0, 0}));

    // Slots 4 and above do not exist.
    rig.clearLog();
    // An out-of-range slot gives false and zero reads, and sends nothing to the hub.
    EXPECT_FALSE(rig.sync->setProbeSlotMode(4, 1));
    EXPECT_EQ(rig.sync->probeSlotMode(4), 0);
    EXPECT_EQ(rig.sync->probeSlotValue(4), 0u);
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncProbe, WhileDisconnectedSettingAModeClearsEverySlotAndFails)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // A non-zero byte, so the check below that the slot pipes are cleared means something.
    pipe_t filter{};
    filter.bytes[0] = 1;
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, 3));
    ASSERT_TRUE(rig.sync->setProbeSlotPipe(3, filter));
    rig.sync->disconnectDevice();
    // The disconnect ended the slots.
    EXPECT_EQ(rig.sync->probeSlotMode(1), 0);
    EXPECT_EQ(rig.sync->probeSlotValue(1), 0u);

    rig.clearLog();
    // Slot 0 is in range, yet both setters fail without sending a request.
    EXPECT_FALSE(rig.sync->setProbeSlotMode(0, 5));
    EXPECT_FALSE(rig.sync->setProbeSlotPipe(0, filter));
    for (uint8_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(int(slot));
        EXPECT_EQ(rig.sync->probeSlotMode(slot), 0);
        EXPECT_EQ(rig.sync->probeSlotValue(slot), 0u);
        // A cleared slot pipe must equal a value-initialised pipe_t byte for byte.
        const pipe_t pipe = rig.sync->probeSlotPipe(slot);
        const pipe_t none{};
        EXPECT_EQ(std::memcmp(&pipe, &none, sizeof pipe), 0);
    }
    // The decoder is not extended after the disconnect, although a slot pipe was written before
    // it.
    EXPECT_FALSE(rig.sync->probeDecoderExtended());
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncProbe, ALinkLostWhileReadingTheReferenceLeavesTheSlotOff)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Both reference reads and handshakes fail, so the mode write can neither read its reference
    // nor get the link back.
    rig.withHub([](SimHub &h) {
        h.failRequests(uint8_t(HubCom::Opcode::GetValue), 5, 3, DeviceKey::ProbeTimeReference);
        h.failRequests(uint8_t(HubCom::Opcode::Handshake), 5, 3);
    });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    // The failed write leaves the link disconnected and emits errorOccured once. Slot 2 reads as
    // off with value 0, not as the mode that was asked for.
    EXPECT_FALSE(rig.sync->setProbeSlotMode(2, 1));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(rig.sync->probeSlotMode(2), 0);
    EXPECT_EQ(rig.sync->probeSlotValue(2), 0u);
}

TEST(ZentrelSyncProbe, SlotPipesAreWrittenAsFortyEightBytesInSlotOrder)
{
    SyncRig rig;
    // The preset is loaded on the hub before connect, and the transpose's pipe id becomes slot 1's
    // mode.
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadRows(h, {{0, transposeBy(12)}})[0]; });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, transpose));
    const uint32_t reference = rig.sync->probeSlotValue(1);

    // The hub reads a slot's 12 bytes as a filter: incoming channel mask (bytes 8-9) = channel 2.
    pipe_t filter{};
    filter.bytes[8] = 0x02;
    rig.clearLog();
    ASSERT_TRUE(rig.sync->setProbeSlotPipe(1, filter));
    const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00";
    // The record is 48 bytes: four 12-byte slot pipes in slot order. Slot 1's block is the second
    // one and carries the 0x02 at its offset 8.
    const std::vector<std::string> expected = {"SetData 60 [" + zeros + " 00 00 00 00 00 00 00 00 02 00 00 00 " + zeros
                                               + " " + zeros + "]"};
    EXPECT_EQ(rig.log(), expected);
    // Writing a pipe keeps it as given and leaves the slot's mode and reference untouched; it also
    // turns the decoder's extended mode on.
    const pipe_t kept = rig.sync->probeSlotPipe(1);
    EXPECT_EQ(std::memcmp(&kept, &filter, sizeof kept), 0);
    EXPECT_EQ(rig.sync->probeSlotValue(1), reference);
    EXPECT_EQ(rig.sync->probeSlotMode(1), transpose);
    EXPECT_TRUE(rig.sync->probeDecoderExtended());

    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
    rig.withHub([](SimHub &h) {
        h.injectMidi(note(0, 0x90, 0x3C, 0x64)); // channel 1: filtered out on the hub
        h.injectMidi(note(0, 0x91, 0x3E, 0x64)); // channel 2
    });
    rig.monitorPass();
    const std::vector<Batch> batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    // One note passed the hub's filter and gives two events through the transpose; only the first,
    // the incoming note, is compared.
    ASSERT_EQ(batches[0].events.size(), 2u);
    EXPECT_EQ(batches[0].events[0].payload.midi, note(0, 0x91, 0x3E, 0x64));
    // Numbering starts at 1 with the note that got through, so the filtered note took no number.
    EXPECT_EQ(batches[0].metadata.firstSequence, 1u);

    // Not for slots 4 and above, nor while disconnected.
    EXPECT_FALSE(rig.sync->setProbeSlotPipe(4, filter));
    // After the disconnect, writing a pipe to a valid slot fails and sends nothing.
    rig.sync->disconnectDevice();
    rig.clearLog();
    EXPECT_FALSE(rig.sync->setProbeSlotPipe(1, filter));
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncProbe, ASlotsFilterIsItsRecordReadAsFourLittleEndianMasks)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ProbeFilter filter;
    // Each mask is written little-endian: 0x80000001 becomes 01 00 00 80, 0x00020304 becomes 04 03
    // 02 00, 0x0102 becomes 02 01 and 0xFFFF becomes FF FF. Together they fill slot 2's 12 bytes,
    // the third block of the 48-byte record.
    filter.incomingMask = 0x80000001u;
    filter.outgoingMask = 0x00020304u;
    filter.incomingChannelMask = 0x0102;
    filter.outgoingChannelMask = 0xFFFF;
    rig.clearLog();
    ASSERT_TRUE(rig.sync->setProbeSlotFilter(2, filter));
    const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00";
    const std::vector<std::string> expected = {"SetData 60 [" + zeros + " " + zeros +
                                               " 01 00 00 80 04 03 02 00 02 01 FF FF " + zeros + "]"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(rig.sync->probeSlotFilter(2), filter);
    // Slot 1 was never written and slot 4 is out of range; both read back as a default
    // ProbeFilter.
    EXPECT_EQ(rig.sync->probeSlotFilter(1), ProbeFilter());
    EXPECT_EQ(rig.sync->probeSlotFilter(4), ProbeFilter());
    // Converting a filter to a record and back must give the same filter.
    EXPECT_EQ(probeFilterFromRecord(probeFilterRecord(filter)), filter);

    EXPECT_FALSE(rig.sync->setProbeSlotFilter(4, filter));
}

TEST(ZentrelSyncProbe, ANoteThroughATransposeArrivesAsItsIncomingAndSentEvents)
{
    SyncRig rig;
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadRows(h, {{0, transposeBy(12)}})[0]; });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Advancing first keeps the event times away from 0.
    advanceMs(rig, 4321);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, transpose));
    QSignalSpy batchSpy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
    QSignalSpy plainSpy(rig.sync.get(), &ZentrelSync::probedEvents);

    advanceMs(rig, 50);
    rig.withHub([](SimHub &h) { h.injectMidi(note(0, 0x90, 0x3C, 0x64)); });
    // The reference is read after the note with no clock move in between, so both events must
    // carry this tick.
    const uint32_t at = hubTicks(rig);
    rig.monitorPass();
    std::vector<Batch> batches = batchesOf(batchSpy);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(plainSpy.count(), 1);
    // The plain signal carries the same events as the one with metadata, one emission per batch.
    EXPECT_EQ(plainSpy.at(0).at(0).value<Events>(), batches[0].events);
    const Events expected = {
        event_make_midi(at, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT, note(0, 0x90, 0x3C, 0x64)),
        event_make_midi(at, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT, note(0, 0x90, 0x48, 0x64)),
    };
    EXPECT_EQ(batches[0].events, expected);
    // The values are the first and last sequence, 1 and 2 for two events, followed by values that
    // match the slot number and the pipe id set in that slot.
    EXPECT_EQ(batches[0].metadata, (ProbeBatchMetadata{1, 2, 1, transpose}));

    // The next one runs on from there.
    advanceMs(rig, 200);
    rig.withHub([](SimHub &h) { h.injectMidi(note(0, 0x80, 0x3C, 0x00)); });
    const uint32_t later = hubTicks(rig);
    rig.monitorPass();
    batches = batchesOf(batchSpy);
    ASSERT_EQ(batches.size(), 2u);
    // Numbering continues at 3, and the time comes from the reference 200 ms later.
    EXPECT_EQ(batches[1].metadata, (ProbeBatchMetadata{3, 4, 1, transpose}));
    ASSERT_EQ(batches[1].events.size(), 2u);
    EXPECT_EQ(batches[1].events[0].ticks, later);
    EXPECT_EQ(batches[1].events[1].payload.midi, note(0, 0x80, 0x48, 0x00));
}

TEST(ZentrelSyncProbe, BatchesOfThreeAndFiveCarryContinuousSequencesFromAReset)
{
    SyncRig rig;
    const std::vector<pipe_id_t> ids = rig.withHub([](SimHub &h) {
        // A harmonizer with one interval sits on port 0 and one with three intervals on port 1,
        // each behind its own input.
        return loadRows(h, {{0, harmonizer({7})}, {1, harmonizer({4, 7, 12})}});
    });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, ids[0]));
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, ids[1]));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);

    rig.withHub([](SimHub &h) {
        h.injectMidi(note(0, 0x90, 0x3C, 0x64));
        h.injectMidi(note(1, 0x90, 0x40, 0x64));
    });
    rig.monitorPass();
    std::vector<Batch> batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 2u);
    // The one-interval row gives three events and the three-interval row five, each with one input
    // and the rest outputs. The sequences run on across batches: 1–3, then 4–8.
    EXPECT_EQ(batches[0].metadata, (ProbeBatchMetadata{1, 3, 1, ids[0]}));
    EXPECT_EQ(batches[0].events.size(), 3u);
    EXPECT_EQ(batches[1].metadata, (ProbeBatchMetadata{4, 8, 2, ids[1]}));
    ASSERT_EQ(batches[1].events.size(), 5u);
    EXPECT_EQ(batches[1].events[0].direction, EVENT_DIRECTION_INPUT);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(batches[1].events[i].direction, EVENT_DIRECTION_OUTPUT);

    // A slot change resets the stream: numbering starts again at 1.
    ASSERT_TRUE(rig.sync->setProbeSlotMode(3, 0));
    spy.clear();
    rig.withHub([](SimHub &h) { h.injectMidi(note(1, 0x90, 0x40, 0x64)); });
    rig.monitorPass();
    batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    // Five events numbered from 1 again, still tagged with slot 2.
    EXPECT_EQ(batches[0].metadata, (ProbeBatchMetadata{1, 5, 2, ids[1]}));
}

TEST(ZentrelSyncProbe, FullReadsAreFollowedAtOnceAndTheNextPassIsABurst)
{
    SyncRig rig;
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadRows(h, {{0, transposeBy(12)}})[0]; });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(0, transpose));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);

    // A quiet pass: one read, the regular interval.
    rig.clearLog();
    rig.monitorPass();
    // A quiet pass makes exactly three requests and keeps the regular interval.
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"GetValue 27", "GetData 33", "GetData 49"}));
    EXPECT_EQ(rig.sync->monitorInterval(), deviceTimeouts().monitorIntervalMs);

    // Each note gives an incoming and a transposed outgoing event, 80 events in all.
    const int notes = 40;
    const size_t pending = rig.withHub([&](SimHub &h) {
        for (int i = 0; i < notes; ++i)
            h.injectMidi(note(0, 0x90, uint8_t(0x30 + i), 0x64));
        return h.probeStream().pending().size();
    });
    ASSERT_GT(pending, 300u); // more than two reads and a burst of four

    // Two full reads in the pass; the reference is read afresh since the stream was quiet.
    rig.clearLog();
    rig.monitorPass();
    // The first probe read came back full, so a second followed at once. After them comes the
    // reference read, and the interval switches to burst.
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"GetValue 27", "GetData 33", "GetData 49", "GetData 49", "GetValue 59"}));
    EXPECT_EQ(rig.sync->monitorInterval(), deviceTimeouts().monitorBurstMs);

    // The burst pass reads the probe stream only, up to four times.
    rig.clearLog();
    rig.monitorPass();
    // A burst pass makes exactly four probe reads and none of the regular pass's other requests.
    EXPECT_EQ(rig.log(), (std::vector<std::string>(4, "GetData 49")));
    EXPECT_EQ(rig.sync->monitorInterval(), deviceTimeouts().monitorBurstMs);

    // Then until a read comes back short.
    for (int pass = 0; pass < 10 && rig.sync->monitorInterval() == deviceTimeouts().monitorBurstMs; ++pass)
        rig.monitorPass();
    EXPECT_EQ(rig.sync->monitorInterval(), deviceTimeouts().monitorIntervalMs);
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.probeStream().pending().empty(); }));

    // Every event arrived once, numbered without a gap.
    uint64_t next = 1;
    size_t events = 0;
    for (const Batch &batch : batchesOf(spy)) {
        EXPECT_EQ(batch.metadata.firstSequence, next);
        EXPECT_EQ(batch.metadata.lastSequence, next + batch.events.size() - 1);
        next = batch.metadata.lastSequence + 1;
        events += batch.events.size();
    }
    EXPECT_EQ(events, size_t(2 * notes));

    // Stopping the monitor ends a burst.
    rig.withHub([&](SimHub &h) {
        for (int i = 0; i < notes; ++i)
            h.injectMidi(note(0, 0x90, 0x30, 0x64));
    });
    rig.monitorPass();
    rig.monitorPass();
    ASSERT_EQ(rig.sync->monitorInterval(), deviceTimeouts().monitorBurstMs);
    rig.sync->stopMonitoring();
    // A stopped monitor reports an interval of -1.
    EXPECT_EQ(rig.sync->monitorInterval(), -1);
    rig.clearLog();
    rig.monitorPass();
    // The next pass opens with GetValue 27, as a regular pass does, not with a burst's GetData 49.
    EXPECT_EQ(rig.log().at(0), "GetValue 27");
}

TEST(ZentrelSyncProbe, EventTimesFollowTheHubClockAcrossQuietSpellsAndWraps)
{
    SyncRig rig;
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadRows(h, {{0, transposeBy(12)}})[0]; });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Starting 20000 ms in puts the hub's reference well past its first wrap.
    advanceMs(rig, 20000);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, transpose));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);

    // Quiet spells longer than a quarter and longer than a whole wrap of the 15-bit clock
    // (32768 ticks, 10.5 s), with passes in between as the monitor runs them, and short gaps.
    const uint64_t gapsMs[] = {7000, 12000, 40, 3000, 25000, 150};
    for (const uint64_t gap : gapsMs) {
        SCOPED_TRACE(gap);
        advanceMs(rig, gap);
        spy.clear();
        rig.withHub([](SimHub &h) { h.injectMidi(note(0, 0x90, 0x3C, 0x64)); });
        const uint32_t at = hubTicks(rig);
        // Both events of each note must carry the hub's tick at injection, however long the gap
        // before it.
        rig.monitorPass();
        const std::vector<Batch> batches = batchesOf(spy);
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].events.size(), 2u);
        EXPECT_EQ(batches[0].events[0].ticks, at);
        EXPECT_EQ(batches[0].events[1].ticks, at);
        // The extra pass after each note finds nothing pending, as the monitor's regular passes
        // would.
        rig.monitorPass(); // a quiet pass
    }
}

TEST(ZentrelSyncProbe, AHubFallingBehindGivesMarkersAndANewReferenceOnTheNextPass)
{
    SimHubConfig config;
    // A 64-entry capacity cannot hold what 20 notes through the transpose produce, so the hub
    // falls behind; isBehind is asserted before any read.
    config.probeCapacity = 64;
    SyncRig rig(config);
    const pipe_id_t transpose = rig.withHub([](SimHub &h) { return loadRows(h, {{0, transposeBy(12)}})[0]; });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, transpose));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);

    rig.withHub([](SimHub &h) {
        for (int i = 0; i < 20; ++i)
            h.injectMidi(note(0, 0x90, 0x3C, 0x64));
    });
    ASSERT_TRUE(rig.withHub([](SimHub &h) { return h.probeStream().isBehind(); }));
    const uint32_t at = hubTicks(rig);
    rig.clearLog();
    rig.monitorPass();
    std::vector<Batch> batches = batchesOf(spy);
    ASSERT_FALSE(batches.empty());
    const Events &last = batches.back().events;
    ASSERT_FALSE(last.empty());
    // The behind marker closes the last batch. It has no direction and carries the hub's current
    // tick.
    EXPECT_EQ(last.back().type, EVENT_TYPE_MONITOR_BEHIND);
    EXPECT_EQ(last.back().direction, EVENT_DIRECTION_NONE);
    EXPECT_EQ(last.back().ticks, at);

    // The next pass takes a new reference after its reads; the caught-up marker comes with them.
    spy.clear();
    rig.clearLog();
    rig.monitorPass();
    const std::vector<std::string> log = rig.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "GetValue 59");
    batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].events.size(), 1u);
    const ProbeDecoder::event_t caughtUp = batches[0].events[0];
    EXPECT_EQ(caughtUp.type, EVENT_TYPE_MONITOR_CAUGHT_UP);
    // The lost incoming and outgoing counts must be non-zero and equal.
    EXPECT_GT(caughtUp.payload.overflow.overflowInEvents, 0u);
    EXPECT_EQ(caughtUp.payload.overflow.overflowInEvents, caughtUp.payload.overflow.overflowOutEvents);

    // And so does the one after the caught-up marker; then the stream runs on as before.
    rig.clearLog();
    rig.monitorPass();
    // logFrom skips the pass's requests before its probe read, so only the read and the reference
    // read after it are compared.
    EXPECT_EQ(logFrom(rig, "GetData 49"), (std::vector<std::string>{"GetData 49", "GetValue 59"}));
    spy.clear();
    advanceMs(rig, 100);
    rig.withHub([](SimHub &h) { h.injectMidi(note(0, 0x90, 0x3C, 0x64)); });
    const uint32_t now = hubTicks(rig);
    rig.monitorPass();
    batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].events.size(), 2u);
    // With the markers done, a fresh note's time matches the hub's tick again.
    EXPECT_EQ(batches[0].events[0].ticks, now);
}

TEST(ZentrelSyncProbe, ARecordCutByTheEndOfAReadWaitsForTheRest)
{
    struct Case
    {
        const char *name;
        SimBytes first;
        SimBytes rest;
        ProbeDecoder::event_t expected; // at raw time 0x100
    };
    // Each case splits one record across two injections; the expected event says what the whole
    // record decodes to.
    const Case cases[] = {
        {"caught-up marker", {0xFF, 0x8E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}, {0x00, 0x00, 0x00, 0x07},
         event_make_caught_up(0x100, 5, 7)},
        {"parameter change missing its pipe byte", {0xFF, 0x84, 0x01, 0x00, 0x00, 0x00, 0x01, 0x2C}, {0x09, 0x00},
         event_make_param(0x100, EVENT_DIRECTION_INPUT, 9, 300)},
        {"raw event", {0xFF, 0x81, 0x01, 0x00, 0xFF, 0x87, 0x09, 0x90}, {0x3C, 0x64, 0x00},
         event_make_midi(0x100, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT, note(0, 0x90, 0x3C, 0x64))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh rig, so the hub clock is at 0 and numbering starts at 1.
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        // Mode 1 with no preset loaded; the cases inject probe bytes directly instead of MIDI.
        ASSERT_TRUE(rig.sync->setProbeSlotMode(0, 1));
        QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
        rig.withHub([&](SimHub &h) { h.injectProbeBytes(c.first); });
        rig.monitorPass();
        // The first part alone emits nothing; the decoder holds it until the rest arrives.
        EXPECT_EQ(spy.count(), 0);
        rig.withHub([&](SimHub &h) { h.injectProbeBytes(c.rest); });
        rig.clearLog();
        rig.monitorPass();
        // Not out of step: no new reference is needed.
        EXPECT_EQ(rig.count("GetValue 59"), 0);
        const std::vector<Batch> batches = batchesOf(spy);
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].events.size(), 1u);
        // The hub's clock stands at 0, so the raw times are the hub's.
        EXPECT_EQ(batches[0].events[0], c.expected);
    }
}

TEST(ZentrelSyncProbe, AStreamOutOfStepIsDroppedAndStartsOverFromANewReference)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(0, 1));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
    // An incoming event, then a group count that never ends (five bytes and more with bit 7).
    SimBytes bytes = {0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64};
    for (int i = 0; i < 12; ++i)
        bytes.push_back(uint8_t(0x81 + i));
    rig.withHub([&](SimHub &h) { h.injectProbeBytes(bytes); });
    rig.monitorPass();
    // Nothing is emitted; the incoming event ahead of the endless count is dropped with it.
    EXPECT_EQ(spy.count(), 0);

    // The next pass reads a new reference although nothing came; a sound record decodes again.
    rig.clearLog();
    rig.monitorPass();
    // The reference is read again even though no bytes came.
    EXPECT_EQ(logFrom(rig, "GetData 49"), (std::vector<std::string>{"GetData 49", "GetValue 59"}));
    rig.withHub([&](SimHub &h) { h.injectProbeBytes({0xFF, 0x81, 0x00, 0x20, 0x90, 0x3C, 0x64, 0x00}); });
    rig.monitorPass();
    const std::vector<Batch> batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    // The stream started over, so its first batch is numbered from 1.
    EXPECT_EQ(batches[0].metadata.firstSequence, 1u);
    ASSERT_EQ(batches[0].events.size(), 1u);
    EXPECT_EQ(batches[0].events[0].payload.midi, note(0, 0x90, 0x3C, 0x64));
}

TEST(ZentrelSyncProbe, DamagedBytesAreSkippedWithinTheSamePass)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(0, 1));
    QSignalSpy spy(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata);
    // Unknown escapes (each ends a decode call after one byte), then a sound record.
    SimBytes bytes;
    for (int i = 0; i < 18; ++i) {
        bytes.push_back(0xFF);
        bytes.push_back(0x90);
    }
    const SimBytes record = {0xFF, 0x81, 0x00, 0x20, 0x90, 0x3C, 0x64, 0x00};
    bytes.insert(bytes.end(), record.begin(), record.end());
    // 18 two-byte escapes make 36 bytes; with the 8-byte record that is 44, under the 50 checked
    // here.
    ASSERT_LT(bytes.size(), 50u);
    rig.withHub([&](SimHub &h) { h.injectProbeBytes(bytes); });
    rig.monitorPass();
    const std::vector<Batch> batches = batchesOf(spy);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].events.size(), 1u);
    // Only the sound record's event comes out, in the same pass as the damaged bytes.
    EXPECT_EQ(batches[0].events[0].payload.midi, note(0, 0x90, 0x3C, 0x64));
}

TEST(ZentrelSyncProbe, AReceiverThatChangesASlotDoesNotDisturbTheBatchesOfThePass)
{
    SyncRig rig;
    const std::vector<pipe_id_t> ids = rig.withHub([](SimHub &h) {
        return loadRows(h, {{0, harmonizer({7})}, {1, harmonizer({4, 7, 12})}});
    });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_TRUE(rig.sync->setProbeSlotMode(1, ids[0]));
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, ids[1]));
    std::vector<Batch> seen;
    // The lambda has no context object, so Qt runs it directly inside each emit, in the middle of
    // the pass.
    QObject::connect(rig.sync.get(), &ZentrelSync::probedEventsWithMetadata,
                     [&](ProbeBatchMetadata metadata, Events events) {
                         seen.push_back({metadata, events});
                         // Only the first batch triggers the slot change, so the second batch
                         // shows what a reset mid-pass does.
                         if (seen.size() == 1)
                             rig.sync->setProbeSlotMode(1, 0); // resets the stream under the pass
                     });
    rig.withHub([](SimHub &h) {
        h.injectMidi(note(0, 0x90, 0x3C, 0x64));
        h.injectMidi(note(1, 0x90, 0x40, 0x64));
    });
    rig.monitorPass();
    ASSERT_EQ(seen.size(), 2u);
    // The second batch keeps its numbering of 4–8 and slot 2's pipe, although the reset came
    // before it was emitted. Its first event is the port-1 note.
    EXPECT_EQ(seen[0].metadata, (ProbeBatchMetadata{1, 3, 1, ids[0]}));
    EXPECT_EQ(seen[1].metadata, (ProbeBatchMetadata{4, 8, 2, ids[1]}));
    ASSERT_EQ(seen[1].events.size(), 5u);
    EXPECT_EQ(seen[1].events[0].payload.midi, note(1, 0x90, 0x40, 0x64));
    // The receiver's change still took effect on the slot.
    EXPECT_EQ(rig.sync->probeSlotMode(1), 0);

    // The reset stream numbers from 1 again.
    seen.clear();
    rig.withHub([](SimHub &h) { h.injectMidi(note(1, 0x90, 0x40, 0x64)); });
    rig.monitorPass();
    ASSERT_EQ(seen.size(), 1u);
    // The stream that was reset mid-pass numbers its next batch from 1.
    EXPECT_EQ(seen[0].metadata.firstSequence, 1u);
}

} // namespace

} // namespace file_zentrelsync_probe_test
