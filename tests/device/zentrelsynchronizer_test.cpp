// The store synchronizer against the simulated hub: operations queued per store change, the
// merge of whole-record writes, the batch a closing bracket sends while in sync (and drops
// otherwise), the request and error code of each operation kind, the hub's verdict, and a
// document whose edits, undos and redos leave the hub's active preset equal to its stores.

#include "syncrig.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsynchronizer_test {

namespace {

using Lines = std::vector<std::string>;

// Connects and reads the hub's (empty) active preset back, so that the mirror is in sync.
void bringInSync(SyncRig &rig)
{
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    int32_t result = -99;
    // ASSERT_* inside a void helper returns only from the helper, so a failed connect or read ends
    // bringInSync but not the calling test, which then runs against a rig that is not in sync.
    ASSERT_TRUE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    // Clearing the log here makes each test's expected log start at its own first request instead
    // of the connect and read.
    rig.clearLog();
}

// One change batch of the pipe store around the calls.
void inBatch(ZentrelSync &sync, const std::function<void()> &changes)
{
    sync.pipesListener()->beginChanges();
    changes();
    // The close of the outermost bracket is the flush: in sync it sends "SetValue 12=1", the
    // queued requests, "SetValue 12=0" and "GetValue 8", in that order; otherwise it drops the
    // queue and sends nothing.
    sync.pipesListener()->endChanges();
}

pipe_t transposeBy(int8_t semitones)
{
    pipe_t p{};
    transpose_init(&p, semitones);
    return p;
}

std::string setPipeLine(pipe_id_t id, const pipe_t &p)
{
    // The 12-byte buffer holds one pipe record as HubCom::writePipe encodes it, so the expected
    // line uses the same bytes and form that the rig logs for a SetPipe request.
    uint8_t wire[12];
    HubCom::writePipe(wire, p);
    return "SetPipe " + std::to_string(id) + " [" + hex(wire, sizeof wire) + "]";
}

// A 64-bit field as it travels, big-endian.
std::string wireHex(uint64_t value)
{
    uint8_t bytes[8];
    // Takes the highest byte first. For 0x0102030405060708, i = 0 shifts by 56 and gives 01, and i
    // = 7 shifts by 0 and gives 08, so the hex reads "01 02 03 04 05 06 07 08".
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (56 - 8 * i));
    return hex(bytes, sizeof bytes);
}

std::vector<int> errorCodes(const QSignalSpy &spy)
{
    std::vector<int> codes;
    // Each recorded emission is one list of arguments, and argument 0 is the error code, so the
    // codes come out in the order they were reported.
    for (const QList<QVariant> &call : spy)
        codes.push_back(call.at(0).toInt());
    return codes;
}

TEST(ZentrelSynchronizer, AnEmptyBracketInSyncOpensClosesAndReadsTheVerdictAndAtStatus1SendsNothing)
{
    SyncRig rig;
    bringInSync(rig);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    inBatch(*rig.sync, [] {});
    // Even with nothing queued, a bracket in sync still opens (key 12 set to 1), closes (key 12
    // set to 0) and reads key 8.
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", "SetValue 12=0", "GetValue 8"}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);

    // Once the mirror is only connected, brackets send nothing: the change made inside the second
    // bracket is queued and then discarded when that bracket closes, with no error.
    rig.sync->setStatus(ZentrelSync::STATUS_CONNECTED);
    rig.clearLog();
    inBatch(*rig.sync, [] {});
    inBatch(*rig.sync, [&] { rig.sync->pipesListener()->pipeChanged(5, {}, transposeBy(2)); });
    EXPECT_TRUE(rig.log().empty());
    EXPECT_TRUE(rig.sync->synchronizer().queue().empty()); // dropped at the bracket's end
    EXPECT_EQ(rig.sync->synchronizer().nesting(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST(ZentrelSynchronizer, ThreeParameterEditsSendThreeSetParam)
{
    SyncRig rig;
    bringInSync(rig);
    // The first batch puts a transpose in slot 5. Its requests are cleared from the log, so the
    // expected lines below cover only the parameter batch.
    inBatch(*rig.sync, [&] { rig.sync->pipesListener()->pipeChanged(5, {}, transposeBy(1)); });
    rig.clearLog();
    inBatch(*rig.sync, [&] {
        for (int value = 1; value <= 3; ++value)
            rig.sync->pipesListener()->paramChanged(5, 1, value);
    });
    // Parameter edits never merge: each of the three values becomes its own SetParam, and they go
    // out in the order they were made.
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", "SetParam 5 1=1", "SetParam 5 1=2", "SetParam 5 1=3", "SetValue 12=0",
                                "GetValue 8"}));
}

