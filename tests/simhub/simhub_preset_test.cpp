// Presets on the simulated hub, driven by the request sequences of the editor's hub mirror:
// upload and read-back, the hub's verdict from the real verifier, stored slots, descriptions,
// port names, comments and microtunings.

#include "document/annotationcodec.h"
#include "pipecore/heappipes.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_simhub_preset_test {

namespace {

using HubCom::Endpoint;

// Value-returning wrappers around the C init functions, so that records can be built inline in
// expressions and case tables; makeOutput and makeTranspose follow the same pattern.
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

// A preset built as the editor builds one: Input 0 -> Transpose +12 -> Output 4, and a CC 7
// mapping onto the transposition.
std::unique_ptr<HeapPipes> editorPreset()
{
    initPipeTypeTable();
    // These sizes equal the default hub's values 10 and 31 (256 and 512). readBack sizes its heap
    // from those values, so expectSameStores compares stores of the same size.
    auto heap = std::make_unique<HeapPipes>(256, 512);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    // addPipe links the new record after the id it is given and returns the new id. With 0 as the
    // predecessor, the input begins the chain, and each later call hangs off the id returned
    // before it.
    const pipe_id_t input = editor.addPipe(0, makeInput(0));
    const pipe_id_t transpose = editor.addPipe(input, makeTranspose(12));
    editor.addPipe(transpose, makeOutput(4));
    mapping_t mapping = mapping_free();
    mapping_set_param(&mapping, 1);
    uint16_t predecessor = 0;
    heap->addMapping(&predecessor, transpose, 7, mapping);
    return heap;
}

// The upload of the hub mirror: open the batch, clear slot 0, every pipeline head and chain,
// every key head and mapping chain, close the batch; gives the hub's verdict (key 8).
int64_t upload(HubRig &rig, MidiPipes &pipes, MidiMappings &mappings)
{
    rig.call([](Endpoint &e) { return e.setValue(12, 1); });
    rig.call([](Endpoint &e) { return e.setPipe(0, pipe_t{}); });
    // For every list, the head goes out before the list's records. Each member's chain is then
    // sent in link order.
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        const pipe_id_t head = pipes.pipelineHead(list);
        rig.call([&](Endpoint &e) { return e.setPipelineHead(list, head); });
        pipes.forEachListMember(list, [&](pipe_id_t id, const pipe_t &record) {
            // Every member starts a chain. Following pipe_get_next sends each pipe of that chain
            // in turn and stops at id 0.
            for (pipe_id_t p = id; p != 0; p = pipe_get_next(&pipes.pipe(p)))
                rig.call([&](Endpoint &e) { return e.setPipe(p, pipes.pipe(p)); });
            (void)record;
            return true;
        });
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        uint16_t head = 0;
        // head starts at 0. If keyHead leaves it unset, the key is sent with head 0 and the loop
        // below sends no mapping for it.
        mappings.keyHead(key, &head);
        rig.call([&](Endpoint &e) { return e.setKeyHead(key, head); });
        // steps caps the walk at capacity(), so a mapping chain whose links form a cycle still
        // ends after at most that many sends instead of looping forever.
        for (uint16_t index = head, steps = 0; index != 0 && steps < mappings.capacity(); ++steps) {
            mapping_t record;
            mappings.mapping(index, &record);
            rig.call([&](Endpoint &e) { return e.setMapping(index, HubCom::mappingToWire(record)); });
            // The link stored in each mapping gives the next index of the key's chain, and 0 ends
            // it.
            index = mapping_get_link(&record);
        }
    }
    // The hub judges the store only when the batch is closed. Key 8 is therefore read after this
    // request, and 0 there means the store was accepted.
    rig.call([](Endpoint &e) { return e.setValue(12, 0); });
    return rig.value(8);
}

