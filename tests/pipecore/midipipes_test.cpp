/*
 * Tests MidiPipes, the slot store that the pipeline reads, by binding it to plain vectors and
 * checking those vectors directly. The store copies list heads but writes slots and optional
 * per-slot state in place. It keeps a dirty bit per slot and tells an optional listener of each
 * change before writing it. Source lists are walked through byte 2 and chains through the next
 * link, with PipeCursor and forEachListMember. Several tests build damaged layouts to show that
 * walks and renumbering stop after a bounded number of steps.
 */
#include "pipecore/midipipes.h"

#include "pipecore/ipipe.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midipipes_test {

namespace {

// Fills the engine table once; a test may have put its own engine object in place already.
void ensureTypeTable()
{
    if (!pipeTypeTable[PIPE_TYPE_EMPTY])
        initPipeTypeTable();
}

pipe_t typed(uint8_t type)
{
    pipe_t p;
    pipe_init(&p, type);
    return p;
}

// row goes to byte 1, the row index that setPipelineOrder renumbers; link goes to byte 2, the next
// member of the source list; next is the chain link.
pipe_t inputOn(port_t port, uint8_t row, pipe_id_t link, pipe_id_t next = 0)
{
    pipe_t p;
    input_init(&p, port);
    pipe_set_byte1(&p, row);
    pipe_set_byte2(&p, link);
    pipe_set_next(&p, next);
    return p;
}

// Logs every call and checks that the store still holds the old state when told of a change.
class LoggingListener : public MidiPipes::IListener
{
public:
    // Holds the store by reference, so each callback can compare the store's current contents with
    // what it is told.
    explicit LoggingListener(const MidiPipes &store) : m_store(store) {}

    void pipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t newPipe) override
    {
        log.push_back("pipe " + std::to_string(id));
        // A slot that already differs from the old record was overwritten before the listener
        // heard of it.
        if (!(m_store.pipe(id) == oldPipe))
            ++writtenTooEarly;
        lastNew = newPipe;
    }
    void paramChanged(pipe_id_t id, int param, int value) override
    {
        log.push_back("param " + std::to_string(id) + " " + std::to_string(param) + " " + std::to_string(value));
    }
    void pipelineHeadChanged(uint8_t port, pipe_id_t id) override
    {
        log.push_back("head " + std::to_string(port) + " " + std::to_string(id));
        // A head already equal to a nonzero new id means the write came first; id 0 is excluded
        // because it cannot be told apart from an unset head.
        if (m_store.pipelineHead(port) == id && id != 0)
            ++writtenTooEarly;
    }
    void pipelineOrderChanged(pipe_id_t id, uint8_t index) override
    {
        log.push_back("order " + std::to_string(id) + " " + std::to_string(index));
        // The row index in byte 1 must still be the old one when the listener is told.
        if (pipe_get_sbyte1(&m_store.pipe(id)) == index)
            ++writtenTooEarly;
    }
    void cleared() override { log.push_back("cleared"); }
    void beginChanges() override
    {
        log.push_back("begin");
        // depth follows the nesting of begin and end, and maxDepth keeps its peak, so a test can
        // check that every begin reached the listener.
        ++depth;
        maxDepth = std::max(maxDepth, depth);
    }
    void endChanges() override
    {
        log.push_back("end");
        --depth;
    }

    std::vector<std::string> log;
    int writtenTooEarly = 0;
    int depth = 0;
    int maxDepth = 0;
    pipe_t lastNew = {};

private:
    const MidiPipes &m_store;
};

struct Store
{
    // withStates allocates one PipeState per slot. Without it the store gets no state array and
    // state() returns null.
    explicit Store(uint16_t count = 256, bool withStates = false)
        : slots(count), states(withStates ? count : 0),
          pipes(slots.data(), count, nullptr, withStates ? states.data() : nullptr)
    {
        ensureTypeTable();
    }

    std::vector<pipe_t> slots;
    std::vector<PipeState> states;
    // Declared after the vectors, so they are built before the store takes their data pointers.
    MidiPipes pipes;
};