TEST(ZentrelSynchronizer, WholeRecordWritesOfOnePipeMergeIntoTheLastRecord)
{
    SyncRig rig;
    bringInSync(rig);
    inBatch(*rig.sync, [&] {
        for (int8_t semitones : {1, 2, 3})
            rig.sync->pipesListener()->pipeChanged(5, {}, transposeBy(semitones));
        // Each write replaces the record queued for the same pipe right before it, so three writes
        // leave one operation holding transpose 3.
        EXPECT_EQ(rig.sync->synchronizer().queue().size(), 1u);
    });
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", setPipeLine(5, transposeBy(3)), "SetValue 12=0", "GetValue 8"}));
    // The hub's slot 5 holds only the last record, because the earlier two were never sent.
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().active.pipes[5]; }), transposeBy(3));
}

TEST(ZentrelSynchronizer, TheMergeLooksAtTheLastOperationOnly)
{
    SyncRig rig;
    bringInSync(rig);
    inBatch(*rig.sync, [&] {
        MidiPipes::IListener *listener = rig.sync->pipesListener();
        listener->pipeChanged(5, {}, transposeBy(1));
        listener->pipeChanged(6, {}, transposeBy(2));
        listener->pipeChanged(5, {}, transposeBy(3));
        // In the order 5, 6, 5, each write follows a write to another pipe, so none of them merges
        // and the queue holds 3.
        EXPECT_EQ(rig.sync->synchronizer().queue().size(), 3u);
        // Another kind in between also keeps the writes apart.
        listener->paramChanged(5, 1, 4);
        listener->pipeChanged(5, {}, transposeBy(4));
        // The SetParam between two writes to pipe 5 also stops the merge: 3 + 1 + 1 gives 5 queued
        // operations.
        EXPECT_EQ(rig.sync->synchronizer().queue().size(), 5u);
    });
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", setPipeLine(5, transposeBy(1)), setPipeLine(6, transposeBy(2)),
                                setPipeLine(5, transposeBy(3)), "SetParam 5 1=4", setPipeLine(5, transposeBy(4)),
                                "SetValue 12=0", "GetValue 8"}));
}

TEST(ZentrelSynchronizer, ChangesOutsideABracketWaitForTheNextBracketToClose)
{
    SyncRig rig;
    bringInSync(rig);
    // Outside a bracket the change is only queued. The empty bracket's close then flushes it along
    // with its own open, close and verdict read.
    rig.sync->pipesListener()->pipeChanged(7, {}, transposeBy(1));
    EXPECT_TRUE(rig.log().empty());
    EXPECT_EQ(rig.sync->synchronizer().queue().size(), 1u);
    inBatch(*rig.sync, [] {});
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", setPipeLine(7, transposeBy(1)), "SetValue 12=0", "GetValue 8"}));
}

TEST(ZentrelSynchronizer, BothStoresShareOneNestingCount)
{
    SyncRig rig;
    bringInSync(rig);
    MidiPipes::IListener *pipes = rig.sync->pipesListener();
    MidiMappings::IParamListener *mappings = rig.sync->paramListener();
    // Begin on pipes, then begin and end on mappings, leaves the shared count at 1, so the inner
    // end sends nothing. The pipes' end brings the count to 0 and flushes the key head.
    pipes->beginChanges();
    mappings->beginChanges();
    mappings->keyHeadChanged(9, 0, 3);
    mappings->endChanges();
    EXPECT_TRUE(rig.log().empty());
    EXPECT_EQ(rig.sync->synchronizer().nesting(), 1);
    pipes->endChanges();
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", "SetKeyHead 9=3", "SetValue 12=0", "GetValue 8"}));
    // A stray end closes nothing further and counts no lower than 0.
    rig.clearLog();
    // An end at count 0 still flushes (open, close, verdict) and leaves the count at 0.
    mappings->endChanges();
    EXPECT_EQ(rig.sync->synchronizer().nesting(), 0);
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", "SetValue 12=0", "GetValue 8"}));
}

