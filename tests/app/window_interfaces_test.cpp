// What the window answers the document and the views: the "Not Enough Space" question, the
// expansion state blobs of the structural commands, the properties panel refreshed by changes to
// its pipe's cell, clearing every mapping, the microtunings
// dialog through the seam, and the pipeline view's selection following a touched pipe.

#include "windowrig.h"

#include "app/expansionstateblob.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "support/modelchecker.h"
#include "support/scripteddialogs.h"
#include "views/pipelineview.h"

#include "device/devicetimeouts.h"
#include "simhub/simhubserialbackend.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QItemSelectionModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// QDataStream writes each qint32 as 4 bytes, so blob(1, 2, {4, 5}) is 16 bytes. The count is
// written independently of the ids, which lets tests build blobs whose count and data disagree.
QByteArray blob(qint32 version, qint32 count, const std::vector<qint32> &ids)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << version << count;
    for (qint32 id : ids)
        stream << id;
    return out;
}

pipe_id_t addInput(PipelineModel &document)
{
    pipe_t input = {};
    input_init(&input, 0);
    // addPipe's returned index is turned into the pipe's id; the callers treat 0 as failure.
    return document.pipeIdAt(document.addPipe(input, QModelIndex(), false));
}

TEST(ExpansionStateBlob, EncodesVersionCountAndSortedIds)
{
    EXPECT_EQ(encodeExpansionState({}), blob(1, 0, {}));
    // Encoding always writes version 1 and the ids in ascending order, whatever order they were
    // passed in.
    EXPECT_EQ(encodeExpansionState({7, -2, 3}), blob(1, 3, {-2, 3, 7}));
    QSet<int> decoded;
    ASSERT_TRUE(decodeExpansionState(encodeExpansionState({7, -2, 3}), &decoded));
    EXPECT_EQ(decoded, (QSet<int>{7, -2, 3}));
}

TEST(ExpansionStateBlob, DamagedBlobsDecodeToNothing)
{
    const QByteArray good = blob(1, 2, {4, 5});
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"version 2", blob(2, 2, {4, 5})},
        {"version 0", blob(0, 0, {})},
        {"truncated after the version", good.left(4)},
        {"truncated after the count", good.left(8)},
        {"truncated inside an id", good.left(13)},
        {"negative count", blob(1, -1, {})},
        {"a count far beyond the data", blob(1, 0x7FFFFFFF, {1})},
    };
    for (const auto &c : cases) {
        // The set starts out non-empty so the checks prove the decoder clears it on failure.
        QSet<int> decoded{99};
        EXPECT_FALSE(decodeExpansionState(c.bytes, &decoded)) << c.name;
        EXPECT_TRUE(decoded.isEmpty()) << c.name;
    }
}

TEST(WindowInterfaces, LiveValuesPastTheLastParameterAreZeroWithoutAskingTheHub)
{
    DeviceTimeouts timeouts;
    timeouts.requestMs = 150;
    timeouts.slowRequestMs = 300;
    ScopedDeviceTimeouts scoped(timeouts);
    SeamLog log;
    ScopedSeams seams(log);
    auto port = std::make_shared<SimHubPort>(
        "/sim/hub0", std::make_shared<SimHub>(SimHubConfig(), std::make_shared<ManualSimClock>(0)));
    auto serial = simulatedSerial({port});
    zentrel_editor w(nullptr, serial.get());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef ref(w.commApi(), 1);
    ASSERT_EQ(w.hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref), ZentrelSync::CONNECT_OK);

    // The hub's request log is cleared after connecting, so only the lookups below can add to it.
    port->withHub([](SimHub &hub) { hub.clearLog(); return true; });
    // Parameter indices 69 and 1000 are answered with 0 locally, while 68 still sends a request.
    EXPECT_EQ(w.liveValue(1, 69), 0);
    EXPECT_EQ(w.liveValue(1, 1000), 0);
    EXPECT_TRUE(port->withHub([](SimHub &hub) { return hub.requestLog().empty(); })) << "no request";
    w.liveValue(1, 68);
    EXPECT_FALSE(port->withHub([](SimHub &hub) { return hub.requestLog().empty(); })) << "the last one is asked";
    w.hubMirror().disconnectDevice();
}

