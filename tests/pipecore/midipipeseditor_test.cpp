/*
 * Tests MidiPipesEditor working on a MidiPipes store whose records live in a vector of pipe_t
 * slots, along with the routing matrix helpers it uses for loop checks. Each test builds a
 * Fixture, drives the editor through addPipe, insertPipe, removePipe, removeSource, setPipe,
 * setPort and applyParam, then checks raw slots, list order walked through forEachListMember, list
 * heads, counts and listener logs. LoggingListener also counts notifications that arrive after the
 * store was already written. PortKinds swaps the engine entries for Input and Output for one test
 * so that parameter 1 rewrites the port. DamagedStore loads inconsistent links to check that
 * queries and edits on it finish and keep the used count in step with the store.
 */
#include "pipecore/midipipeseditor.h"

#include "pipecore/ipipe.h"
#include "pipecore/midipipeline.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midipipeseditor_test {

namespace {

// Fills the engine table once; a test may have put its own engine object in place already.
void ensureTypeTable()
{
    // The table is only filled when the Empty entry is still null, so a Fixture built after a
    // PortKinds keeps that object's Input and Output entries instead of having them reset.
    if (!pipeTypeTable[PIPE_TYPE_EMPTY])
        initPipeTypeTable();
}

// Ports 8 and up are buses; the tests index routing() by port minus 8, so VA, VB and VC are rows
// 0, 1 and 2 and bits 0x01, 0x02 and 0x04 of a row.
constexpr port_t VA = 8, VB = 9, VC = 10;

// Each helper starts from an uninitialised record and lets the library's init call fill it; typed
// gives a record of any type, input and output also set the port.
pipe_t typed(uint8_t type)
{
    pipe_t p;
    pipe_init(&p, type);
    return p;
}

pipe_t input(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

pipe_t output(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

// Logs listener calls and counts those that arrive after the store already changed.
class LoggingListener : public MidiPipes::IListener
{
public:
    explicit LoggingListener(const MidiPipes &store) : m_store(store) {}

    // oldPipe must still be what the store holds when this runs; a mismatch means the slot was
    // written before the listener was told.
    void pipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t) override
    {
        log.push_back("pipe " + std::to_string(id));
        if (!(m_store.pipe(id) == oldPipe))
            ++writtenTooEarly;
    }
    void paramChanged(pipe_id_t id, int param, int value) override
    {
        log.push_back("param " + std::to_string(id) + " " + std::to_string(param) + " " + std::to_string(value));
    }
    void pipelineHeadChanged(uint8_t port, pipe_id_t id) override
    {
        log.push_back("head " + std::to_string(port) + " " + std::to_string(id));
        // The head must still be the old one here; seeing the new id already in place counts as an
        // early write.
        if (m_store.pipelineHead(port) == id)
            ++writtenTooEarly;
    }
    void pipelineOrderChanged(pipe_id_t id, uint8_t index) override
    {
        log.push_back("order " + std::to_string(id) + " " + std::to_string(index));
    }
    void cleared() override { log.push_back("cleared"); }
    // depth goes up on begin and down on end, so a balanced batch of changes leaves it at 0.
    void beginChanges() override
    {
        log.push_back("begin");
        ++depth;
    }
    void endChanges() override
    {
        log.push_back("end");
        --depth;
    }

    std::vector<std::string> log;
    int writtenTooEarly = 0;
    int depth = 0;

private:
    // Held by reference: each test declares its Fixture before the listener, so the store outlives
    // it.
    const MidiPipes &m_store;
};

// Input and Output engine stand-in: parameter 1 is the port.
class PortPipe : public midilib::BasePipe
{
public:
    // Only parameter 1 goes to io_set_port on the record in the context; every other parameter
    // keeps the base behaviour.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param == 1)
            io_set_port(ctx.pipe, port_t(value));
        else
            BasePipe::setParam(ctx, param, value);
    }
};

class PortKinds
{
public:
    // The table is filled first so that the saved entries are the real ones, which the destructor
    // puts back; until then both types point at m_pipe inside this object.
    PortKinds()
    {
        ensureTypeTable();
        m_saved[0] = pipeTypeTable[PIPE_TYPE_INPUT];
        m_saved[1] = pipeTypeTable[PIPE_TYPE_OUTPUT];
        pipeTypeTable[PIPE_TYPE_INPUT] = &m_pipe;
        pipeTypeTable[PIPE_TYPE_OUTPUT] = &m_pipe;
    }
    ~PortKinds()
    {
        pipeTypeTable[PIPE_TYPE_INPUT] = m_saved[0];
        pipeTypeTable[PIPE_TYPE_OUTPUT] = m_saved[1];
    }

private:
    PortPipe m_pipe;
    const midilib::IPipe *m_saved[2];
};

struct Fixture
{
    // Members are built in declaration order, so slots exists before pipes takes its data pointer;
    // the editor is assigned afterwards because it needs the finished store.
    explicit Fixture(uint16_t count = 256) : slots(count), pipes(slots.data(), count, nullptr, nullptr)
    {
        ensureTypeTable();
        editor = MidiPipesEditor(&pipes);
    }

    // Reads the slot straight from the vector, bypassing the store's accessors.
    const pipe_t &at(pipe_id_t id) const { return slots[id]; }
    // The callback returns true for every member so the walk covers the whole list; ids come out
    // in list order starting at the head.
    std::vector<int> list(uint8_t l) const
    {
        std::vector<int> ids;
        pipes.forEachListMember(l, [&](pipe_id_t id, const pipe_t &) {
            ids.push_back(id);
            return true;
        });
        return ids;
    }