// Every operation kind: the request it becomes, and the flush's code when that request fails (after
// the request's own report, status 5 from the hub). The operation queued behind the failing one
// stays queued until the next outermost bracket drops it.
TEST(ZentrelSynchronizer, EachOperationKindSendsItsRequestAndReportsItsCodeWhenItFails)
{
    // This record points at pipe 5, parameter 1 and link 13; the "mapping" case below sends it
    // through its two words.
    mapping_t mapping = mapping_free();
    mapping_set_pipe(&mapping, 5);
    mapping_set_param(&mapping, 1);
    mapping_set_link(&mapping, 13);
    struct Case
    {
        const char *name;
        std::function<void(ZentrelSync &)> change;
        std::string line;
        HubCom::Opcode opcode;
        int code;
    };
    // Each case gives the change, its logged line, the opcode the hub fails, and the flush's code
    // (100 to 111). In the parameter case, -3 travels as an unsigned 32-bit value: 2^32 - 3 =
    // 4294967293.
    const Case cases[] = {
        {"pipe", [](ZentrelSync &s) { s.pipesListener()->pipeChanged(5, {}, transposeBy(2)); },
         setPipeLine(5, transposeBy(2)), HubCom::Opcode::SetPipe, 100},
        {"pipeline head", [](ZentrelSync &s) { s.pipesListener()->pipelineHeadChanged(3, 0); }, "SetPipelineHead 3=0",
         HubCom::Opcode::SetPipelineHead, 101},
        {"pipeline order", [](ZentrelSync &s) { s.pipesListener()->pipelineOrderChanged(5, 2); },
         "SetPipelineOrder 5=2", HubCom::Opcode::SetPipelineOrder, 107},
        {"pipes cleared", [](ZentrelSync &s) { s.pipesListener()->cleared(); }, "ClearStore 0",
         HubCom::Opcode::ClearStore, 102},
        {"mappings cleared", [](ZentrelSync &s) { s.paramListener()->cleared(); }, "ClearStore 1",
         HubCom::Opcode::ClearStore, 108},
        {"key head", [](ZentrelSync &s) { s.paramListener()->keyHeadChanged(7, 0, 12); }, "SetKeyHead 7=12",
         HubCom::Opcode::SetKeyHead, 109},
        {"mapping",
         [&](ZentrelSync &s) {
             // The listener receives the record as two words, while the expected line is the
             // 64-bit wire form from HubCom::mappingToWire, printed big-endian by wireHex.
             s.paramListener()->mappingChanged(12, 0, 0, mapping_word0(&mapping), mapping_word1(&mapping));
         },
         "SetMapping 12 [" + wireHex(HubCom::mappingToWire(mapping)) + "]", HubCom::Opcode::SetMapping, 110},
        {"parameter", [](ZentrelSync &s) { s.pipesListener()->paramChanged(5, 1, -3); }, "SetParam 5 1=4294967293",
         HubCom::Opcode::SetParam, 111},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The first rig shows the change succeeding alone; its scope ends before a fresh rig
            // runs the failing version.
            SyncRig rig;
            bringInSync(rig);
            inBatch(*rig.sync, [&] { c.change(*rig.sync); });
            EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", c.line, "SetValue 12=0", "GetValue 8"}));
            EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
        }
        SyncRig rig;
        bringInSync(rig);
        rig.withHub([&](SimHub &h) { h.failRequests(uint8_t(c.opcode), 5, 3); });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        inBatch(*rig.sync, [&] {
            c.change(*rig.sync);
            // Pipe 9 is queued behind the failing operation. It is never sent (count 0) and is
            // still the one operation in the queue after the link drops.
            rig.sync->pipesListener()->pipeChanged(9, {}, transposeBy(1));
        });
        // The failed request's own report (5) comes first, then the flush's code for that
        // operation kind.
        EXPECT_EQ(errorCodes(errors), (std::vector<int>{5, c.code}));
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_EQ(rig.count("SetPipe 9"), 0);
        EXPECT_EQ(rig.sync->synchronizer().queue().size(), 1u);
        // After the disconnect the mirror is not in sync, so this outermost bracket drops pipe 9
        // and reports nothing new.
        inBatch(*rig.sync, [] {});
        EXPECT_TRUE(rig.sync->synchronizer().queue().empty());
        EXPECT_EQ(errors.count(), 2);
    }
}

