// Inserting a whole preset into the document (from a staging document, from a stream through the
// window's insert preview), the window's report of the result, and a preset dropped from the
// patch browser with the browser's drag data.

#include "editrig.h"

#include "support/document/documentchecker.h"
#include "support/scripteddialogs.h"

#include "document/dummysync.h"
#include "document/loomcratefilemimedata.h"
#include "document/presetinsert.h"

#include "pipecore/records_basic.h"

#include <QBuffer>
#include <QDataStream>
#include <QMetaObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {


// The Transpose values of a row after its Input (the Input's port first).
std::vector<int> rowValues(const PipelineModel &document, int row)
{
    // For a row built by rowsOnPorts on port 5 this gives {5, 50}. Byte 0 is read as int8_t so
    // that a negative transpose comes back negative.
    std::vector<int> values;
    const MidiPipelineTableModel &table = document.tableModel();
    for (int column = 0; column < table.rowPipeCount(row); ++column) {
        const pipe_t pipe = document.pipeAt(table.pipeIdAt(column, row));
        values.push_back(column == 0 ? int(io_get_port(&pipe)) : int(int8_t(pipe.bytes[0])));
    }
    return values;
}

// Rows of Input `port` -> Transpose (port * 10), one per port, ids from `firstId` on.
StoreFixture rowsOnPorts(std::initializer_list<port_t> ports, pipe_id_t firstId = 1)
{
    // Traced for {0, 1, 2} with firstId 1: the pipe pairs are (1, 2), (3, 4) and (5, 6), the
    // transposes 0, 10 and 20, and the orders 0, 1 and 2.
    StoreFixture store;
    pipe_id_t id = firstId;
    uint8_t order = 0;
    for (port_t port : ports) {
        store.setTranspose(pipe_id_t(id + 1), int8_t(port * 10));
        store.addRow(port, order++, {id, pipe_id_t(id + 1)});
        id = pipe_id_t(id + 2);
    }
    return store;
}

// A staging document as the window makes one: no undo stack, no hub.
struct Staging
{
    explicit Staging(const StoreFixture &store, const Annotations &comments = {}, const QString *presetNames = nullptr,
                     const QString *defaultNames = nullptr)
        : document(QSharedPointer<PipelineModel>::create(nullptr, nullptr, store.pipes, store.mappings, presetNames,
                                                         defaultNames, &sync, nullptr))
    {
        document->setCommentCapacity(1024);
        document->setComments(comments);
    }

    DummySync sync;
    QSharedPointer<PipelineModel> document;
};

// ---- insertPreset -------------------------------------------------------------------------------