    std::vector<pipe_t> slots;
    MidiPipes pipes;
    MidiPipesEditor editor;
};

TEST(RoutingMatrix, RoutesAndCycles)
{
    // Each case lists routes as input and output port pairs and whether the resulting matrix is
    // expected to stay free of loops.
    struct Case { const char *name; std::vector<std::pair<int, int>> routes; bool acyclic; };
    const Case cases[] = {
        {"empty", {}, true},
        {"a bus feeding itself", {{VA, VA}}, false},
        {"chain", {{VA, VB}, {VB, VC}}, true},
        {"two-bus loop", {{VA, VB}, {VB, VA}}, false},
        {"three-bus loop", {{VA, VB}, {VB, VC}, {VC, VA}}, false},
        {"physical ports are never recorded", {{3, VA}, {VA, 3}, {3, 3}}, true},
        {"highest bus", {{15, 8}, {8, 15}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        routing_matrix_t m = {};
        for (const auto &[in, out] : c.routes)
            routing_add_route(m, port_t(in), port_t(out));
        EXPECT_EQ(routing_is_acyclic(m), c.acyclic);
    }
    // Worked example: VA to VC sets row VC - 8 = 2, bit VA - 8 = 0, giving 0x01.
    routing_matrix_t m = {};
    routing_add_route(m, VA, VC);
    EXPECT_EQ(m[2], 0x01);
}

TEST(MidiPipesEditor, AddingInputsStartsRowsAtTheListHead)
{
    Fixture f;
    LoggingListener listener(f.pipes);
    f.pipes.setListener(&listener);

    // The first Input takes slot 1, gets row index 0 in its first signed byte and becomes head of
    // list 3; the head notice comes before the pipe notice.
    EXPECT_EQ(f.editor.addPipe(0, input(3)), 1);
    EXPECT_EQ(pipe_get_sbyte1(&f.at(1)), 0);
    EXPECT_EQ(f.pipes.pipelineHead(3), 1);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"head 3 1", "pipe 1"}));

    // A second Input on the same port goes in front: slot 2 becomes head, takes row 1 and links to
    // slot 1 through its second signed byte.
    EXPECT_EQ(f.editor.addPipe(0, input(3)), 2);
    EXPECT_EQ(pipe_get_sbyte1(&f.at(2)), 1);
    EXPECT_EQ(f.pipes.pipelineHead(3), 2);
    EXPECT_EQ(pipe_get_sbyte2(&f.at(2)), 1);
    EXPECT_EQ(f.list(3), (std::vector<int>{2, 1}));
    // Slot 0 counts as used: two pipes give 3 used and 256 - 3 = 253 free.
    EXPECT_EQ(f.editor.usedCount(), 3);
    EXPECT_EQ(f.editor.freeCount(), 253);
    EXPECT_EQ(listener.writtenTooEarly, 0);