// The read-back of the hub mirror into a fresh heap (selector 255 or a slot); null when a
// request failed.
std::unique_ptr<HeapPipes> readBack(HubRig &rig, uint8_t selector)
{
    // Reader keeps only the last answer of each kind and sets answered whenever any of its
    // callbacks fires. That is how ask tells an answered request from a failed one.
    struct Reader : RecordingListener
    {
        pipe_t pipe{};
        uint8_t head = 0;
        uint16_t keyHead = 0;
        uint64_t mapping = 0;
        bool answered = false;
        void onPipe(uint8_t, uint8_t, const pipe_t &p) override { pipe = p, answered = true; }
        void onPipelineHead(uint8_t, uint8_t, uint8_t id) override { head = id, answered = true; }
        void onKeyHead(uint8_t, uint8_t, uint16_t h) override { keyHead = h, answered = true; }
        void onMapping(uint8_t, uint16_t, uint64_t m) override { mapping = m, answered = true; }
    } reader;
    rig.endpoint.setListener(&reader);
    // ask clears answered, sends one request, delivers the hub's answers and reports whether one
    // arrived. Every read below goes through it.
    const auto ask = [&](auto request) {
        reader.answered = false;
        request(rig.endpoint);
        rig.deliver();
        return reader.answered;
    };
    // Every exit, including each failure, puts the rig's own listener back, so that later rig.call
    // and rig.one calls still see the answers.
    const auto restore = [&]() { rig.endpoint.setListener(&rig.listener); };

    // The selector is set before any read, so every getter below reads the chosen slot or, for
    // 255, the active preset.
    rig.call([&](Endpoint &e) { return e.setValue(44, selector); });
    // The heap's sizes come straight from the hub model's values 10 and 31, not from requests.
    // This matches the sizes editorPreset uses on a default hub.
    auto heap = std::make_unique<HeapPipes>(uint16_t(rig.hub.value(10).value()), uint16_t(rig.hub.value(31).value()));
    for (uint8_t port = 0; port < PIPE_LIST_COUNT; ++port) {
        if (!ask([&](Endpoint &e) { return e.getPipelineHead(port); }))
            return restore(), nullptr;
        heap->store().setPipelineHead(port, reader.head, false);
        // Sources of a port form a list linked through pipe_get_source_byte2. Each source also
        // heads a chain of pipes linked through next, so the walk runs on two levels.
        for (pipe_id_t source = reader.head; source != 0;) {
            if (!ask([&](Endpoint &e) { return e.getPipe(source); }))
                return restore(), nullptr;
            const pipe_t record = reader.pipe;
            // A record that is not a source ends the walk over sources, because nextSource becomes
            // 0. It is also left out of the heap.
            const pipe_id_t nextSource = record.isSource() ? pipe_get_source_byte2(&record) : 0;
            if (record.isSource()) {
                heap->store().setPipe(source, record);
                for (pipe_id_t next = pipe_get_next(&record); next != 0;) {
                    if (!ask([&](Endpoint &e) { return e.getPipe(next); }))
                        return restore(), nullptr;
                    heap->store().setPipe(next, reader.pipe);
                    // The next id is taken from reader.pipe before the following ask overwrites
                    // it.
                    next = pipe_get_next(&reader.pipe);
                }
            }
            source = nextSource;
        }
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        if (!ask([&](Endpoint &e) { return e.getKeyHead(key); }))
            return restore(), nullptr;
        heap->setKeyHeadRaw(key, reader.keyHead);
        // The walk stops at link 0 or at an index beyond the heap's capacity.
        for (uint16_t index = reader.keyHead; index != 0 && index <= heap->capacity();) {
            if (!ask([&](Endpoint &e) { return e.getMapping(index); }))
                return restore(), nullptr;
            // The wire word is turned back into a record and stored raw, as two words. The heap
            // therefore holds the hub's links exactly as read, rather than links rebuilt by an add
            // call.
            const mapping_t record = HubCom::mappingFromWire(reader.mapping);
            heap->setMappingRaw(index, mapping_word0(&record), mapping_word1(&record));
            index = mapping_get_link(&record);
        }
    }
    // The selector goes back to 255, so later requests address the active preset again.
    rig.call([&](Endpoint &e) { return e.setValue(44, 255); });
    restore();
    return heap;
}