TEST(WindowInterfaces, StateBlobsStoreReplaceAndClearAPipesSections)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PropertiesExpansionMemory &memory = w.propertiesExpansion();

    // A pipe with nothing stored, pipe 0 included, yields an empty version-1 blob.
    EXPECT_EQ(w.state(0), blob(1, 0, {}));
    EXPECT_EQ(w.state(9), blob(1, 0, {})) << "a pipe without stored sections";

    w.setState(9, blob(1, 2, {3, 1}));
    EXPECT_EQ(memory.sections(9), (QSet<int>{1, 3}));
    // The sections are kept as a set and read back sorted, so {3, 1} returns as {1, 3}.
    EXPECT_EQ(w.state(9), blob(1, 2, {1, 3}));

    // A damaged blob clears what was stored.
    for (const QByteArray &damaged : {blob(2, 1, {4}), blob(1, 2, {3, 1}).left(8)}) {
        w.setState(9, blob(1, 1, {6}));
        ASSERT_FALSE(memory.sections(9).isEmpty());
        w.setState(9, damaged);
        EXPECT_TRUE(memory.sections(9).isEmpty());
        // After the damaged blob no pipe has an entry left in the memory.
        EXPECT_EQ(memory.pipeCount(), 0);
    }

    w.setState(9, blob(1, 1, {6}));
    w.setState(0, blob(1, 1, {6}));
    EXPECT_TRUE(memory.sections(0).isEmpty()) << "pipe 0 keeps nothing";
    // Clearing pipe 0 leaves pipe 9's sections alone.
    w.clearState(0);
    EXPECT_EQ(memory.sections(9), QSet<int>{6});
    w.clearState(9);
    EXPECT_TRUE(memory.sections(9).isEmpty());
}

TEST(WindowInterfaces, TheStateOfTheShownPipeIsWhatTheTreeShows)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PipelineModel &document = *w.document();
    const pipe_id_t pipe = addInput(document);
    ASSERT_NE(pipe, 0);
    PipeModel *model = w.propertiesModel();
    // The tester only warns, so model inconsistencies are logged without failing the test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model->setPipe(pipe, &document, &w, 64);
    ASSERT_GT(model->rowCount(), 0);
    const QModelIndex section = model->index(0, 0);
    const int id = section.data(PipeModel::ParamIndexRole).toInt();

    // Stored sets are overridden by what the user sees now.
    w.setState(pipe, blob(1, 1, {id + 1000}));
    QTreeView *tree = w.form().properties;
    tree->expand(section);
    QSet<int> decoded;
    ASSERT_TRUE(decodeExpansionState(w.state(pipe), &decoded));
    EXPECT_EQ(decoded, QSet<int>{id});
}

// A change to the document's cells refreshes the properties panel only when the rectangle holds
// the cell of the pipe the panel shows, both corners included.
TEST(WindowInterfaces, ChangedCellsOfTheShownPipeRefreshTheProperties)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PipelineModel &document = *w.document();
    ASSERT_NE(addInput(document), 0);
    const pipe_id_t shown = addInput(document);
    ASSERT_NE(shown, 0);
    PipeModel *model = w.propertiesModel();
    // The panel's own refresh marks one row past its last on purpose.
    ModelChecker checker(model, {QStringLiteral("bottomRight.isValid()")});
    model->setPipe(shown, &document, &w, 64);
    const QModelIndex cell = document.indexOfPipe(shown);
    ASSERT_TRUE(cell.isValid());
    const int r = cell.row();
    const int c = cell.column();
    const int lastRow = document.rowCount() - 1;
    const int lastColumn = document.columnCount() - 1;
    // These checks guarantee that cells exist above, below and to the right of the shown pipe, so
    // every rectangle below is non-empty.
    ASSERT_GT(r, 0);
    ASSERT_GT(lastRow, r);
    ASSERT_GT(lastColumn, c);
    int layouts = 0;
    // The window outlives the count: the connection ends with `counting`, before the count does.
    QObject counting;
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &counting, [&layouts] { ++layouts; });

    struct Case { const char *name; int top, left, bottom, right; int layouts; };
    // Each rectangle holding the cell (r, c) causes exactly one layout change; rectangles that
    // stop just short of it cause none.
    const Case cases[] = {
        {"the cell alone", r, c, r, c, 1},
        {"the whole document", 0, 0, lastRow, lastColumn, 1},
        {"the cell as the top-left corner", r, c, lastRow, lastColumn, 1},
        {"the cell as the bottom-right corner", 0, 0, r, c, 1},
        {"the rows above", 0, 0, r - 1, lastColumn, 0},
        {"the rows below", r + 1, 0, lastRow, lastColumn, 0},
        {"the columns right of it", r, c + 1, r, lastColumn, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        layouts = 0;
        emit document.dataChanged(document.index(k.top, k.left), document.index(k.bottom, k.right), {});
        EXPECT_EQ(layouts, k.layouts);
    }

    // A panel that shows no pipe has nothing to refresh.
    model->setPipe(0, &document, &w, 64);
    layouts = 0;
    emit document.dataChanged(document.index(0, 0), document.index(lastRow, lastColumn), {});
    EXPECT_EQ(layouts, 0);
}