    // Behind another source of the same list.
    EXPECT_EQ(f.editor.addPipe(2, input(3)), 3);
    EXPECT_EQ(f.list(3), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(pipe_get_sbyte1(&f.at(3)), 2);
    // Behind a source of another list, or as a chain pipe without a position: refused.
    EXPECT_EQ(f.editor.addPipe(2, input(4)), 0);
    EXPECT_EQ(f.editor.addPipe(0, typed(PIPE_TYPE_TRANSPOSE)), 0);
    EXPECT_EQ(f.editor.addPipe(256 - 1, typed(PIPE_TYPE_TRANSPOSE)), 0) << "behind an empty slot";
    EXPECT_EQ(f.at(0), pipe_t{});
}

TEST(MidiPipesEditor, ChainPipesGoBehindTheirPosition)
{
    Fixture f;
    // The Transpose added behind the Input lands in front of the Output already there, giving in
    // -> tr -> out.
    const pipe_id_t in = f.editor.addPipe(0, input(3));
    const pipe_id_t out = f.editor.addPipe(in, output(1));
    const pipe_id_t tr = f.editor.addPipe(in, typed(PIPE_TYPE_TRANSPOSE));
    EXPECT_EQ(pipe_get_next(&f.at(in)), tr);
    EXPECT_EQ(pipe_get_next(&f.at(tr)), out);
    EXPECT_EQ(pipe_get_next(&f.at(out)), 0);
    // previousPipe walks back one link; the source at the front of a chain has no predecessor and
    // gives 0.
    EXPECT_EQ(f.editor.previousPipe(out, 255), tr);
    EXPECT_EQ(f.editor.previousPipe(tr, 255), in);
    EXPECT_EQ(f.editor.previousPipe(in, 255), 0);

    // insertPipe hands back the new id together with an editor pointer, here the same editor, and
    // places the record right behind tr.
    auto [id, editor] = f.editor.insertPipe(tr, typed(PIPE_TYPE_VELOCITY_AMP));
    EXPECT_EQ(editor, &f.editor);
    EXPECT_EQ(pipe_get_next(&f.at(tr)), id);
    EXPECT_EQ(pipe_get_next(&f.at(id)), out);
}

TEST(MidiPipesEditor, AnOutputGoesOnlyWhereTheChainEnds)
{
    Fixture f;
    const pipe_id_t in = f.editor.addPipe(0, input(3));
    const pipe_id_t tr = f.editor.addPipe(in, typed(PIPE_TYPE_TRANSPOSE));
    // The count is saved so the refused addition can be shown to take no slot.
    const uint16_t used = f.editor.usedCount();
    // In front of the Transpose it would hide that pipe from the routing check.
    EXPECT_EQ(f.editor.addPipe(in, output(1)), 0);
    EXPECT_EQ(f.editor.usedCount(), used);
    EXPECT_EQ(pipe_get_next(&f.at(in)), tr);
    const pipe_id_t out = f.editor.addPipe(tr, output(1));
    EXPECT_NE(out, 0);
    EXPECT_EQ(pipe_get_next(&f.at(out)), 0);
    // The store that remains after the refusal has to pass a pipeline reset.
    MidiPipeline pipeline;
    EXPECT_EQ(MidiPipeline::reset(pipeline, &f.pipes, nullptr), MidiPipeline::Ok);
}

TEST(MidiPipesEditor, GeneratorsFollowTheirPosition)
{
    Fixture f;
    // A Clock added with no position starts a row of its own, is a source and heads list 16.
    const pipe_id_t clockRow = f.editor.addPipe(0, typed(PIPE_TYPE_CLOCK));
    EXPECT_TRUE(f.at(clockRow).isSource());
    EXPECT_EQ(f.pipes.pipelineHead(16), clockRow);

    const pipe_id_t in = f.editor.addPipe(0, input(2));
    pipe_t lfo = typed(PIPE_TYPE_LFO_SOURCE);
    // An LFO source record placed inside a chain is stored with the LFO modifier type instead.
    const pipe_id_t lfoInChain = f.editor.addPipe(in, lfo);
    EXPECT_EQ(pipe_get_type(&f.at(lfoInChain)), PIPE_TYPE_LFO_MODIFIER);
    pipe_t clock = typed(PIPE_TYPE_CLOCK);
    // The Clock placed inside the chain keeps its type but has bit8_1 set and is no longer a
    // source.
    const pipe_id_t clockInChain = f.editor.addPipe(lfoInChain, clock);
    EXPECT_TRUE(pipe_get_bit8_1(&f.at(clockInChain))) << "a generator inside a chain is a modifier";
    EXPECT_FALSE(f.at(clockInChain).isSource());

    // The tick list: the clock row first, then the timed chain pipes in the order they came.
    EXPECT_EQ(f.list(16), (std::vector<int>{clockRow, lfoInChain, clockInChain}));

    // A CC record with bit8_4 set, added as a row, is kept as a source, goes to the front of the
    // tick list and takes row 2 after the Clock row 0 and Input row 1.
    pipe_t modifier = typed(PIPE_TYPE_CC);
    pipe_set_bit8_4(&modifier, 1);
    const pipe_id_t ccRow = f.editor.addPipe(0, modifier);
    EXPECT_TRUE(f.at(ccRow).isSource()) << "a generator added as a row is a generator";
    EXPECT_EQ(f.list(16).front(), ccRow);
    EXPECT_EQ(pipe_get_sbyte1(&f.at(ccRow)), 2);
}

TEST(MidiPipesEditor, TimedPipesJoinAndLeaveTheTickList)
{
    Fixture f;
    // Three timed pipes in one chain join list 16 in the order they were added.
    const pipe_id_t in = f.editor.addPipe(0, input(0));
    const pipe_id_t d1 = f.editor.addPipe(in, typed(PIPE_TYPE_DELAY));
    const pipe_id_t d2 = f.editor.addPipe(d1, typed(PIPE_TYPE_DELAY));
    const pipe_id_t d3 = f.editor.addPipe(d2, typed(PIPE_TYPE_NOTE_LENGTH));
    EXPECT_EQ(f.list(16), (std::vector<int>{d1, d2, d3}));

    LoggingListener listener(f.pipes);
    f.pipes.setListener(&listener);
    // removePipe takes the predecessor first; removing d2 behind d1 relinks d1 to d3 and drops d2
    // from the tick list.
    EXPECT_TRUE(f.editor.removePipe(d1, d2));
    EXPECT_EQ(f.list(16), (std::vector<int>{d1, d3}));
    EXPECT_EQ(pipe_get_next(&f.at(d1)), d3);
    // Removing the tick list's head hands the head on to d3 and clears d1's slot; 3 used is slot
    // 0, the Input and d3.
    EXPECT_TRUE(f.editor.removePipe(in, d1));
    EXPECT_EQ(f.list(16), (std::vector<int>{d3}));
    EXPECT_EQ(f.pipes.pipelineHead(16), d3);
    EXPECT_EQ(pipe_get_next(&f.at(in)), d3);
    EXPECT_EQ(f.at(d1), pipe_t{});
    EXPECT_EQ(f.editor.usedCount(), 3);
    EXPECT_EQ(listener.writtenTooEarly, 0);
}

TEST(MidiPipesEditor, RemovingARowRemovesItsChain)
{
    Fixture f;
    // Three Inputs on port 1 take rows 0, 1 and 2; the middle one gets a three-pipe chain.
    const pipe_id_t other = f.editor.addPipe(0, input(1));
    const pipe_id_t row = f.editor.addPipe(0, input(1));
    const pipe_id_t third = f.editor.addPipe(0, input(1));
    pipe_id_t last = row;
    for (uint8_t type : {PIPE_TYPE_TRANSPOSE, PIPE_TYPE_DELAY, PIPE_TYPE_OUTPUT})
        last = f.editor.addPipe(last, typed(type));
    const uint16_t usedBefore = f.editor.usedCount();

    // removeSource drops the row and its whole chain, 1 + 3 = 4 slots, and the Delay leaves the
    // tick list with it.
    f.editor.removeSource(row);
    EXPECT_EQ(f.editor.usedCount(), usedBefore - 4);
    EXPECT_EQ(f.pipes.usedSlotCount(), f.editor.usedCount());
    EXPECT_EQ(f.list(1), (std::vector<int>{third, other}));
    EXPECT_TRUE(f.list(16).empty()) << "the delay left the tick list";
    EXPECT_EQ(pipe_get_sbyte1(&f.at(other)), 0);
    EXPECT_EQ(pipe_get_sbyte1(&f.at(third)), 2) << "rows are not renumbered";

    // With rows 0 and 2 left, the lowest free row is 1.
    uint8_t row2 = 0;
    ASSERT_TRUE(f.editor.freeRowIndex(&row2));
    EXPECT_EQ(row2, 1);

    // removePipe on a source takes the whole row.
    EXPECT_TRUE(f.editor.removePipe(0, third));
    EXPECT_EQ(f.list(1), (std::vector<int>{other}));
}

TEST(MidiPipesEditor, FreeRowIndexIsTheLowestUnused)
{
    Fixture f;
    // Inputs on ports 0 to 3 take slots 1 to 4 and rows 0 to 3, so slot 3 holds row 2.
    for (int i = 0; i < 4; ++i)
        f.editor.addPipe(0, input(port_t(i)));
    f.editor.removeSource(3); // row 2
    uint8_t row = 0;
    ASSERT_TRUE(f.editor.freeRowIndex(&row));
    EXPECT_EQ(row, 2);

    // Rows need not be dense: the gap below the highest row is found first.
    Fixture gaps(16);
    // Two rows, 0 and 1; moving the first to 7 leaves rows 1 and 7, so 0 is the lowest unused.
    const pipe_id_t a = gaps.editor.addPipe(0, input(0));
    gaps.editor.addPipe(0, input(0));
    gaps.pipes.setPipelineOrder(a, 7);
    ASSERT_TRUE(gaps.editor.freeRowIndex(&row));
    EXPECT_EQ(row, 0);
}

TEST(MidiPipesEditor, RemovePipeRefusesWithoutAPredecessor)
{
    // Each case names a predecessor and id pair that removePipe must refuse; 40 and 244 lie past
    // the 32-slot store.
    struct Case { const char *name; int predecessor; int id; };
    const Case cases[] = {
        {"no predecessor", 0, 2},
        {"predecessor that does not lead to it", 3, 2},
        {"predecessor beyond the store", 244, 2},
        {"itself", 2, 2},
        {"slot 0", 1, 0},
        {"id beyond the store", 1, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(32);
        const pipe_id_t in = f.editor.addPipe(0, input(0));
        const pipe_id_t tr = f.editor.addPipe(in, typed(PIPE_TYPE_TRANSPOSE));
        f.editor.addPipe(tr, output(1));
        // The whole slot vector is copied so a refusal can be shown to write nothing; 4 used is
        // slot 0 plus three pipes.
        const std::vector<pipe_t> before = f.slots;
        EXPECT_FALSE(f.editor.removePipe(pipe_id_t(c.predecessor), pipe_id_t(c.id)));
        EXPECT_EQ(f.slots, before);
        EXPECT_EQ(f.editor.usedCount(), 4);
    }
}

TEST(MidiPipesEditor, VirtualLoopIsStoredBrokenUntilItOpens)
{
    Fixture f;
    // An Input on VA feeding an Output on VA would route the bus to itself, so that Output is
    // stored with the broken bit.
    const pipe_id_t in = f.editor.addPipe(0, input(VA));
    const pipe_id_t out = f.editor.addPipe(in, output(VA));
    EXPECT_TRUE(pipe_get_broken(&f.at(out))) << "a bus feeding itself";

    // Storing it again on VB clears the bit and records VA feeding VB: row 1, bit 0x01.
    f.editor.setPipe(out, output(VB));
    EXPECT_FALSE(pipe_get_broken(&f.at(out)));
    EXPECT_EQ(f.editor.routing()[1], 0x01);

    // A second row closing the loop through two buses.
    const pipe_id_t in2 = f.editor.addPipe(0, input(VB));
    const pipe_id_t out2 = f.editor.addPipe(in2, output(VA));
    EXPECT_TRUE(pipe_get_broken(&f.at(out2)));
    EXPECT_FALSE(pipe_get_broken(&f.at(out)));

    // Open the loop: move the first row's Output to VC; the broken Output clears when stored again.
    f.editor.setPipe(out, output(VC));
    EXPECT_FALSE(pipe_get_broken(&f.at(out)));
    EXPECT_TRUE(pipe_get_broken(&f.at(out2)));
    f.editor.setPipe(out2, f.at(out2));
    EXPECT_FALSE(pipe_get_broken(&f.at(out2)));

    // An Input moving onto a bus that closes a loop is the one stored broken.
    EXPECT_FALSE(pipe_get_broken(&f.at(in)));
    // Moving in2 to VC gives VC -> VA through out2, while out already gives VA -> VC, so the moved
    // Input is marked broken, yet it still becomes head of list VC.
    pipe_t moved = f.at(in2);
    io_set_port(&moved, VC);
    f.editor.setPipe(in2, moved);
    EXPECT_TRUE(pipe_get_broken(&f.at(in2))) << "VC -> VA -> VC";
    EXPECT_EQ(f.pipes.pipelineHead(VC), in2);
    EXPECT_TRUE(f.editor.updateRouting()) << "broken pipes carry no route";

    // Removing an Output rebuilds the routing.
    EXPECT_TRUE(f.editor.removePipe(in, out));
    EXPECT_EQ(f.editor.routing()[VC - 8], 0);
}

TEST(MidiPipesEditor, RowsWhoseChainsRunTogetherEachGetTheirRoute)
{
    // A store from outside may lead several rows into one chain; each row's route counts, and a
    // chain that loops gives none, however the rows reach it.
    Fixture f(16);
    // Byte 1 holds the row index and byte 2 links to the next source of the list, so list VA is
    // slot 1 then slot 2; slots 1 and 3 both enter the chain at 4, slot 2 at 5, and 4 -> 5 -> 6
    // ends at an Output on VC.
    f.slots[1] = input(VA);
    pipe_set_byte2(&f.slots[1], 2);
    pipe_set_next(&f.slots[1], 4);
    f.slots[2] = input(VA);
    pipe_set_byte1(&f.slots[2], 1);
    pipe_set_next(&f.slots[2], 5);
    f.slots[3] = input(VB);
    pipe_set_byte1(&f.slots[3], 2);
    pipe_set_next(&f.slots[3], 4);
    f.slots[4] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&f.slots[4], 5);
    f.slots[5] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&f.slots[5], 6);
    f.slots[6] = output(VC);
    // List VC: a row into a chain that loops (7 -> 8 -> 7), and a second row into the same loop.
    f.slots[9] = input(VC);
    pipe_set_byte1(&f.slots[9], 3);
    pipe_set_byte2(&f.slots[9], 10);
    pipe_set_next(&f.slots[9], 7);
    f.slots[10] = input(VC);
    pipe_set_byte1(&f.slots[10], 4);
    pipe_set_next(&f.slots[10], 8);
    f.slots[7] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&f.slots[7], 8);
    f.slots[8] = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_next(&f.slots[8], 7);
    // The heads array points each list at its first source; every other list stays at 0.
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    heads[VA] = 1;
    heads[VB] = 3;
    heads[VC] = 9;
    f.pipes.setStorage(f.slots.data(), 16, heads, nullptr);

    // Each of the three rows reaches the Output on VC, so row VC - 8 gets bits 0x01 for VA and
    // 0x02 for VB, while the looping chains of list VC add nothing.
    EXPECT_TRUE(f.editor.updateRouting());
    EXPECT_EQ(f.editor.routing()[VC - 8], 0x03) << "VA and VB feed VC";
    EXPECT_EQ(f.editor.routing()[VA - 8], 0);
    EXPECT_EQ(f.editor.routing()[VB - 8], 0);

    // Storing the shared Output on VA closes VA -> VA through both VA rows: it is stored broken.
    f.editor.setPipe(6, output(VA));
    EXPECT_TRUE(pipe_get_broken(&f.at(6)));
    // Putting the Output back on VC clears the bit and restores the same 0x03.
    f.editor.setPipe(6, output(VC));
    EXPECT_FALSE(pipe_get_broken(&f.at(6)));
    EXPECT_EQ(f.editor.routing()[VC - 8], 0x03);
}