TEST(InsertPreset, InFrontOfARowWithOneUndoThatKeepsTheDefaultNames)
{
    // The test checks one undo step, the mapping following its pipe, and which name set the undo
    // restores.
    const StoreFixture mine = rowsOnPorts({0, 1, 2});
    EditRig rig(&mine);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();
    const PortNameSet defaultsBefore = rig.document->portNames(PipelineModel::DEFAULT_NAMES);

    StoreFixture theirs = rowsOnPorts({5, 6});
    // The mapping sits on pipe 2, the Transpose of their port-5 row, with key 33. After the insert
    // it is found on row 1, column 1, so mappings follow their pipes to new ids.
    theirs.mappings.addMapping(nullptr, 2, 33, recordFor(1, 4));
    QString presetNames[32];
    QString defaultNames[32];
    presetNames[5] = QStringLiteral("Keys");
    defaultNames[6] = QStringLiteral("Pads");
    Staging staging(theirs, {}, presetNames, defaultNames);

    // The index is row 1, so their rows go in front of the port-1 row.
    const int result = rig.document->insertPreset(256, rig.cell(1, 0), staging.document.data());
    EXPECT_EQ(result, PipelineModel::INSERT_DONE);
    ASSERT_EQ(rig.document->tableModel().rowCount(), 5);
    const std::vector<std::vector<int>> rows{{0, 0}, {5, 50}, {6, 60}, {1, 10}, {2, 20}};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(rowValues(*rig.document, row), rows[size_t(row)]) << "row " << row;
    const std::vector<MidiMappings::param_info_t> mapped =
        rig.document->mappings().paramInfos(rig.idAt(1, 1));
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped.front().key, 33);
    EXPECT_EQ(rig.document->portName(PipelineModel::PRESET_NAMES, 0, 5), QStringLiteral("Keys"));
    EXPECT_EQ(rig.document->portName(PipelineModel::DEFAULT_NAMES, 0, 6), QStringLiteral("Pads"));
    // The single insert moves the version past 1, and undo brings it back to 0.
    EXPECT_GT(rig.document->version(), 1u);

    ASSERT_EQ(rig.stack.count(), 1) << "one undo step";
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(rig.document->portName(PipelineModel::PRESET_NAMES, 0, 5), QString());
    EXPECT_EQ(rig.document->portName(PipelineModel::DEFAULT_NAMES, 0, 6), QStringLiteral("Pads"))
        << "the device default names stay as inserted";
    // The inserted default names are outside the undo step, so after the undo the set still
    // differs from before.
    EXPECT_NE(rig.document->portNames(PipelineModel::DEFAULT_NAMES), defaultsBefore);
}

TEST(InsertPreset, WithoutAnIndexItAppendsCommentsIncluded)
{
    const StoreFixture mine = rowsOnPorts({0});
    // Comments are table rows too: the staging document below has two pipe rows and two comment
    // rows, hence 4.
    EditRig rig(&mine, {{0x0100, QStringLiteral("mine")}});
    const StoreImage before = rig.image();
    const StoreFixture theirs = rowsOnPorts({3, 4});
    Staging staging(theirs, {{0x0000, QStringLiteral("first")}, {0x0100, QStringLiteral("middle")}});
    ASSERT_EQ(staging.document->tableModel().rowCount(), 4);

    // An empty index appends. The rig's own rows stay first, followed by the staging rows in their
    // own order, comments included.
    EXPECT_EQ(rig.document->insertPreset(256, {}, staging.document.data()), PipelineModel::INSERT_DONE);
    const MidiPipelineTableModel &table = rig.document->tableModel();
    ASSERT_EQ(table.rowCount(), 6);
    EXPECT_EQ(rowValues(*rig.document, 0), (std::vector<int>{0, 0}));
    EXPECT_EQ(table.commentText(1), QStringLiteral("mine"));
    EXPECT_EQ(table.commentText(2), QStringLiteral("first"));
    EXPECT_EQ(rowValues(*rig.document, 3), (std::vector<int>{3, 30}));
    EXPECT_EQ(table.commentText(4), QStringLiteral("middle"));
    EXPECT_EQ(rowValues(*rig.document, 5), (std::vector<int>{4, 40}));
    // The hub's annotations follow the document after the insert and again after the undo.
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());
}

TEST(InsertPreset, CommentsWithoutRoomAreLeftOut)
{
    const StoreFixture mine = rowsOnPorts({0});
    // 1024 bytes: the count byte, this entry (its text and 3 bytes) and 20 bytes left.
    const QString big(1024 - 1 - 3 - 20, QLatin1Char('m'));
    EditRig rig(&mine, {{0x0100, big}});
    const StoreFixture theirs = rowsOnPorts({3});
    const QString fits(20 - 3, QLatin1Char('f'));
    // The big entry uses 1 + 1000 + 3 bytes, leaving 20. "fits" needs 17 + 3 = 20 and takes
    // exactly the rest. The long comment needs 31 + 3 = 34 and is skipped, yet the entry after it
    // still goes in.
    Staging staging(theirs, {{0x0000, QStringLiteral("this one is far too long to fit")}, {0x0001, fits}});

    EXPECT_EQ(rig.document->insertPreset(256, {}, staging.document.data()), PipelineModel::INSERT_DONE);
    // Two comments remain: the rig's big one at row 1 and "fits" at row 2.
    EXPECT_EQ(rig.document->commentCount(), 2);
    EXPECT_EQ(rig.document->tableModel().commentText(2), fits);
    EXPECT_EQ(rig.document->commentBytesLeft(), 0);
    EXPECT_EQ(rowValues(*rig.document, 3), (std::vector<int>{3, 30})) << "the pipes go in";
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());
}