TEST(ZentrelSynchronizer, AVerdictOf7AfterABatchIsReportedAs106AndDropsTheLink)
{
    SyncRig rig;
    bringInSync(rig);
    rig.withHub([](SimHub &h) {
        // Only the answer to the verdict read is changed, with byte 7 set to 7; every other
        // answer, and the hub's own state, stay as they were.
        h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
            if (request[0] == uint8_t(HubCom::Opcode::GetValue) && request[3] == DeviceKey::PipelineVerdict)
                answer[7] = 7;
        });
    });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    inBatch(*rig.sync, [&] { rig.sync->pipesListener()->pipeChanged(5, {}, transposeBy(1)); });
    EXPECT_EQ(rig.log(), (Lines{"SetValue 12=1", setPipeLine(5, transposeBy(1)), "SetValue 12=0", "GetValue 8"}));
    // No request failed: the flush's own report is the only one, and the disconnect follows it.
    EXPECT_EQ(errorCodes(errors), (std::vector<int>{106}));
    // A single status change, to disconnected, follows the 106 report.
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<ZentrelSync::Status>(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_FALSE(rig.sync->isConnected());
}

TEST(ZentrelSynchronizer, APipelineTheHubRejectsIsReportedAs106)
{
    SyncRig rig;
    bringInSync(rig);
    // An Input whose chain leads back to itself.
    pipe_t input{};
    // An Input in slot 1 whose next pipe is slot 1, made the head of list 0, so its chain leads
    // back to itself.
    input_init(&input, 0);
    pipe_set_next(&input, 1);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    inBatch(*rig.sync, [&] {
        rig.sync->pipesListener()->pipeChanged(1, {}, input);
        rig.sync->pipesListener()->pipelineHeadChanged(0, 1);
    });
    // The simulated hub's own check rejects the pipeline; the mirror learns of it only through the
    // verdict it reads after the close.
    EXPECT_NE(rig.withHub([](SimHub &h) { return h.verifyResult(); }), 0);
    EXPECT_EQ(errorCodes(errors), (std::vector<int>{106}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
}

TEST(ZentrelSynchronizer, FailuresAroundTheOperationsHaveTheirOwnCodes)
{
    struct Case
    {
        const char *name;
        std::function<void(SimHub &)> fault;
        bool withOperation;
        std::vector<int> codes;
    };
    // Replaces the answer to the closing SetValue (TransferState set to 0) with four bytes
    // carrying status 5, copying the request's second byte into the answer's second.
    const auto statusForClose = [](const SimBytes &request, SimBytes &answer) {
        if (request[0] == uint8_t(HubCom::Opcode::SetValue) && request[3] == DeviceKey::TransferState && request[7] == 0)
            answer = {0x80, request[1], 5, 0};
    };
    // Every case starts with the failed request's 5. The flush then reports 104 for a failed open
    // or close and 105 for a failed verdict read. When an operation is queued behind a failed
    // open, its own code 100 is reported instead of 104.
    const Case cases[] = {
        {"opening fails, nothing follows", [](SimHub &h) { h.failRequests(4, 5, 3, DeviceKey::TransferState); }, false,
         {5, 104}},
        {"opening fails, the operation then fails at once",
         [](SimHub &h) { h.failRequests(4, 5, 3, DeviceKey::TransferState); }, true, {5, 100}},
        {"closing fails", [&](SimHub &h) { h.setAnswerRewriter(statusForClose); }, true, {5, 104}},
        {"reading the verdict fails", [](SimHub &h) { h.failRequests(3, 5, 3, DeviceKey::PipelineVerdict); }, true,
         {5, 105}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        bringInSync(rig);
        rig.withHub(c.fault);
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        inBatch(*rig.sync, [&] {
            // This decides whether a SetPipe is queued between the open and the close.
            if (c.withOperation)
                rig.sync->pipesListener()->pipeChanged(5, {}, transposeBy(1));
        });
        EXPECT_EQ(errorCodes(errors), c.codes);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    }
}

// ---- A document on the hub ------------------------------------------------------------------------

// Whether the hub's active preset holds the document's stores byte for byte.
::testing::AssertionResult hubHoldsDocument(SyncRig &rig, const PipelineModel &document)
{
    // The lambda returns the preset by value, so the comparison works on a copy taken inside
    // withHub.
    const SimPreset hub = rig.withHub([](SimHub &h) { return h.state().active; });
    const MidiPipes &pipes = document.pipes();
    // The slot counts must match first; the loop below then indexes hub.pipes only below its size.
    if (hub.pipes.size() != pipes.count())
        return ::testing::AssertionFailure() << "pipe slots " << hub.pipes.size() << " vs " << pipes.count();
    for (uint16_t id = 0; id < pipes.count(); ++id) {
        if (!(hub.pipes[id] == pipes.pipe(pipe_id_t(id))))
            return ::testing::AssertionFailure() << "pipe " << id;
    }
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (hub.heads[list] != pipes.pipelineHead(list))
            return ::testing::AssertionFailure() << "head " << int(list);
    }
    const MidiMappings &mappings = document.mappings();
    // Every mapping record up to capacity is compared, used or not, and then all MAPPING_KEY_COUNT
    // key heads.
    for (uint16_t index = 0; index < mappings.capacity(); ++index) {
        mapping_t record;
        mappings.mapping(index, &record);
        if (!(hub.mappings[index] == record))
            return ::testing::AssertionFailure() << "mapping " << index;
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        uint16_t head = 0;
        mappings.keyHead(key, &head);
        if (hub.keyHeads[key] != head)
            return ::testing::AssertionFailure() << "key head " << int(key);
    }
    return ::testing::AssertionSuccess();
}

TEST(ZentrelSynchronizer, ADocumentsEditsUndosAndRedosKeepTheHubsActivePresetEqualToItsStores)
{
    SyncRig rig;
    bringInSync(rig);
    QUndoStack stack;
    // The sync object is handed to the document, and its two listeners receive the document's
    // store changes, so each edit, undo and redo reaches the hub through brackets.
    PipelineModel document(nullptr, &stack, 256, 512, nullptr, nullptr, rig.sync.get(), nullptr);
    document.setCommentCapacity(1024);
    document.setPipesListener(rig.sync->pipesListener());
    document.setMappingsListener(rig.sync->paramListener());
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);

    pipe_t input{};
    input_init(&input, 2);
    pipe_t output{};
    output_init(&output, 3);
    const std::vector<std::function<void()>> edits = {
        [&] { document.addPipe(input, QModelIndex(), false); },
        [&] { document.addPipe(transposeBy(5), document.index(0, 1), false); },
        [&] { document.addPipe(output, document.index(0, 2), false); },
        [&] { document.addPipe(input, QModelIndex(), false); },
        [&] {
            mapping_t m = mapping_free();
            mapping_set_param(&m, 1);
            EXPECT_NE(document.map(document.pipeIdAt(document.index(0, 1)), 20, mapping_word0(&m), mapping_word1(&m)), 0);
        },
        [&] { document.movePipe(document.index(1, 0), document.index(0, 0)); },
        [&] { document.removePipe(document.index(0, 1)); },
    };
    // Each edit must push exactly one undo step, and the hub must match the document after it.
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        const int steps = stack.count();
        edits[i]();
        EXPECT_EQ(stack.count(), steps + 1);
        EXPECT_TRUE(hubHoldsDocument(rig, document));
    }
    // Undoing to the start and redoing to the end checks every intermediate state, not just the
    // final one.
    while (stack.canUndo()) {
        stack.undo();
        EXPECT_TRUE(hubHoldsDocument(rig, document)) << "undo to " << stack.index();
    }
    while (stack.canRedo()) {
        stack.redo();
        EXPECT_TRUE(hubHoldsDocument(rig, document)) << "redo to " << stack.index();
    }
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    // The commands are deleted and the listeners detached while the document still lives, so the
    // teardown of the stack and the document sends nothing to the mirror.
    stack.clear();
    document.setPipesListener(nullptr);
    document.setMappingsListener(nullptr);
}

} // namespace

} // namespace file_zentrelsynchronizer_test