TEST(MidiPipesEditor, AllowedPortsNeverCloseALoop)
{
    Fixture f;
    // Row 1: VC -> Transpose -> Output VB. Row 2: VB -> Output VA.
    const pipe_id_t in1 = f.editor.addPipe(0, input(VC));
    const pipe_id_t tr1 = f.editor.addPipe(in1, typed(PIPE_TYPE_TRANSPOSE));
    const pipe_id_t out1 = f.editor.addPipe(tr1, output(VB));
    const pipe_id_t in2 = f.editor.addPipe(0, input(VB));
    const pipe_id_t out2 = f.editor.addPipe(in2, output(VA));
    ASSERT_FALSE(pipe_get_broken(&f.at(out1)));
    ASSERT_FALSE(pipe_get_broken(&f.at(out2)));

    // allowedOutputPorts fills one flag per port 0 to 15 for an Output placed at the given pipe's
    // row.
    bool ports[16];
    // For row 1, fed by VC: only VC itself is refused, since no route leads into VC.
    f.editor.allowedOutputPorts(ports, tr1);
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        // Only VC, the bus feeding this row, is refused; nothing leads back into VC.
        EXPECT_EQ(ports[p], p != VC);
    }
    // For row 2, fed by VB: VB is its own bus, and VC would close VC -> VB -> VC; VA and the
    // physical port 0 stay open.
    f.editor.allowedOutputPorts(ports, out2);
    EXPECT_FALSE(ports[VB]) << "never onto the bus that feeds its own row";
    EXPECT_FALSE(ports[VC]) << "VB -> VC would close VC -> VB -> VC";
    EXPECT_TRUE(ports[VA]);
    EXPECT_TRUE(ports[0]);

    // allowedInputPorts asks which ports the row's Input may take given the Output at its end: row
    // 2 ends on VA, so only VA is refused.
    f.editor.allowedInputPorts(ports, in2);
    EXPECT_FALSE(ports[VA]) << "a bus feeding itself";
    EXPECT_TRUE(ports[VB]);
    EXPECT_TRUE(ports[VC]);
    EXPECT_TRUE(ports[5]);
    // Row 1 ends on VB: an Input on VB feeds itself, and one on VA closes VA -> VB -> VA with row
    // 2's route.
    f.editor.allowedInputPorts(ports, in1);
    EXPECT_FALSE(ports[VB]);
    EXPECT_FALSE(ports[VA]) << "VA -> VB -> VA";

    // A row started by a CC LFO has no input port: everything goes.
    const pipe_id_t lfo = f.editor.addPipe(0, typed(PIPE_TYPE_LFO_SOURCE));
    const pipe_id_t lfoOut = f.editor.addPipe(lfo, output(VA));
    f.editor.allowedOutputPorts(ports, lfoOut);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE(ports[p]) << p;
    // A row fed by a physical port may use any port, its own included.
    const pipe_id_t phys = f.editor.addPipe(0, input(4));
    f.editor.allowedOutputPorts(ports, phys);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE(ports[p]) << p;
    // No Output at the end: every input port is allowed.
    f.editor.allowedInputPorts(ports, phys);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE(ports[p]) << p;
}