// Both stores are walked with a's sizes: every pipe id including 0, every list head, and every
// mapping index from 0 below capacity.
void expectSameStores(HeapPipes &a, HeapPipes &b)
{
    for (unsigned id = 0; id < a.store().count(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(a.store().pipe(pipe_id_t(id)), b.store().pipe(pipe_id_t(id)));
    }
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        EXPECT_EQ(a.store().pipelineHead(list), b.store().pipelineHead(list));
    for (uint16_t i = 0; i < a.capacity(); ++i) {
        mapping_t x{}, y{};
        a.mapping(i, &x);
        b.mapping(i, &y);
        EXPECT_EQ(x, y) << "mapping " << i;
    }
}

TEST(SimHubPresets, UploadVerifiesAndReadsBackTheSamePreset)
{
    HubRig rig;
    // This test handshakes before the upload, while StoredSlotsLoadAndReadBack uploads without
    // one.
    rig.call([](Endpoint &e) { return e.handshake(); });
    auto preset = editorPreset();
    EXPECT_EQ(upload(rig, preset->store(), *preset), 0);
    // After the batch, value 9 equals the heap's count of used pipe slots and value 30 its count
    // of used mappings.
    EXPECT_EQ(rig.value(9), preset->store().usedSlotCount());
    EXPECT_EQ(rig.value(30), preset->usedCount());

    auto back = readBack(rig, 255);
    ASSERT_TRUE(back);
    expectSameStores(*preset, *back);
    MidiPipeline pipeline;
    // The read-back heap must also pass the pipeline's own check, which shows the copy can run as
    // well as compare equal.
    EXPECT_EQ(MidiPipeline::reset(pipeline, &back->store(), back.get()), MidiPipeline::Ok);
}

// Each case writes records and heads the verifier must reject. The expected code is what
// MidiPipeline::reset returns for an identical local model, so the hub's verdict is checked
// against the real verifier case by case.
TEST(SimHubPresets, LoopingPipesGiveTheVerifyCodeOfTheHubModel)
{
    struct Case
    {
        const char *name;
        std::map<pipe_id_t, pipe_t> pipes;
        std::map<uint8_t, pipe_id_t> heads;
    };
    pipe_t inputToTwo = makeInput(0);
    pipe_set_next(&inputToTwo, 2);
    pipe_t transposeToOne = makeTranspose(1);
    pipe_set_next(&transposeToOne, 2); // pipe 2 follows itself
    pipe_t sourceLoop = makeInput(0);
    // Byte 2 of each input is set so that source 1 names 3 and source 3 names 1, which gives the
    // two-source loop of the second case.
    sourceLoop.bytes[2] = 3;
    pipe_t sourceBack = makeInput(0);
    sourceBack.bytes[2] = 1;
    pipe_t outputWithNext = makeOutput(4);
    pipe_set_next(&outputWithNext, 1);
    pipe_t pointsOutside = makeInput(0);
    // Link 200 is beyond the 64 slots set below.
    pipe_set_next(&pointsOutside, 200);

    // The third case sets no head at all. The local check still rejects it, so the rejection does
    // not depend on the output being reachable from a port.
    const Case cases[] = {
        {"a chain that comes back to itself", {{1, inputToTwo}, {2, transposeToOne}}, {{0, 1}}},
        {"two inputs whose source links loop", {{1, sourceLoop}, {3, sourceBack}}, {{0, 1}}},
        {"an output with a next pipe", {{1, outputWithNext}}, {}},
        {"a head that is not a source", {{5, makeTranspose(3)}}, {{2, 5}}},
        {"a link beyond the hub's slots", {{1, pointsOutside}}, {{0, 1}}},
    };
    SimHubConfig config;
    config.pipeCount = 64; // so that pipe 200 lies outside
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HubRig rig(config);
        // The model has as many pipe slots as the hub, so a link to 200 is outside both of them.
        HeapPipes model(config.pipeCount, 16);
        // The batch is opened without clearing slot 0, so only the case's own records and heads
        // are written.
        rig.call([](Endpoint &e) { return e.setValue(12, 1); });
        for (const auto &[id, record] : c.pipes) {
            model.store().setPipe(id, record);
            // The structured bindings are copied into named captures because a C++17 lambda cannot
            // capture them directly.
            rig.call([&, id = id, record = record](Endpoint &e) { return e.setPipe(id, record); });
        }
        for (const auto &[port, id] : c.heads) {
            model.store().setPipelineHead(port, id, false);
            rig.call([&, port = port, id = id](Endpoint &e) { return e.setPipelineHead(port, id); });
        }
        EXPECT_EQ(rig.value(8), 0) << "the verdict waits for the end of the batch";
        rig.call([](Endpoint &e) { return e.setValue(12, 0); });
        MidiPipeline pipeline;
        // The code of the local check is the value the hub must report under key 8 once the batch
        // closes.
        const int expected = MidiPipeline::reset(pipeline, &model.store(), &model);
        EXPECT_NE(expected, MidiPipeline::Ok);
        EXPECT_EQ(rig.value(8), expected);
        // A rejected store runs nothing; clearing it is accepted again.
        rig.call([](Endpoint &e) { return e.clearStore(0); });
        EXPECT_EQ(rig.value(8), 0);
    }
}