TEST(MidiPipes, EmptyStoreAndUsedSlots)
{
    MidiPipes empty;
    EXPECT_EQ(empty.count(), 0);
    // Slot 0 counts as used even when the store has no slots.
    EXPECT_EQ(empty.usedSlotCount(), 1);
    EXPECT_FALSE(empty.isValidId(0));
    EXPECT_EQ(pipe_get_type(&empty.pipe(3)), 0) << "out-of-range ids read as the empty record";
    EXPECT_EQ(empty.slotRecord(0), nullptr);

    Store s;
    EXPECT_EQ(s.pipes.usedSlotCount(), 1);
    s.slots[4] = typed(PIPE_TYPE_TRANSPOSE);
    s.slots[255] = typed(PIPE_TYPE_OUTPUT);
    // Slots 4 and 255 plus slot 0 give 3; the empty slots between them are not counted.
    EXPECT_EQ(s.pipes.usedSlotCount(), 3);
    EXPECT_TRUE(s.pipes.isValidId(255));
    // Id 0 is not a valid pipe id in a full store either.
    EXPECT_FALSE(s.pipes.isValidId(0));

    Store tiny(8);
    // In an 8-slot store ids run from 0 to 7, so 8 is out of range.
    EXPECT_FALSE(tiny.pipes.isValidId(8));
    EXPECT_EQ(tiny.pipes.slotRecord(8), nullptr);
    // No state array was given, so state() returns null.
    EXPECT_EQ(tiny.pipes.state(1), nullptr);
}

TEST(MidiPipes, StorageHeadsAreCopied)
{
    std::vector<pipe_t> slots(16);
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    heads[3] = 2;
    heads[16] = 5;
    MidiPipes store(slots.data(), 16, heads, nullptr);
    // Changing the caller's array afterwards has no effect, because the store copied the heads.
    heads[3] = 9;
    EXPECT_EQ(store.pipelineHead(3), 2);
    EXPECT_EQ(store.pipelineHead(16), 5);
    // List 16 exists, while list 17 reads 0.
    EXPECT_EQ(store.pipelineHead(17), 0);

    store.markDirty(4);
    // Binding to no storage empties both the slots and the heads.
    store.setStorage(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.pipelineHead(3), 0);
    EXPECT_TRUE(store.isDirty(4)) << "re-pointing keeps the dirty bits";
}

TEST(MidiPipes, ListenerHearsEachChangeBeforeTheWrite)
{
    Store s;
    LoggingListener listener(s.pipes);
    s.pipes.setListener(&listener);

    // With true, head 3 is reported; head 4 is written without a report; list 17 is out of range
    // and is ignored without a report.
    s.pipes.setPipelineHead(3, 1, true);
    s.pipes.setPipelineHead(4, 2, false);
    s.pipes.setPipelineHead(17, 1, true);
    s.pipes.setPipe(1, inputOn(3, 0, 0));
    s.pipes.setPipe(44, typed(PIPE_TYPE_TRANSPOSE));
    // Shrinking the count to 40 puts slot 44 out of range, so the next setPipe neither writes nor
    // notifies.
    s.pipes.setCount(40);
    s.pipes.setPipe(44, typed(PIPE_TYPE_OUTPUT)); // now out of range: ignored, nobody told
    s.pipes.setCount(256);
    // The slot keeps the Transpose written before the shrink.
    EXPECT_EQ(pipe_get_type(&s.slots[44]), PIPE_TYPE_TRANSPOSE);

    const std::vector<std::string> expected = {"head 3 1", "pipe 1", "pipe 44"};
    EXPECT_EQ(listener.log, expected);
    EXPECT_EQ(listener.writtenTooEarly, 0);
    EXPECT_EQ(s.pipes.pipelineHead(3), 1);
    EXPECT_EQ(s.pipes.pipelineHead(4), 2);
    EXPECT_TRUE(s.pipes.isDirty(1));
    EXPECT_TRUE(s.pipes.isDirty(44));
    EXPECT_FALSE(s.pipes.isDirty(3)) << "a head change marks no slot";
}