TEST(InsertPreset, AnEmptyPresetLeavesNoUndoStep)
{
    const StoreFixture mine = rowsOnPorts({0});
    EditRig rig(&mine);
    const StoreFixture nothing;
    QString defaults[32];
    // Slot 20 is output 4, read back below as portName(DEFAULT_NAMES, 1, 4).
    defaults[20] = QStringLiteral("Out E");
    Staging staging(nothing, {}, nullptr, defaults);
    // With no pipes there is no step and the version stays 0, but the default name still comes in.
    EXPECT_EQ(rig.document->insertPreset(256, {}, staging.document.data()), PipelineModel::INSERT_DONE);
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(rig.document->portName(PipelineModel::DEFAULT_NAMES, 1, 4), QStringLiteral("Out E"));

    // Only comments, none of which fits: nothing goes in, and no step is left behind.
    rig.document->setCommentCapacity(4);
    Staging comments(nothing, {{0x0000, QStringLiteral("too long")}});
    EXPECT_EQ(rig.document->insertPreset(256, {}, comments.document.data()), PipelineModel::INSERT_DONE);
    EXPECT_EQ(rig.stack.count(), 0);
    // No redo is possible either, so no step was pushed and then undone.
    EXPECT_FALSE(rig.stack.canRedo());
    EXPECT_EQ(rig.document->commentCount(), 0);
}

TEST(InsertPreset, RefusalsAndLeftOutMappings)
{
    struct Case
    {
        const char *name;
        uint16_t capacity;
        uint32_t allowed;
        int fillerMappings; // of this document's 63 records
        int result;
        bool changes;
    };
    // The capacity cases bound the pipe count: 9 is exactly enough for the 8 pipes, and 8 is not.
    const Case cases[] = {
        {"room for every pipe", 256, PipelineModel::kAllEdits, 0, PipelineModel::INSERT_DONE, true},
        // 4 pipes in use here and 4 there: 8 > 7.
        {"one pipe too many", 8, PipelineModel::kAllEdits, 0, PipelineModel::INSERT_NO_PIPE_ROOM, false},
        {"exactly enough", 9, PipelineModel::kAllEdits, 0, PipelineModel::INSERT_DONE, true},
        {"adding pipes not allowed", 256, 0x16, 0, PipelineModel::INSERT_NOT_ALLOWED, false},
        {"no free mapping record", 256, PipelineModel::kAllEdits, 63, PipelineModel::INSERT_MAPPINGS_LEFT_OUT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture mine = rowsOnPorts({0, 1});
        // The fillers use keys 0 to 62 on pipe 2, taking every record, so their one mapping is the
        // one left out.
        for (int i = 0; i < c.fillerMappings; ++i)
            mine.mappings.addMapping(nullptr, 2, uint8_t(i), recordFor(1));
        // Every case builds a fresh rig, so the cases do not affect each other.
        EditRig rig(&mine);
        rig.document->setAllowedEdits(c.allowed);
        const StoreImage before = rig.image();
        StoreFixture theirs = rowsOnPorts({5, 6});
        theirs.mappings.addMapping(nullptr, 4, 90, recordFor(1));
        Staging staging(theirs);

        EXPECT_EQ(rig.document->insertPreset(c.capacity, {}, staging.document.data()), c.result);
        // A refusal leaves the store as it was; any change comes with exactly one undo step.
        EXPECT_EQ(!sameStores(rig.image(), before), c.changes);
        EXPECT_EQ(rig.stack.count(), c.changes ? 1 : 0);
        if (c.changes) {
            EXPECT_EQ(rig.document->tableModel().rowCount(), 4) << "the pipes go in all the same";
        }
    }
}

TEST(InsertPreset, TheWindowsReportOfEachResult)
{
    struct Case
    {
        int code;
        QMessageBox::Icon icon;
        const char *title;
        const char *text;
    };
    // Codes 0 and 4 show nothing. The 512 passed below appears in code 2's text, while code 1's
    // limit of 255 is fixed text.
    const Case cases[] = {
        {0, QMessageBox::NoIcon, "", ""},
        {1, QMessageBox::Warning, "Warning",
         "The pipelines couldn't be inserted as the number of pipes in a preset can't go beyond 255."},
        {2, QMessageBox::Warning, "Warning",
         "The pipelines were inserted, but not all mapped parameters could be imported, as their count reached the "
         "limit of 512 in a preset."},
        {3, QMessageBox::Critical, "Error", "Inserting pipelines is not allowed by policy."},
        {4, QMessageBox::NoIcon, "", ""},
    };
    QWidget parent;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // A new ScriptedDialogs for each case, so the count sees only this call's box.
        ScriptedDialogs dialogs;
        showInsertResult(&parent, c.code, 512);
        if (c.icon == QMessageBox::NoIcon) {
            EXPECT_EQ(dialogs.shown().size(), 0);
            continue;
        }
        ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.parent, &parent);
        EXPECT_EQ(box.title, QString::fromUtf8(c.title));
        EXPECT_EQ(box.text, QString::fromUtf8(c.text));
    }
}