TEST(SimHubPresets, StoredSlotsLoadAndReadBack)
{
    HubRig rig;
    auto preset = editorPreset();
    upload(rig, preset->store(), *preset);

    // Slot 3 is not readable until stored.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.queryValue(43, 3); }),
              "value # 43 0");
    // Command 0 with argument 3 stores the active preset into slot 3. After that, query 43 for
    // slot 3 reads 1, and the mask in value 48 gains bit 3, giving 8.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.command(0, 3); }), rig.ack());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.queryValue(43, 3); }),
              "value # 43 1");
    EXPECT_EQ(rig.value(47), 3);
    EXPECT_EQ(rig.value(48), 1 << 3);
    EXPECT_EQ(rig.value(27), 3);

    // Empty the active preset, then read slot 3 through the preset selector.
    rig.call([](Endpoint &e) { return e.clearStore(0); });
    rig.call([](Endpoint &e) { return e.clearStore(1); });
    // The read through selector 3 must give the uploaded preset even though the active one was
    // just emptied.
    auto stored = readBack(rig, 3);
    ASSERT_TRUE(stored);
    expectSameStores(*preset, *stored);
    // Value 9 reads 1 here, as it does on a fresh hub, so reading through the selector left the
    // cleared active preset as it was.
    EXPECT_EQ(rig.value(9), 1);

    // Loading slot 3 makes it active again; storing an empty preset clears its mask bit.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.command(1, 3); }), rig.ack());
    auto active = readBack(rig, 255);
    ASSERT_TRUE(active);
    expectSameStores(*preset, *active);
    rig.call([](Endpoint &e) { return e.clearStore(0); });
    rig.call([](Endpoint &e) { return e.clearStore(1); });
    // Storing the now empty active preset into slot 3 clears its bit, so the mask drops back to 0.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.command(0, 3); }), rig.ack());
    EXPECT_EQ(rig.value(48), 0);
}

// Reads an indexed item as the mirror does: chunks at growing offsets until `length` bytes.
SimBytes readIndexed(HubRig &rig, uint16_t key, size_t length)
{
    // Each answer's bytes are appended, and the next request asks at the offset already reached.
    // For example, an 8-byte name gives 8 bytes from offset 0; the request at offset 8 then adds
    // nothing and the loop stops.
    struct Reader : RecordingListener
    {
        SimBytes bytes;
        void onIndexedData(uint8_t, uint16_t, uint16_t, const uint8_t *data, uint8_t count) override
        {
            bytes.insert(bytes.end(), data, data + count);
        }
    } reader;
    rig.endpoint.setListener(&reader);
    while (reader.bytes.size() < length) {
        const size_t before = reader.bytes.size();
        rig.endpoint.getIndexedData(key, uint16_t(before));
        rig.deliver();
        // A request that adds no bytes, because the item ended or failed, ends the loop, so a
        // short item never makes it spin.
        if (reader.bytes.size() == before)
            break;
    }
    rig.endpoint.setListener(&rig.listener);
    return reader.bytes;
}