TEST(MidiPipesEditor, PortChangeMovesTheInputToItsNewList)
{
    // Declared before the Fixture so the swapped table entries are in place for the whole test and
    // are restored only after the store is gone.
    PortKinds kinds;
    Fixture f;
    const pipe_id_t a = f.editor.addPipe(0, input(3));
    const pipe_id_t b = f.editor.addPipe(0, input(3));
    const pipe_id_t c = f.editor.addPipe(0, input(3));
    const pipe_id_t tr = f.editor.addPipe(b, typed(PIPE_TYPE_TRANSPOSE));
    const pipe_id_t atFive = f.editor.addPipe(0, input(5));
    // Each new Input is put in front, so list 3 reads c, b, a; b keeps row 1 and the Transpose
    // chain.
    ASSERT_EQ(f.list(3), (std::vector<int>{c, b, a}));
    const uint16_t used = f.editor.usedCount();

    LoggingListener listener(f.pipes);
    f.pipes.setListener(&listener);
    // setPort moves b to the front of list 5 and keeps its chain, row and slot; the log begins
    // with the parameter write and ends with the pipe notice.
    f.editor.setPort(b, 5);
    EXPECT_EQ(f.list(3), (std::vector<int>{c, a}));
    EXPECT_EQ(f.list(5), (std::vector<int>{b, atFive}));
    EXPECT_EQ(io_get_port(&f.at(b)), 5);
    EXPECT_EQ(pipe_get_next(&f.at(b)), tr) << "the chain stays behind its Input";
    EXPECT_EQ(pipe_get_sbyte1(&f.at(b)), 1) << "the row index stays";
    EXPECT_EQ(f.editor.usedCount(), used);
    ASSERT_FALSE(listener.log.empty());
    EXPECT_EQ(listener.log.front(), "param " + std::to_string(b) + " 1 5");
    EXPECT_EQ(listener.log.back(), "pipe " + std::to_string(b));
    EXPECT_EQ(listener.writtenTooEarly, 0);

    // The head of a list moves too.
    f.editor.applyParam(c, 1, 7);
    EXPECT_EQ(f.list(3), (std::vector<int>{a}));
    EXPECT_EQ(f.list(7), (std::vector<int>{c}));

    // The same port stores the record as it is.
    listener.log.clear();
    f.editor.setPort(a, 3);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"param " + std::to_string(a) + " 1 3", "pipe " + std::to_string(a)}));
}