TEST(MidiPipes, SetPipeResetsStateOnTypeChange)
{
    // zeroed means the whole state is cleared; lookupStale means byte 257 is cleared while the
    // rest stays.
    struct Case { const char *name; uint8_t oldType; pipe_t record; bool zeroed; bool lookupStale; };
    pipe_t lookup = typed(PIPE_TYPE_NOTE_TO_DEGREE);
    // bytes[8] carries the lookup mode in its high nibble, so 0x10 is mode 1.
    lookup.bytes[8] = 0x10;
    const Case cases[] = {
        {"same type keeps the state", PIPE_TYPE_TRANSPOSE, typed(PIPE_TYPE_TRANSPOSE), false, false},
        {"another type zeroes it", PIPE_TYPE_TRANSPOSE, typed(PIPE_TYPE_SUSTAIN), true, false},
        {"note lookup of the same type only goes stale", PIPE_TYPE_NOTE_TO_DEGREE, lookup, false, true},
        {"note lookup replacing another kind", PIPE_TYPE_SUSTAIN, lookup, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store s(16, true);
        s.slots[2] = typed(c.oldType);
        // Filling with 0xAB makes any byte that setPipe clears show up as 0.
        std::memset(s.states[2].bytes, 0xAB, sizeof s.states[2].bytes);
        s.pipes.setPipe(2, c.record);
        EXPECT_EQ(s.slots[2], c.record);
        // Bytes 0 and 279 survive unless the type changed. Byte 257 is also cleared whenever the
        // new record is a note lookup, even one of the same type.
        EXPECT_EQ(s.states[2].bytes[0], c.zeroed ? 0 : 0xAB);
        EXPECT_EQ(s.states[2].bytes[257], c.zeroed || c.lookupStale ? 0 : 0xAB);
        EXPECT_EQ(s.states[2].bytes[279], c.zeroed ? 0 : 0xAB);
        EXPECT_EQ(s.states[3].bytes[0], 0) << "other slots untouched";
    }
}

TEST(MidiPipes, SetParamGoesThroughTheEngine)
{
    Store s;
    LoggingListener listener(s.pipes);
    s.pipes.setListener(&listener);
    s.slots[5] = typed(PIPE_TYPE_TRANSPOSE);

    PipeContext ctx;
    ctx.pipes = &s.pipes;
    ctx.pipe = &s.slots[5];
    ctx.id = 5;
    // Parameter 0 is the bypass flag. The Transpose engine object sets it on the record ctx.pipe
    // points to, and the slot is marked dirty.
    s.pipes.setParam(ctx, 0, 1);
    EXPECT_TRUE(pipe_get_bypass(&s.slots[5]));
    EXPECT_TRUE(s.pipes.isDirty(5));

    // A copy in the context is changed instead of the slot.
    pipe_t copy = s.slots[5];
    ctx.pipe = &copy;
    s.pipes.setParam(ctx, 0, 0);
    EXPECT_FALSE(pipe_get_bypass(&copy));
    // The slot still holds bypass 1, so setParam did not write back into it.
    EXPECT_TRUE(pipe_get_bypass(&s.slots[5]));

    // Note lookup with mode 3 has no implementation: the listener is told, nothing changes.
    pipe_t lookup = typed(PIPE_TYPE_NOTE_TO_DEGREE);
    lookup.bytes[8] = 0x30;
    s.slots[6] = lookup;
    ctx.pipe = &s.slots[6];
    ctx.id = 6;
    s.pipes.setParam(ctx, 0, 1);
    EXPECT_EQ(s.slots[6], lookup);
    // No change was written, so slot 6 is not marked dirty.
    EXPECT_FALSE(s.pipes.isDirty(6));

    // The listener hears every setParam call, including the one that changed nothing.
    const std::vector<std::string> expected = {"param 5 0 1", "param 5 0 0", "param 6 0 1"};
    EXPECT_EQ(listener.log, expected);
}

TEST(MidiPipes, SetPipelineOrderRenumbersTheOtherRows)
{
    // rows gives the row index of pipes 1, 2 and so on; moved is the position in rows of the pipe
    // to move, to is its new row, and after holds the expected rows.
    struct Case { const char *name; std::vector<uint8_t> rows; size_t moved; uint8_t to; std::vector<uint8_t> after; };
    // Moving row 5 to 2 shifts rows 2 to 4 up by one, and moving row 2 to 5 shifts rows 3 to 5
    // down by one. Moving row 0 to free row 3 drops rows 5 and 6 to 4 and 5 while row 2 stays. An
    // earlier move shifts only the rows between the two indices, so 255 stays.
    const Case cases[] = {
        {"earlier onto a used row", {0, 1, 2, 3, 4, 5}, 5, 2, {0, 1, 3, 4, 5, 2}},
        {"later onto a used row", {0, 1, 2, 3, 4, 5}, 2, 5, {0, 1, 5, 2, 3, 4}},
        {"onto a free row closes the gap above it", {0, 2, 5, 6}, 0, 3, {3, 2, 4, 5}},
        {"onto a free row, nothing above", {0, 1, 2}, 2, 9, {0, 1, 9}},
        {"earlier move leaves rows outside the range", {1, 255, 3}, 2, 1, {2, 255, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store s(32);
        LoggingListener listener(s.pipes);
        s.pipes.setListener(&listener);
        // Rows spread over port 3 and the generator list.
        pipe_id_t headPort = 0;
        pipe_id_t headGen = 0;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            // Even positions become Inputs on port 3 and odd ones Clock pipes in list 16. Each new
            // member links to the previous head, so renumbering must treat both lists as one row
            // space.
            const pipe_id_t id = pipe_id_t(i + 1);
            if (i % 2 == 0) {
                s.slots[id] = inputOn(3, c.rows[i], headPort);
                headPort = id;
            } else {
                pipe_t clock = typed(PIPE_TYPE_CLOCK);
                pipe_set_byte1(&clock, c.rows[i]);
                pipe_set_byte2(&clock, headGen);
                s.slots[id] = clock;
                headGen = id;
            }
        }
        s.pipes.setPipelineHead(3, headPort, false);
        s.pipes.setPipelineHead(16, headGen, false);

        const pipe_id_t moved = pipe_id_t(c.moved + 1);
        // The move is one listener call; the other renumbered rows are not reported.
        s.pipes.setPipelineOrder(moved, c.to);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(pipe_get_sbyte1(&s.slots[i + 1]), c.after[i]) << "row of pipe " << i + 1;
        ASSERT_EQ(listener.log.size(), 1u);
        EXPECT_EQ(listener.log[0], "order " + std::to_string(moved) + " " + std::to_string(c.to));
        EXPECT_EQ(listener.writtenTooEarly, 0);
        EXPECT_TRUE(s.pipes.isDirty(moved));
    }
}

TEST(MidiPipes, SetPipelineOrderIgnoresNonSourcesAndUnchangedRows)
{
    Store s(16);
    LoggingListener listener(s.pipes);
    s.pipes.setListener(&listener);
    s.slots[1] = inputOn(0, 4, 0);
    s.pipes.setPipelineHead(0, 1, false);
    pipe_t transpose = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_byte1(&transpose, 7);
    s.slots[2] = transpose;

    s.pipes.setPipelineOrder(1, 4);  // unchanged
    s.pipes.setPipelineOrder(2, 1);  // not a source
    s.pipes.setPipelineOrder(0, 1);  // slot 0
    s.pipes.setPipelineOrder(16, 1); // out of range
    // None of the four calls reaches the listener or changes a row.
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(pipe_get_sbyte1(&s.slots[2]), 7);
    EXPECT_TRUE(s.pipes.isRowIndexUsed(4));
    EXPECT_FALSE(s.pipes.isRowIndexUsed(7)) << "only sources carry row indices";
}

TEST(MidiPipes, ClearAndBatchBrackets)
{
    Store s(16, true);
    LoggingListener listener(s.pipes);
    s.pipes.setListener(&listener);
    s.slots[1] = inputOn(2, 0, 0);
    s.pipes.setPipelineHead(2, 1, false);
    s.pipes.markDirty(1);
    std::memset(s.states[1].bytes, 7, sizeof s.states[1].bytes);

    // Both nested begins are forwarded to the listener.
    s.pipes.beginChanges();
    s.pipes.beginChanges();
    EXPECT_TRUE(s.pipes.inBatch());
    s.pipes.clear();
    s.pipes.endChanges();
    EXPECT_FALSE(s.pipes.inBatch()) << "the store does not count nesting";
    // The second end is still forwarded, so the listener's depth returns to 0.
    s.pipes.endChanges();

    const std::vector<std::string> expected = {"begin", "begin", "cleared", "end", "end"};
    EXPECT_EQ(listener.log, expected);
    EXPECT_EQ(listener.maxDepth, 2);
    EXPECT_EQ(listener.depth, 0);
    // clear zeroes the heads, every slot, the dirty bits and the state, and reports one cleared
    // event rather than one per slot.
    EXPECT_EQ(s.pipes.pipelineHead(2), 0);
    EXPECT_EQ(s.slots[1], pipe_t{});
    EXPECT_FALSE(s.pipes.isDirty(1));
    EXPECT_EQ(s.states[1].bytes[100], 0);
}

TEST(MidiPipes, CursorsWalkPipelinesSourcesAndChains)
{
    Store s(16);
    // Port 5: Input 3 -> Input 1. Input 1 chains 1 -> 4 -> 6.
    s.slots[1] = inputOn(5, 0, 0, 4);
    s.slots[3] = inputOn(5, 1, 1);
    s.slots[4] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&s.slots[4], 6);
    s.slots[6] = typed(PIPE_TYPE_OUTPUT);
    s.pipes.setPipelineHead(5, 3, false);
    // Port 7's head is not a source-list member.
    s.slots[8] = typed(PIPE_TYPE_TRANSPOSE);
    s.pipes.setPipelineHead(7, 8, false);

    int pipelines = 0;
    for (PipeCursor p = s.pipes.pipelinesBegin(); !(p == s.pipes.pipelinesEnd()); p.nextPipeline())
        ++pipelines;
    // The walk covers every list, 17 in all, whether or not a list has a head.
    EXPECT_EQ(pipelines, 17);

    PipeCursor list5 = s.pipes.pipelinesBegin();
    // Five steps from the first list reach list 5.
    for (int i = 0; i < 5; ++i)
        list5.nextPipeline();
    std::vector<int> sources;
    for (PipeCursor c = list5.sourcesBegin(); !(c == list5.sourcesEnd()); c.nextSource())
        sources.push_back(c.position());
    // The sources follow the byte 2 links from the head: 3, then 1.
    EXPECT_EQ(sources, (std::vector<int>{3, 1}));

    std::vector<int> chain;
    // The chain walk follows next links from pipe 1 until the cursor is no longer valid.
    for (PipeCursor c = *s.pipes.cursor(1); s.pipes.isValid(c); c.nextInChain())
        chain.push_back(c.position());
    EXPECT_EQ(chain, (std::vector<int>{1, 4, 6}));
    PipeCursor end = s.pipes.cursor(6);
    end.nextInChain();
    end.nextInChain();
    EXPECT_EQ(end.position(), 0) << "stays at the end";

    PipeCursor list7 = s.pipes.cursor(7);
    // List 7's head is a Transpose, so the source walk is empty from the start.
    EXPECT_TRUE(list7.sourcesBegin() == list7.sourcesEnd());
}

TEST(MidiPipes, DamagedListsAndChainsEndTheWalks)
{
    // Port 0: 1 -> 2 -> 1 (source loop); chain 1 -> 3 -> 1 (byte-11 loop); port 1's head and
    // port 2's second member are out of range for a 6-slot store.
    Store s(6);
    s.slots[1] = inputOn(0, 0, 2, 3);
    s.slots[2] = inputOn(0, 1, 1);
    s.slots[3] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&s.slots[3], 1);
    s.slots[4] = inputOn(2, 2, 200);
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    heads[0] = 1;
    heads[1] = 250;
    heads[2] = 4;
    s.pipes.setStorage(s.slots.data(), 6, heads, nullptr);

    // Row indices can still be looked up over the looping list.
    EXPECT_TRUE(s.pipes.isRowIndexUsed(2));
    EXPECT_FALSE(s.pipes.isRowIndexUsed(9));
    // Moving pipe 2 from row 1 to row 0 swaps it with pipe 1, and the loop does not stop the
    // renumbering.
    s.pipes.setPipelineOrder(2, 0);
    EXPECT_EQ(pipe_get_sbyte1(&s.slots[2]), 0);
    EXPECT_EQ(pipe_get_sbyte1(&s.slots[1]), 1);

    int visited = 0;
    // The callback would allow 100 visits, so the limit of 6 comes from the store's own bound.
    s.pipes.forEachListMember(0, [&](pipe_id_t, const pipe_t &) { return ++visited < 100; });
    EXPECT_LE(visited, 6);
    visited = 0;
    // List 1's head, 250, lies past the 6 slots, so nothing is visited.
    s.pipes.forEachListMember(1, [&](pipe_id_t, const pipe_t &) { return ++visited < 100; });
    EXPECT_EQ(visited, 0);

    int steps = 0;
    PipeCursor list0 = s.pipes.pipelinesBegin();
    // steps < 100 only keeps a failing test from hanging; the walk itself must stop within the
    // slot count.
    for (PipeCursor c = list0.sourcesBegin(); !(c == list0.sourcesEnd()) && steps < 100; c.nextSource())
        ++steps;
    EXPECT_LE(steps, 6);
    steps = 0;
    // The chain 1 -> 3 -> 1 must also stop within the slot count.
    for (PipeCursor c = s.pipes.cursor(1); s.pipes.isValid(c) && steps < 100; c.nextInChain())
        ++steps;
    EXPECT_LE(steps, 6);
    PipeCursor list2 = s.pipes.cursor(2);
    PipeCursor c2 = list2.sourcesBegin();
    // List 2 starts at pipe 4, whose link 200 lies past the store.
    EXPECT_EQ(c2.position(), 4);
    c2.nextSource();
    EXPECT_EQ(c2.position(), 0) << "a link past the slots ends the list";
}

} // namespace

} // namespace file_midipipes_test