TEST(SimHubPresets, DescriptionPortNamesAndCommentsFollowTheSlot)
{
    HubRig rig;
    // The device information write: stored slot selected, length, 8-byte chunks padded with FF.
    const std::string description = "Thirteen byte"; // 13 bytes: one full chunk and 5 + 3 FF
    // Selector 0 picks stored slot 0. Value 38 brackets the write: 1 before the length and the
    // chunks, 0 after them.
    rig.call([](Endpoint &e) { return e.setValue(44, 0); });
    rig.call([](Endpoint &e) { return e.setValue(38, 1); });
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setValue(39, uint32_t(description.size())); }), rig.ack());
    const uint8_t *text = reinterpret_cast<const uint8_t *>(description.data());
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setIndexedData(40, 0, text, 8); }), rig.ack());
    // Bytes 8 to 12 hold the text's last five characters, and three FF bytes fill the second
    // 8-byte chunk.
    const uint8_t last[8] = {text[8], text[9], text[10], text[11], text[12], 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setIndexedData(40, 8, last, 8); }), rig.ack());
    rig.call([](Endpoint &e) { return e.setValue(38, 0); });
    EXPECT_EQ(rig.value(39), 13);
    // Of the 16 bytes written, the hub returns 13, the stored length, so the FF padding never
    // reaches the reader.
    const SimBytes read = readIndexed(rig, 40, 13);
    EXPECT_EQ(std::string(read.begin(), read.end()), description);
    rig.call([](Endpoint &e) { return e.setValue(44, 255); });
    // Slot 0 is the current preset, so the active preset got it too.
    EXPECT_EQ(rig.value(39), 13);

    // A preset port name of the active preset, and the default names.
    const std::string name = "Synth A";
    const auto *bytes = reinterpret_cast<const uint8_t *>(name.data());
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setIndexedData(52, 17, bytes, name.size()); }), rig.ack());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getIndexedData(52, 17); }),
              "indexed # 52 17 [53 79 6E 74 68 20 41]");
    // A 33-byte name is refused, and the read that follows shows key 53 entry 0 is still empty.
    const SimBytes tooLong(33, 'x');
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setIndexedData(53, 0, tooLong.data(), tooLong.size()); }),
              rig.statusLine(SIM_STATUS_BAD_ARGUMENT));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getIndexedData(53, 0); }),
              "indexed # 53 0 []");

    // Comments: the blob in 100-byte chunks, read back as the whole 1024-byte area.
    Annotations comments;
    // A 120-character comment makes the encoded blob longer than one 100-byte chunk, which the
    // assert below requires.
    comments[0x0100] = QString(120, QChar('c'));
    comments[0x0201] = QStringLiteral("second");
    const QByteArray blob = encodeAnnotations(comments, 1024);
    ASSERT_GT(blob.size(), 100);
    // Chunks go out at offsets 0, 100, 200 and so on, and the last one is cut to what remains of
    // the blob.
    for (int offset = 0; offset < blob.size(); offset += 100) {
        const int count = std::min(100, int(blob.size()) - offset);
        EXPECT_EQ(rig.one([&](Endpoint &e) {
                      return e.setIndexedData(56, uint16_t(offset),
                                              reinterpret_cast<const uint8_t *>(blob.constData()) + offset, size_t(count));
                  }),
                  rig.ack());
    }
    // The hub returns the whole 1024-byte area, not just the blob's length, and decodeAnnotations
    // must still yield the same comments and set ok.
    const SimBytes area = readIndexed(rig, 56, 1024);
    ASSERT_EQ(area.size(), 1024u);
    bool ok = false;
    EXPECT_EQ(decodeAnnotations(QByteArray(reinterpret_cast<const char *>(area.data()), int(area.size())), &ok), comments);
    EXPECT_TRUE(ok);

    // Storing copies the active preset's names and comments into the slot.
    rig.call([](Endpoint &e) { return e.command(0, 5); });
    rig.call([](Endpoint &e) { return e.setValue(44, 5); });
    EXPECT_EQ(readIndexed(rig, 56, 1024), area);
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getIndexedData(52, 17); }),
              "indexed # 52 17 [53 79 6E 74 68 20 41]");
}

// The microtuning write and read of the hub mirror.
void writeTuning(HubRig &rig, uint8_t slot, const std::vector<float> &values, const std::string &name)
{
    // Values go out as fixed point with 15 fraction bits; for example, 200.5 × 32768 gives
    // 6569984.
    const auto wire = [](float v) { return uint64_t(double(v) * 32768.0); };
    // Setting value 35 to a slot opens a write for it, and setting it back to 0xFFFFFFFF closes
    // the write.
    rig.call([&](Endpoint &e) { return e.setValue(35, slot); });
    const size_t n = values.size();
    // Entry 0 carries the count and the first value. Entry k then carries values 2k−1 and 2k, so
    // three values go out as (3, v0) and (v1, v2), and two as (2, v0) and (v1, 0).
    rig.call([&](Endpoint &e) { return e.setTuningEntry(0, n, n ? wire(values[0]) : 0); });
    for (size_t i = 1; i < n; i += 2)
        rig.call([&](Endpoint &e) { return e.setTuningEntry(uint8_t((i + 1) / 2), wire(values[i]), i + 1 < n ? wire(values[i + 1]) : 0); });
    if (!name.empty()) {
        SimBytes bytes(name.begin(), name.end());
        bytes.push_back(0);
        size_t offset = 0;
        // The name goes out with its zero byte, in 8-byte chunks. The loop sends full chunks while
        // more than 8 bytes remain, then one zero-padded chunk follows. "Seven b" with its zero is
        // 8 bytes and goes as a single chunk, while 40 letters plus the zero take five full chunks
        // and one at offset 40, 48 bytes in all.
        for (; bytes.size() - offset > 8; offset += 8)
            rig.call([&](Endpoint &e) { return e.setIndexedData(36, uint16_t(offset), bytes.data() + offset, 8); });
        uint8_t chunk[8] = {};
        std::copy(bytes.begin() + ptrdiff_t(offset), bytes.end(), chunk);
        rig.call([&](Endpoint &e) { return e.setIndexedData(36, uint16_t(offset), chunk, 8); });
    }
    rig.call([](Endpoint &e) { return e.setValue(35, 0xFFFFFFFF); });
}