// ---- insertPresetFromStream ---------------------------------------------------------------------

TEST(InsertPresetFromStream, TheWindowLoadsAndReports)
{
    // One rig serves all the cases, so the row count grows 2, 3, 4, 5 as the loads succeed.
    const StoreFixture mine = rowsOnPorts({0, 1});
    EditRig rig(&mine);
    rig.document->mappings().addMapping(nullptr, rig.idAt(0, 1), 3, recordFor(1));
    const StoreFixture theirs = rowsOnPorts({7});
    // The buffer stays empty; the rows come from provider.nextModel.
    QBuffer device;
    device.open(QIODevice::ReadOnly);

    struct Case
    {
        const char *name;
        int row;
        bool load;
        bool append;
        int result;
        int rows;
    };
    const Case cases[] = {
        {"the preview is cancelled", 1, false, false, PipelineModel::INSERT_NOTHING_LOADED, 2},
        {"inserted in front of row 1", 1, true, false, PipelineModel::INSERT_DONE, 3},
        {"appended for row -1", -1, true, true, PipelineModel::INSERT_DONE, 4},
        {"appended for the empty last row", 4, true, true, PipelineModel::INSERT_DONE, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingModelDataProvider provider;
        Staging staging(theirs);
        // Leaving nextModel unset makes the load fail, which stands for the cancelled preview.
        if (c.load)
            provider.nextModel = staging.document;
        // Read before the call, to check the free count the provider was told.
        const uint16_t freePipes = rig.document->pipeHeap().freeCount();
        EXPECT_EQ(rig.document->insertPresetFromStream(&provider, QStringLiteral("Bank A"), c.row, &device), c.result);
        ASSERT_EQ(provider.loads.size(), 1);
        const RecordingModelDataProvider::LoadRequest &load = provider.loads.front();
        EXPECT_EQ(load.source, IModelDataProvider::SOURCE_CONTEXT_MENU);
        // Row -1 and row 4 (equal to the row count at that point, the empty last row) both append;
        // row 1 inserts.
        EXPECT_EQ(load.append, c.append);
        EXPECT_EQ(load.title, QStringLiteral("Bank A"));
        EXPECT_EQ(load.freePipes, freePipes);
        EXPECT_EQ(load.freeMappings, StoreFixture::kMappings - 2);
        EXPECT_FALSE(load.hadPatch);
        EXPECT_EQ(provider.reported, QList<int>{c.result});
        EXPECT_EQ(rig.document->tableModel().rowCount(), c.rows);
    }
    // The first insert stays at row 1, pushing the port-1 row to row 2; the later ones went to the
    // end.
    EXPECT_EQ(rowValues(*rig.document, 1), (std::vector<int>{7, 70}));
    EXPECT_EQ(rowValues(*rig.document, 2), (std::vector<int>{1, 10}));
}

// ---- the patch browser's drag data and drops ----------------------------------------------------

loomcrate::PatchExtended patchWithFiles(int files)
{
    // File ids start at 100 and sizes at 12, so every file differs and the whole-record
    // comparisons catch a swap.
    loomcrate::PatchExtended patch;
    patch.id = 41;
    patch.title = "Warm Pad";
    patch.link = "https://patches.example/41";
    for (int i = 0; i < files; ++i)
        patch.files.push_back({100 + i, "https://patches.example/f" + std::to_string(i), 12 + i, "pad.ztp"});
    return patch;
}

TEST(LoomcrateDragData, FormatsAndValues)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPixmap thumbnail(2, 2);
    LoomcrateFileMimeData data(image, thumbnail);
    const QStringList expected{kOnlinePresetFormat, kOnlineResultFormat, kOnlineImageFormat, kOnlineThumbnailFormat,
                               kOnlinePatchFormat};
    // The five formats come in this fixed order.
    EXPECT_EQ(data.formats(), expected);
    for (const QString &format : expected)
        EXPECT_TRUE(data.hasFormat(format)) << format.toStdString();
    EXPECT_FALSE(data.hasFormat(QStringLiteral("text/plain")));
    data.setText(QStringLiteral("Warm Pad"));
    EXPECT_TRUE(data.hasFormat(QStringLiteral("text/plain")));
    // setText adds text/plain as a sixth format.
    EXPECT_EQ(data.formats().size(), 6);

    // The image and thumbnail are there before the download.
    EXPECT_FALSE(data.isDelivered());
    EXPECT_EQ(data.value(kOnlineImageFormat).value<QImage>(), image);
    EXPECT_EQ(data.value(kOnlineThumbnailFormat).value<QPixmap>().size(), QSize(2, 2));

    // The file waits for the download, which is delivered from the task's completion on this thread.
    const loomcrate::PatchExtended patch = patchWithFiles(1);
    // The delivery is queued on this thread, so it can run only while events are processed. The
    // check below passes only if value() lets it run while it waits.
    QMetaObject::invokeMethod(
        &data, [&] { data.deliver("VNKZ bytes", patch, 5); }, Qt::QueuedConnection);
    EXPECT_EQ(data.value(kOnlinePresetFormat).toByteArray(), QByteArray("VNKZ bytes"));
    EXPECT_TRUE(data.isDelivered());
    EXPECT_EQ(data.value(kOnlineResultFormat).toInt(), 5);
    const QVariant record = data.value(kOnlinePatchFormat);
    ASSERT_TRUE(record.canConvert<loomcrate::PatchExtended>());
    EXPECT_EQ(record.value<loomcrate::PatchExtended>(), patch);
    // An unknown format gives an invalid variant.
    EXPECT_FALSE(data.value(QStringLiteral("application/x-other")).isValid());
}

