/*
 * Checks the verification that MidiPipeline runs over its store when it is constructed or reset,
 * with each layout fault mapped to a numeric code and a text. RawStore lets a test write slots and
 * list heads directly, including layouts that an editor would refuse, before a pipeline is built
 * over them. Later tests cover the global engine type table, pipeParam, the rig's fake environment
 * and the packet builders with their describe format.
 */
#include "pipecore/midipipeline.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midipipeline_test {

using namespace enginetest;

namespace {

// A store over plain arrays that tests fill byte by byte, so damaged layouts can be built.
struct RawStore
{
    // Slot 0 stays zeroed, because verification rejects a typed slot 0.
    pipe_t slots[16] = {};
    // There is one head per list. setStorage copies them, so heads written after bind take effect
    // only after another bind.
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    MidiPipes store;

    // A count below 16 shrinks the store, and 0 gives a store with no slots.
    void bind(uint16_t count = 16) { store.setStorage(slots, count, heads, nullptr); }
};

// Byte 2 of a source holds the id of the next member of its source list; next is the chain link,
// which the cases call byte 11.
pipe_t input(port_t port, pipe_id_t next = 0, pipe_id_t link = 0)
{
    pipe_t p;
    input_init(&p, port);
    pipe_set_next(&p, next);
    pipe_set_byte2(&p, link);
    return p;
}

pipe_t output(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

pipe_t transpose(int8_t semitones, pipe_id_t next = 0)
{
    pipe_t p;
    transpose_init(&p, semitones);
    pipe_set_next(&p, next);
    return p;
}

TEST(MidiPipelineVerify, ResultCodesAndTexts)
{
    struct Case
    {
        const char *name;
        std::function<void(RawStore &)> build;
        int code;
        const char *text;
    };
    // Codes seen here: 0 ok, 2 no slots, 3 an id or head past the store, 4 typed slot 0, 5 a bad
    // source list, 6 an Output with a next pipe, 7 a loop in a source list, 8 a loop in a chain, 9
    // routes forming a cycle.
    const Case cases[] = {
        {"a row from Input to Output", [](RawStore &s) {
             // The Input on port 0 chains 1 -> 2 -> 3 and heads list 0, a well-formed row.
             s.slots[1] = input(0, 2);
             s.slots[2] = transpose(12, 3);
             s.slots[3] = output(4);
             s.heads[0] = 1;
         }, 0, "ok"},
        {"store without slots", [](RawStore &s) { s.bind(0); }, 2, "pipeline storage too small"},
        {"typed slot 0", [](RawStore &s) { transpose_init(&s.slots[0], 1); }, 4, "null pipe layout is invalid"},
        {"next beyond the store", [](RawStore &s) { s.slots[5] = transpose(0, 16); }, 3, "pipe data is out of bounds"},
        {"source link beyond the store", [](RawStore &s) { s.slots[1] = input(0, 0, 200); }, 3,
         "pipe data is out of bounds"},
        {"transpose byte 2 is no link", [](RawStore &s) {
             s.slots[1] = transpose(0);
             // Byte 2 is read as a link only on sources, so 200 in a transpose passes.
             pipe_set_byte2(&s.slots[1], 200);
         }, 0, "ok"},
        {"list head beyond the store", [](RawStore &s) { s.heads[4] = 40; }, 3, "pipe data is out of bounds"},
        {"output with a next pipe", [](RawStore &s) {
             s.slots[1] = input(0, 2);
             s.slots[2] = output(4);
             // An Output must end its chain, so giving it a next pipe fails with code 6.
             pipe_set_next(&s.slots[2], 3);
             s.slots[3] = transpose(0);
             s.heads[0] = 1;
         }, 6, "output pipe is invalid"},
        {"head that is no source", [](RawStore &s) {
             s.slots[1] = transpose(0);
             s.heads[2] = 1;
         }, 5, "input pipe is invalid"},
        {"head on another port passes", [](RawStore &s) {
             // A head whose port differs from its list passes; the next case fails once a later
             // member differs.
             s.slots[1] = input(5);
             s.heads[3] = 1;
         }, 0, "ok"},
        {"second member on another port", [](RawStore &s) {
             s.slots[1] = input(3, 0, 2);
             s.slots[2] = input(5);
             s.heads[3] = 1;
         }, 5, "input pipe is invalid"},
        {"source list loops through byte 2", [](RawStore &s) {
             // Pipe 1 links to 2 and 2 links back to 1 through byte 2, so the source list never
             // ends.
             s.slots[1] = input(3, 0, 2);
             s.slots[2] = input(3, 0, 1);
             s.heads[3] = 1;
         }, 7, "pipeline loop detected"},
        {"source links to itself", [](RawStore &s) {
             s.slots[1] = input(3, 0, 1);
             s.heads[3] = 1;
         }, 7, "pipeline loop detected"},
        {"chain loops through byte 11", [](RawStore &s) {
             // The chain runs 1 -> 2 -> 3 -> 2 and loops between the two transposes.
             s.slots[1] = input(0, 2);
             s.slots[2] = transpose(1, 3);
             s.slots[3] = transpose(2, 2);
             s.heads[0] = 1;
         }, 8, "pipe loop detected"},
        {"second row's chain loops", [](RawStore &s) {
             // The head has no chain of its own. The loop sits in the second member's chain, where
             // pipe 3 names itself as next, and is still found.
             s.slots[1] = input(0, 0, 2);
             s.slots[2] = input(0, 3);
             s.slots[3] = transpose(2, 3);
             s.heads[0] = 1;
         }, 8, "pipe loop detected"},
        {"crossed virtual routes", [](RawStore &s) {
             // Port 8's row writes to 9 and port 9's row writes back to 8, which closes a route
             // cycle.
             s.slots[1] = input(8, 2);
             s.slots[2] = output(9);
             s.slots[3] = input(9, 4);
             s.slots[4] = output(8);
             s.heads[8] = 1;
             s.heads[9] = 3;
         }, 9, "cyclic routing detected"},
        {"crossed routes with one Output broken", [](RawStore &s) {
             s.slots[1] = input(8, 2);
             s.slots[2] = output(9);
             s.slots[3] = input(9, 4);
             s.slots[4] = output(8);
             // A broken Output forms no route, so the same layout passes.
             pipe_set_broken(&s.slots[4], 1);
             s.heads[8] = 1;
             s.heads[9] = 3;
         }, 0, "ok"},
        {"bus feeding itself", [](RawStore &s) {
             // A row whose Output targets its own Input's port is a cycle of length one.
             s.slots[1] = input(10, 2);
             s.slots[2] = transpose(0, 3);
             s.slots[3] = output(10);
             s.heads[10] = 1;
         }, 9, "cyclic routing detected"},
        {"physical ports never form routes", [](RawStore &s) {
             // Port 1 in and out is accepted, because physical ports do not feed back into rows.
             s.slots[1] = input(1, 2);
             s.slots[2] = output(1);
             s.heads[1] = 1;
         }, 0, "ok"},
        {"timed pipe heading the tick list", [](RawStore &s) {
             // A timed pipe may head the tick list without being a source.
             pipe_init(&s.slots[1], PIPE_TYPE_DELAY);
             s.heads[PIPE_TICK_LIST] = 1;
         }, 0, "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawStore s;
        // bind first, so that store.count() shows afterwards whether build shrank the store.
        s.bind();
        c.build(s);
        // Binding again copies the heads that build wrote. It is skipped when build bound 0 slots,
        // since a new bind would undo that.
        if (s.store.count() != 0)
            s.bind();
        // The constructor verifies at once, and verifyResult returns the stored code.
        MidiPipeline pipeline(&s.store, nullptr);
        EXPECT_EQ(pipeline.verifyResult(), c.code);
        EXPECT_STREQ(MidiPipeline::verifyResultText(pipeline.verifyResult()), c.text);
    }
}

TEST(MidiPipelineVerify, UnboundPipelineAndUnknownCodes)
{
    // A default pipeline has no store, so it reports Uninitialized (code 1), and verify returns
    // the same.
    MidiPipeline empty;
    EXPECT_EQ(empty.verifyResult(), MidiPipeline::Uninitialized);
    EXPECT_EQ(empty.verify(), 1);
    EXPECT_STREQ(MidiPipeline::verifyResultText(1), "uninitialized pipeline");
    // Codes outside the known set, whether above or below, share one generic text.
    EXPECT_STREQ(MidiPipeline::verifyResultText(12), "verification failed");
    EXPECT_STREQ(MidiPipeline::verifyResultText(-1), "verification failed");
    // An explicit null store is treated like no store.
    MidiPipeline none(nullptr, nullptr);
    EXPECT_EQ(none.verifyResult(), 1);
}

TEST(MidiPipelineVerify, LoopsInAFullStoreEndAndAreReported)
{
    // A 256-slot store whose every slot links on to the next one and the last back to the
    // first, through both links: the walks must end and report the loop.
    std::vector<pipe_t> slots(256);
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    for (int i = 1; i < 256; ++i) {
        // Each Input names i+1 as both next and link, and 255 points back to 1, so either walk
        // visits all 255 pipes before it returns to the start.
        slots[i] = input(0, pipe_id_t(i == 255 ? 1 : i + 1), pipe_id_t(i == 255 ? 1 : i + 1));
    }
    heads[0] = 1;
    MidiPipes store(slots.data(), 256, heads, nullptr);
    MidiPipeline pipeline(&store, nullptr);
    // The source list loop is reported first, as PipelineLoop.
    EXPECT_EQ(pipeline.verifyResult(), MidiPipeline::PipelineLoop);

    // With the links cleared, the source list ends at its head and only the chain loop remains,
    // which verify now reports as PipeLoop.
    for (int i = 1; i < 256; ++i)
        pipe_set_byte2(&slots[i], 0);
    EXPECT_EQ(pipeline.verify(), MidiPipeline::PipeLoop);
}

TEST(MidiPipelineVerify, ResetRebuildsInPlace)
{
    RawStore s;
    s.slots[1] = input(0, 2);
    s.slots[2] = output(0);
    s.heads[0] = 1;
    s.bind();
    RecordingTransport out;
    RecordingTap tap;
    midi_event_t storage[8];
    MidiPipeline pipeline;
    // reset verifies the store and rebinds an existing pipeline object in place, returning the
    // verification code.
    EXPECT_EQ(MidiPipeline::reset(pipeline, &s.store, nullptr), 0);
    pipeline.setOutputTransport(&out);
    pipeline.setTap(0, 2, &tap);
    pipeline.setQueueStorage(storage, 8);
    EXPECT_TRUE(pipeline.hasTap(2));

    // Typing slot 0 makes the next reset fail.
    transpose_init(&s.slots[0], 3);
    EXPECT_EQ(MidiPipeline::reset(pipeline, &s.store, nullptr), MidiPipeline::NullPipeInvalid);
    EXPECT_EQ(pipeline.verifyResult(), 4);
    // A failed reset also drops the transport, taps and queue storage set earlier, so the pipeline
    // keeps nothing from its previous binding.
    EXPECT_EQ(pipeline.outputTransport(), nullptr);
    EXPECT_FALSE(pipeline.hasTap(2));
    EXPECT_EQ(pipeline.queue().capacity(), 0u);
    // A null store gives code 1, the same as an unbound pipeline.
    EXPECT_EQ(MidiPipeline::reset(pipeline, nullptr, nullptr), 1);
}

TEST(MidiPipelineVerify, StoreBuiltByTheEditorVerifies)
{
    PipelineRig rig;
    // The first row routes bus 8 to bus 9 and verifies.
    const auto a = rig.addRow({input(8, 0), output(9)});
    ASSERT_NE(a[1], 0);
    EXPECT_EQ(rig.reset(), 0);
    // The second row routes 9 back to 8 and would close a cycle.
    const auto b = rig.addRow({input(9, 0), output(8)});
    ASSERT_NE(b[1], 0);
    // The editor stored the closing Output broken, so the store stays acceptable.
    EXPECT_TRUE(pipe_get_broken(&rig.pipe(b[1])));
    EXPECT_EQ(rig.reset(), 0);
}

TEST(PipeTypeTable, EveryTypeHasAnEngineObjectExceptTheLookupType)
{
    initPipeTypeTable();
    for (uint8_t type = 0; type < PIPE_TYPE_COUNT; ++type) {
        SCOPED_TRACE(int(type));
        // Only the note lookup type has no entry in the table.
        if (type == PIPE_TYPE_NOTE_TO_DEGREE)
            EXPECT_EQ(pipeTypeTable[type], nullptr);
        else
            EXPECT_NE(pipeTypeTable[type], nullptr);
    }
    pipe_t unknown = {};
    // Type 50 lies outside the table, so pipeImplementation falls back to the Empty type's object.
    pipe_set_type(&unknown, 50);
    EXPECT_EQ(pipeImplementation(&unknown), pipeTypeTable[PIPE_TYPE_EMPTY]);
}

TEST(PipeParam, ReadsThroughTheEngineOnACopy)
{
    initPipeTypeTable();
    pipe_t p = transpose(-5);
    pipe_set_bypass(&p, 1);
    // Parameter 0 reads the bypass flag set just above, and an unknown parameter index reads 0.
    EXPECT_EQ(pipeParam(p, 0), 1);
    EXPECT_EQ(pipeParam(p, 99), 0);
    pipe_t lookup = {};
    pipe_init(&lookup, PIPE_TYPE_NOTE_TO_DEGREE);
    lookup.bytes[8] = 3 << 4; // lookup mode 3 has no engine object
    pipe_set_bypass(&lookup, 1);
    // Mode 3 has no object, so the lookup reads 0 even though its bypass flag is set.
    EXPECT_EQ(pipeParam(lookup, 0), 0);
}

TEST(EngineRig, FakeEnvironment)
{
    FakeEnvironment env;
    env.setClock(65530);
    // The tick clock wraps at 16 bits: 65530 + 10 = 65540, which is 4 after wrapping.
    env.advanceClock(10);
    EXPECT_EQ(env.clock(), 4);
    env.setClockMs(7);
    env.advanceClockMs(3);
    // The millisecond clock is separate and simply adds: 7 + 3 = 10.
    EXPECT_EQ(env.clockMs(), 10);

    // Scripted values repeat in a cycle, so the third call returns 5 again, and calls() counts
    // every draw.
    env.random().script({5, 9});
    IMidiRandomSource *random = env.randomSource();
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->next(), 5u);
    EXPECT_EQ(random->next(), 9u);
    EXPECT_EQ(random->next(), 5u);
    EXPECT_EQ(env.random().calls(), 3);
    env.setRandomAvailable(false);
    EXPECT_EQ(env.randomSource(), nullptr);

    EXPECT_EQ(env.microtuning(2), nullptr);
    // Stored as a count byte followed by the floats, so the second value starts at offset 1 +
    // sizeof(float).
    env.setMicrotuning(2, {0.0f, 50.5f});
    const uint8_t *tuning = env.microtuning(2);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning[0], 2);
    float second = 0;
    std::memcpy(&second, tuning + 1 + sizeof(float), sizeof second);
    EXPECT_EQ(second, 50.5f);
    env.clearMicrotuning(2);
    EXPECT_EQ(env.microtuning(2), nullptr);

    // paramSelectTable exposes the words written through paramSelect() for ports in range. Index
    // 16 yields null, and turning the tables off hides them all.
    env.paramSelect().words[3][1] = 42;
    ASSERT_NE(env.paramSelectTable(3), nullptr);
    EXPECT_EQ(env.paramSelectTable(3)[1], 42u);
    EXPECT_EQ(env.paramSelectTable(16), nullptr);
    env.setParamSelectAvailable(false);
    EXPECT_EQ(env.paramSelectTable(3), nullptr);
}

TEST(EngineRig, PacketBuildersAndDescriptions)
{
    // Each description gives cable and code index in one byte, then status, then two data bytes:
    // noteOn on cable 2 gives 29, and noteOff on cable 9, channel 15 gives 98 8F.
    EXPECT_EQ(describe(noteOn(2, 0, 0x3C, 0x40)), "29 90 3C 40");
    EXPECT_EQ(describe(noteOff(9, 15, 1, 0)), "98 8F 01 00");
    EXPECT_EQ(describe(controlChange(4, 1, 7, 100)), "4B B1 07 64");
    EXPECT_EQ(describe(polyPressure(0, 2, 60, 3)), "0A A2 3C 03");
    // Realtime packets use code index F and pad both data bytes with zeros.
    EXPECT_EQ(describe(realtime(8, 0xF8)), "8F F8 00 00");
}

} // namespace

} // namespace file_midipipeline_test