TEST(MidiPipesEditor, ParameterWritesOfOtherKindsStayInPlace)
{
    Fixture f(32);
    const pipe_id_t in = f.editor.addPipe(0, input(0));
    const pipe_id_t tr = f.editor.addPipe(in, typed(PIPE_TYPE_TRANSPOSE));
    LoggingListener listener(f.pipes);
    f.pipes.setListener(&listener);

    // Parameter 0 sets the bypass flag; for the Transpose only a parameter notice is logged.
    f.editor.applyParam(tr, 0, 1);
    EXPECT_TRUE(pipe_get_bypass(&f.at(tr)));
    EXPECT_EQ(listener.log, (std::vector<std::string>{"param " + std::to_string(tr) + " 0 1"}));

    listener.log.clear();
    // The same write on an Input logs a pipe notice after the parameter notice.
    f.editor.applyParam(in, 0, 1);
    EXPECT_TRUE(pipe_get_bypass(&f.at(in)));
    EXPECT_EQ(listener.log, (std::vector<std::string>{"param 1 0 1", "pipe 1"}));

    listener.log.clear();
    // Slot 0 and an id past the 32-slot store are ignored and log nothing.
    f.editor.applyParam(0, 0, 1);
    f.editor.applyParam(200, 0, 1);
    EXPECT_TRUE(listener.log.empty());
}

TEST(MidiPipesEditor, SettingOtherKindsClearsTheBrokenBit)
{
    Fixture f;
    const pipe_id_t in = f.editor.addPipe(0, input(0));
    pipe_t tr = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_broken(&tr, 1);
    // The broken bit on a non-port record is dropped when it is stored.
    const pipe_id_t id = f.editor.addPipe(in, tr);
    EXPECT_FALSE(pipe_get_broken(&f.at(id)));
    f.editor.setPipe(0, tr);
    EXPECT_EQ(f.at(0), pipe_t{}) << "slot 0 stays empty";
}

TEST(MidiPipesEditor, ResetAndFactories)
{
    Fixture f(16);
    f.editor.addPipe(0, input(0));
    LoggingListener listener(f.pipes);
    f.pipes.setListener(&listener);

    // resetPipeStore clears the store inside one begin/end batch, leaves slot 0 as the only used
    // slot and sets up the given editor over it.
    MidiPipesEditor fresh;
    EXPECT_TRUE(resetPipeStore(&f.pipes, &fresh));
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "cleared", "pipe 0", "end"}));
    EXPECT_EQ(listener.depth, 0);
    EXPECT_EQ(fresh.usedCount(), 1);
    EXPECT_EQ(fresh.capacity(), 16);
    EXPECT_FALSE(f.pipes.isDirty(0));
    EXPECT_EQ(f.pipes.pipelineHead(0), 0);

    // A default MidiPipes has no storage: both factories fail and leave the editor with no store
    // and capacity 0, so additions are refused.
    MidiPipes empty;
    EXPECT_FALSE(resetPipeStore(&empty, &fresh));
    EXPECT_EQ(fresh.store(), nullptr);
    EXPECT_FALSE(makePipesEditor(&fresh, &empty));
    EXPECT_EQ(fresh.capacity(), 0);
    EXPECT_EQ(fresh.addPipe(0, input(0)), 0);
    EXPECT_TRUE(makePipesEditor(&fresh, &f.pipes));
    EXPECT_EQ(fresh.store(), &f.pipes);
}