TEST(LoomcrateDragData, DeliveryFromAWorkerThread)
{
    LoomcrateFileMimeData data{QImage(), QPixmap()};
    // The lambda holds data by reference. worker is declared after data, so it is destroyed first,
    // and only after wait() has joined the thread.
    std::unique_ptr<QThread> worker(QThread::create([&] { data.deliver("bytes", patchWithFiles(0), 0); }));
    worker->start();
    EXPECT_EQ(data.value(kOnlinePresetFormat).toByteArray(), QByteArray("bytes"));
    worker->wait();
}

TEST(OnlinePresetDrop, EmitsTheDroppedPatchForTheWindow)
{
    const StoreFixture mine = rowsOnPorts({0, 1});
    EditRig rig(&mine);
    QSignalSpy dropped(rig.document.get(), &PipelineModel::loomcratePresetDropped);
    ASSERT_TRUE(dropped.isValid());
    const StoreImage before = rig.image();

    struct Case
    {
        const char *name;
        int files;
        int row;
        int column;
        QModelIndex parent;
        QModelIndex index; // of the signal
    };
    // Between rows, the signal's index is cell(row, 0). Onto a cell, it is that parent. With
    // neither, the index is invalid, and a patch without files sends an empty file.
    const Case cases[] = {
        {"between rows", 2, 1, 0, {}, rig.cell(1, 0)},
        {"onto a cell", 1, -1, -1, rig.cell(0, 1), rig.cell(0, 1)},
        {"a patch without files", 0, -1, -1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dropped.clear();
        QImage image(1, 1, QImage::Format_RGB32);
        LoomcrateFileMimeData data(image, QPixmap(3, 3));
        const loomcrate::PatchExtended patch = patchWithFiles(c.files);
        data.deliver("preset bytes", patch, 0);
        // canDropMimeData must accept the data before dropMimeData is tried.
        ASSERT_TRUE(rig.document->canDropMimeData(&data, Qt::CopyAction, c.row, c.column, c.parent));
        EXPECT_TRUE(rig.document->dropMimeData(&data, Qt::CopyAction, c.row, c.column, c.parent));
        ASSERT_EQ(dropped.count(), 1);
        const QList<QVariant> arguments = dropped.takeFirst();
        EXPECT_EQ(arguments.at(0).toModelIndex(), c.index);
        EXPECT_EQ(arguments.at(1).value<loomcrate::PatchExtended>(), patch);
        EXPECT_EQ(arguments.at(2).value<QImage>(), image);
        EXPECT_EQ(arguments.at(3).value<QPixmap>().size(), QSize(3, 3));
        EXPECT_EQ(arguments.at(4).toInt(), 0);
        EXPECT_EQ(arguments.at(5).value<loomcrate::File>(),
                  c.files > 0 ? patch.files.front() : loomcrate::File()) << "the first file, or an empty one";
        EXPECT_EQ(arguments.at(6).toByteArray(), QByteArray("preset bytes"));
    }
    // No undo step is left either.
    EXPECT_TRUE(sameStores(rig.image(), before)) << "the window inserts it, not the drop";
    EXPECT_EQ(rig.stack.count(), 0);
}

TEST(OnlinePresetDrop, AFailedDownloadOrForeignDataIsRefused)
{
    EditRig rig;
    QSignalSpy dropped(rig.document.get(), &PipelineModel::loomcratePresetDropped);
    ScriptedDialogs dialogs;

    LoomcrateFileMimeData failed{QImage(), QPixmap()};
    // Result -3 with no bytes: the drop is refused with a critical box that has no parent and
    // names the code.
    failed.deliver({}, patchWithFiles(1), -3);
    EXPECT_FALSE(rig.document->dropMimeData(&failed, Qt::CopyAction, 0, 0, {}));
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Downloading the preset failed with error -3!"));

    // The same formats as plain bytes (another process) are not the browser's drag data.
    QMimeData plain;
    plain.setData(kOnlinePresetFormat, "VNKZ");
    plain.setData(kOnlineResultFormat, "-3");
    plain.setData(kOnlinePatchFormat, "x");
    // Both calls refuse it without a box (the count stays 1) and without the signal.
    EXPECT_FALSE(rig.document->dropMimeData(&plain, Qt::CopyAction, 0, 0, {}));
    EXPECT_FALSE(rig.document->handleOnlinePresetDrop(&plain, Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(dropped.count(), 0);
}

} // namespace