std::vector<float> readTuningValues(HubRig &rig, uint8_t slot)
{
    struct Reader : RecordingListener
    {
        uint64_t first = 0, second = 0;
        void onTuningEntry(uint8_t, uint8_t, uint8_t, uint64_t f, uint64_t s) override { first = f, second = s; }
    } reader;
    rig.endpoint.setListener(&reader);
    std::vector<float> values;
    rig.endpoint.getTuningEntry(slot, 0);
    rig.deliver();
    // The first word of entry 0 is the count. For n = 3, k runs only over 1 and reads v1 and v2;
    // for n = 2, k = 1 reads v1 and the size check skips the second word; for n of 0 or 1, the
    // loop does not run.
    const uint32_t n = uint32_t(reader.first);
    if (n > 0)
        values.push_back(float(double(reader.second) / 32768.0));
    for (uint32_t k = 1; k < n / 2 + 1; ++k) {
        rig.endpoint.getTuningEntry(slot, uint8_t(k));
        rig.deliver();
        values.push_back(float(double(reader.first) / 32768.0));
        if (values.size() < n)
            values.push_back(float(double(reader.second) / 32768.0));
    }
    rig.endpoint.setListener(&rig.listener);
    return values;
}

TEST(SimHubPresets, MicrotuningsAreWrittenAndReadInEntries)
{
    struct Case
    {
        const char *name;
        std::vector<float> values;
        std::string text;
    };
    const Case cases[] = {
        {"three values", {100.0f, 200.5f, 300.0f}, "Seven b"},
        {"two values", {12.25f, 7.0f}, "Eight by"},
        {"none", {}, ""},
        {"a long name", {1.0f}, std::string(40, 'n')},
    };
    HubRig rig;
    // All cases share one hub, each writing its own slot from 0 to 3, so the second case's slot 1
    // can be read after the loop.
    uint8_t slot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTuning(rig, slot, c.values, c.text);
        EXPECT_EQ(readTuningValues(rig, slot), c.values);
        const SimBytes name = readIndexed(rig, 36, 512);
        // The name reads back up to its zero byte, through the slot's index range.
        SimBytes expectedName(c.text.begin(), c.text.end());
        if (!c.text.empty()) {
            expectedName.push_back(0);
            // The expected name is padded to whole chunks as written, so the 41 bytes of the long
            // name become 48.
            expectedName.resize((expectedName.size() + 7) / 8 * 8, 0);
        }
        // Offset 0 of key 36 falls in slot 0's range, so readIndexed sees slot 0's name in every
        // case, and only the first case can compare its own name there.
        if (slot == 0) {
            EXPECT_EQ(name, expectedName);
        }
        EXPECT_EQ(rig.hub.state().microtunings[slot].values.size(), c.values.size());
        ++slot;
    }
    // A slot of another index is read at slot x 8192.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getIndexedData(36, 1 * 8192); }),
              "indexed # 36 8192 [45 69 67 68 74 20 62 79]");
    // No write open: entries are refused.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setTuningEntry(0, 1, 1); }), rig.statusLine(SIM_STATUS_BAD_ARGUMENT));
    // More than 127 values are refused.
    rig.call([](Endpoint &e) { return e.setValue(35, 2); });
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setTuningEntry(0, 128, 0); }), rig.statusLine(SIM_STATUS_BAD_ARGUMENT));
}

} // namespace

} // namespace file_simhub_preset_test