TEST(MidiPipesEditor, StoreFullRefusesAdditions)
{
    // Three slots hold slot 0 plus two pipes; after that every addition is refused, and position 3
    // lies past the store.
    Fixture f(3);
    EXPECT_EQ(f.editor.addPipe(0, input(0)), 1);
    EXPECT_EQ(f.editor.addPipe(1, typed(PIPE_TYPE_TRANSPOSE)), 2);
    EXPECT_EQ(f.editor.freeCount(), 0);
    EXPECT_EQ(f.editor.addPipe(0, input(1)), 0);
    EXPECT_EQ(f.editor.addPipe(2, typed(PIPE_TYPE_TRANSPOSE)), 0);
    EXPECT_EQ(f.editor.addPipe(3, typed(PIPE_TYPE_TRANSPOSE)), 0) << "position beyond the store";
}

TEST(MidiPipesEditor, EmptyRecordsAreRefused)
{
    // An empty record would leave its slot free though linked; the next addition would take the
    // same slot and close a loop through byte 11.
    struct Case
    {
        const char *name;
        pipe_t record;
        bool asRow;
    };
    pipe_t bypassedEmpty = typed(PIPE_TYPE_EMPTY);
    pipe_set_bypass(&bypassedEmpty, 1);
    const Case cases[] = {
        {"into a chain", typed(PIPE_TYPE_EMPTY), false},
        {"bypassed, into a chain", bypassedEmpty, false},
        {"as a row", typed(PIPE_TYPE_EMPTY), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(8);
        ASSERT_EQ(f.editor.addPipe(0, input(0)), 1);
        // asRow picks position 0 to add as a row, otherwise position 1 behind the Input.
        EXPECT_EQ(f.editor.addPipe(c.asRow ? 0 : 1, c.record), 0);
        EXPECT_EQ(pipe_get_next(&f.pipes.pipe(1)), 0);
        EXPECT_EQ(f.editor.usedCount(), 2);
        // After the refusal the next addition takes slot 2 and ends its chain with 0, so no link
        // loops back through it.
        EXPECT_EQ(f.editor.addPipe(1, typed(PIPE_TYPE_TRANSPOSE)), 2);
        EXPECT_EQ(pipe_get_next(&f.pipes.pipe(2)), 0);
    }
}

TEST(MidiPipesEditor, NothingGoesBehindAnOutput)
{
    Fixture f(8);
    ASSERT_EQ(f.editor.addPipe(0, input(VA)), 1);
    ASSERT_EQ(f.editor.addPipe(1, output(VB)), 2);
    // An Output, a chain pipe and a timed pipe are each refused behind the Output in slot 2, with
    // no slot taken and no tick list entry.
    const pipe_t kinds[] = {output(VA), typed(PIPE_TYPE_TRANSPOSE), typed(PIPE_TYPE_DELAY)};
    for (const pipe_t &record : kinds) {
        SCOPED_TRACE(pipe_type_name(pipe_get_type(&record)));
        EXPECT_EQ(f.editor.addPipe(2, record), 0);
        EXPECT_EQ(pipe_get_next(&f.pipes.pipe(2)), 0);
        EXPECT_EQ(f.editor.usedCount(), 3);
    }
    EXPECT_EQ(f.pipes.pipelineHead(PIPE_TICK_LIST), 0);
    // In front of the Output is still open.
    EXPECT_EQ(f.editor.addPipe(1, typed(PIPE_TYPE_TRANSPOSE)), 3);
    EXPECT_EQ(pipe_get_next(&f.pipes.pipe(3)), 2);
}

// A store as it might come from a damaged preset or hub memory.
struct DamagedStore : Fixture
{
    DamagedStore() : Fixture(16)
    {
        // List VA: Input 1, chain 1 -> 2 -> 3 -> 2 (byte-11 cycle).
        slots[1] = input(VA);
        pipe_set_next(&slots[1], 2);
        slots[2] = typed(PIPE_TYPE_TRANSPOSE);
        pipe_set_next(&slots[2], 3);
        slots[3] = typed(PIPE_TYPE_VELOCITY_AMP);
        pipe_set_next(&slots[3], 2);
        // List 0: Input 4 whose chain and source link point past the store.
        slots[4] = input(0);
        pipe_set_next(&slots[4], 200);
        // Both links of slot 4 point past the 16-slot store: next to 200, byte 2 to 230.
        pipe_set_byte2(&slots[4], 230);
        // A pipe chained to itself, and a source list looping onto itself (list 1).
        slots[5] = typed(PIPE_TYPE_TRANSPOSE);
        pipe_set_next(&slots[5], 5);
        slots[6] = input(1);
        pipe_set_byte2(&slots[6], 7);
        slots[7] = input(1);
        pipe_set_byte1(&slots[7], 1);
        pipe_set_byte2(&slots[7], 6);
        pipe_set_next(&slots[7], 8);
        // A chain that leads back to its own source.
        slots[8] = output(VB);
        pipe_set_next(&slots[8], 7);
        // Row VB -> Output VA whose chain runs in a loop with an Output inside.
        slots[9] = input(VB);
        pipe_set_byte1(&slots[9], 3);
        pipe_set_next(&slots[9], 10);
        slots[10] = output(VA);
        pipe_set_next(&slots[10], 9);
        pipe_id_t heads[PIPE_LIST_COUNT] = {};
        heads[0] = 4;
        heads[1] = 6;
        heads[VA] = 1;
        heads[VB] = 9;
        // The tick list head also lies past the store.
        heads[16] = 250;
        pipes.setStorage(slots.data(), 16, heads, nullptr);
        editor = MidiPipesEditor(&pipes);
    }
};

TEST(MidiPipesEditor, DamagedStoreCanBeQueried)
{
    DamagedStore d;
    // Slots 0 to 10 all count as used: 11.
    EXPECT_EQ(d.editor.usedCount(), 11);
    uint8_t row = 0;
    // Rows in use are 1 in slot 7 and 3 in slot 9, every other source has 0, so 2 is the lowest
    // free row.
    ASSERT_TRUE(d.editor.freeRowIndex(&row));
    EXPECT_EQ(row, 2);
    d.editor.updateRouting();

    bool ports[16];
    // Every query on every slot, with a spread of ports including 16 and 255, has to return
    // despite the loops and dangling links.
    for (pipe_id_t id = 0; id < 16; ++id) {
        SCOPED_TRACE(int(id));
        d.editor.allowedInputPorts(ports, id);
        d.editor.allowedOutputPorts(ports, id);
        for (uint8_t port : {uint8_t(0), uint8_t(1), uint8_t(VA), uint8_t(16), uint8_t(255)})
            d.editor.previousPipe(id, port);
    }
    d.editor.allowedOutputPorts(ports, 5);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE(ports[p]) << "a pipe nothing leads to: " << p;
    EXPECT_EQ(d.editor.previousPipe(5, 255), 0) << "a pipe never precedes itself";
    // Slot 3 also links to slot 2, yet the predecessor reported is the Input in slot 1.
    EXPECT_EQ(d.editor.previousPipe(2, 255), 1);
    EXPECT_EQ(d.at(0), pipe_t{});
}

TEST(MidiPipesEditor, DamagedStoreCanBeEdited)
{
    DamagedStore d;
    LoggingListener listener(d.pipes);
    d.pipes.setListener(&listener);

    // Into the cycle, and a timed pipe onto a tick list whose head lies past the store.
    const pipe_id_t added = d.editor.addPipe(2, typed(PIPE_TYPE_SUSTAIN));
    EXPECT_EQ(added, 11);
    EXPECT_EQ(pipe_get_next(&d.at(2)), added);
    // The Delay gets slot 12 and becomes head of the tick list, its list link set to 0 rather than
    // to the old head 250.
    const pipe_id_t delay = d.editor.addPipe(3, typed(PIPE_TYPE_DELAY));
    EXPECT_EQ(delay, 12);
    EXPECT_EQ(d.pipes.pipelineHead(16), delay);
    EXPECT_EQ(pipe_get_sbyte2(&d.at(delay)), 0);
    // A source behind the looping list and as a new head of it.
    EXPECT_NE(d.editor.addPipe(6, input(1)), 0);
    EXPECT_NE(d.editor.addPipe(0, input(1)), 0);

    // Slot 5 links only to itself, so nothing leads to it and the removal is refused.
    EXPECT_FALSE(d.editor.removePipe(0, 5)) << "nothing leads to it: refused, slot 0 untouched";
    EXPECT_TRUE(d.editor.removePipe(2, added));
    // Storing the Output in slot 10 again, and moving its port, works on a chain that loops back
    // to its own Input.
    d.editor.setPipe(10, d.at(10));
    d.editor.setPort(10, VC);

    // Removing row 1 clears its cycle 1, 2, 3 and the Delay added behind slot 3, and empties list
    // VA.
    d.editor.removeSource(1);
    EXPECT_EQ(pipe_get_type(&d.at(1)), 0);
    EXPECT_EQ(pipe_get_type(&d.at(2)), 0);
    EXPECT_EQ(pipe_get_type(&d.at(3)), 0);
    EXPECT_EQ(d.pipes.pipelineHead(VA), 0);
    EXPECT_EQ(pipe_get_type(&d.at(delay)), 0) << "the delay in the removed chain went too";

    // The list link of slot 4, 230, becomes head of list 0 as it stands.
    d.editor.removeSource(4);
    EXPECT_EQ(pipe_get_type(&d.at(4)), 0);
    EXPECT_EQ(d.pipes.pipelineHead(0), 230) << "the damaged link is handed on, never followed";

    d.editor.removeSource(7); // its chain leads back to itself through the Output
    EXPECT_EQ(pipe_get_type(&d.at(7)), 0);
    EXPECT_EQ(pipe_get_type(&d.at(8)), 0);
    d.editor.removeSource(9);
    d.editor.removeSource(6);
    // removeSource is called on every id, sources or not and already empty or not; afterwards slot
    // 0 is still blank, the editor's count matches the store's and no notification came after a
    // write.
    for (pipe_id_t id = 1; id < 16; ++id)
        d.editor.removeSource(id);

    EXPECT_EQ(d.at(0), pipe_t{});
    EXPECT_EQ(d.editor.usedCount(), d.pipes.usedSlotCount());
    EXPECT_EQ(listener.writtenTooEarly, 0);
}

} // namespace

} // namespace file_midipipeseditor_test