TEST(WindowInterfaces, NotEnoughSpaceAsksHowToProceed)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    ScriptedDialogs dialogs;
    const struct
    {
        uint16_t freePipes;
        uint16_t needed;
        int answer;
        const char *text;
        const char *button;
        bool result;
    } cases[] = {
        {1, 4, 0, "There's not enough space for duplicating 4 pipes row. How to proceed?", "&Duplicate first pipe",
         true},
        {3, 1, 0, "There's not enough space for duplicating 1 pipe row. How to proceed?", "&Duplicate first 3 pipes",
         true},
        {3, 5, 1, "There's not enough space for duplicating 5 pipes row. How to proceed?", "&Duplicate first 3 pipes",
         false},
        {3, 5, -1, "There's not enough space for duplicating 5 pipes row. How to proceed?", "&Duplicate first 3 pipes",
         false},
    };
    for (const auto &c : cases) {
        // Case -1 scripts no answer, and the seam's default answer also returns false.
        if (c.answer >= 0)
            dialogs.answerCustomButton(c.answer);
        EXPECT_EQ(w.askDuplicateCount(c.freePipes, c.needed), c.result) << c.text;
        const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.parent, &w);
        EXPECT_EQ(box.title, QStringLiteral("Not Enough Space"));
        EXPECT_EQ(box.text, QString::fromUtf8(c.text));
        ASSERT_EQ(box.customButtons.size(), 2);
        EXPECT_EQ(box.customButtons[0].text, QString::fromUtf8(c.button));
        EXPECT_EQ(box.customButtons[0].role, QMessageBox::ActionRole);
        EXPECT_EQ(box.customButtons[1].text, QStringLiteral("&Cancel"));
        EXPECT_EQ(box.customButtons[1].role, QMessageBox::RejectRole);
    }
}

TEST(WindowInterfaces, ACommentRowKeepsTheViewSelection)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PipelineModel &document = *w.document();
    const pipe_id_t first = addInput(document);
    const pipe_id_t second = addInput(document);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    document.addComment(document.indexOfPipe(first), QStringLiteral("note"), false);
    const QModelIndex firstCell = document.indexOfPipe(first);
    const QModelIndex secondCell = document.indexOfPipe(second);
    QModelIndex commentRow;
    for (int row = 0; row < document.rowCount(); ++row) {
        // A row whose RowKindRole is 1 is the comment row; the loop keeps the last such row it
        // finds.
        if (document.index(row, 0).data(PipelineModel::RowKindRole).toInt() == 1)
            commentRow = document.index(row, 0);
    }
    ASSERT_TRUE(commentRow.isValid());
    PipelineView *view = w.form().pipelineView;
    ASSERT_NE(view->selectionModel(), nullptr);

    w.followSelectionInView(secondCell, second);
    EXPECT_TRUE(view->isSourceIndexSelected(secondCell));
    // Following a comment row leaves the selection on the second pipe.
    w.followSelectionInView(commentRow, first);
    EXPECT_TRUE(view->isSourceIndexSelected(secondCell)) << "a comment row moves nothing";
    EXPECT_FALSE(view->isSourceIndexSelected(firstCell));
    w.followSelectionInView(firstCell, first);
    EXPECT_TRUE(view->isSourceIndexSelected(firstCell));
    EXPECT_FALSE(view->isSourceIndexSelected(secondCell));
    // An invalid index with pipe 0 clears the selection entirely.
    w.followSelectionInView(QModelIndex(), 0);
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
}

TEST(WindowInterfaces, ThePipeBeingMappedKeepsTheViewSelection)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PipelineModel &document = *w.document();
    const pipe_id_t first = addInput(document);
    const pipe_id_t second = addInput(document);
    const QModelIndex firstCell = document.indexOfPipe(first);
    const QModelIndex secondCell = document.indexOfPipe(second);
    PipelineView *view = w.form().pipelineView;

    w.followSelectionInView(secondCell, second);
    // The "U" operation needs nothing of the window but the help page.
    w.onMappingStarted(second, QModelIndex(), PipeModel::MappingRemove);
    EXPECT_EQ(w.mappingTargetIndex(), secondCell);
    w.followSelectionInView(firstCell, first);
    EXPECT_TRUE(view->isSourceIndexSelected(secondCell));
    w.onMappingFinished();
    EXPECT_FALSE(w.mappingTargetIndex().isValid());
    // Once the mapping has finished, the selection follows again.
    w.followSelectionInView(firstCell, first);
    EXPECT_TRUE(view->isSourceIndexSelected(firstCell));
}

TEST(WindowInterfaces, ClearAllMappingsEmptiesTheDocumentsMappings)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    PipelineModel &document = *w.document();
    const pipe_id_t pipe = addInput(document);
    // The mapping value is built from the pipe id as written; map returns nonzero on success.
    ASSERT_NE(document.map(pipe, 10, 0x7F000000u | (uint32_t(pipe) << 8), 0), 0);
    ASSERT_EQ(document.mappings().usedCount(), 1);
    w.form().actionClearAllMappings->trigger();
    EXPECT_EQ(document.mappings().usedCount(), 0);
}

TEST(WindowInterfaces, TheMicrotuningsDialogRunsThroughTheSeamAndTheRowsAreLaidOutAgain)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    ScriptedDialogs dialogs;
    int layouts = 0;
    // The window outlives the count: the connection ends with `counting`, before the count does.
    QObject counting;
    QObject::connect(w.propertiesModel(), &QAbstractItemModel::layoutChanged, &counting, [&layouts] { ++layouts; });
    w.form().actionManageMicrotunings->trigger();
    // The dialog goes through the seam's Exec path, is identified by its class name, and the
    // properties rows are laid out once afterwards.
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("MicrotuningsDialog"));
    EXPECT_EQ(layouts, 1);
}

} // namespace
} // namespace app_test
