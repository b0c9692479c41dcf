// The document's context menu and the pipeline view's actions, on the offscreen platform without
// running a menu: the entries as data for each state of a cell, the document and the hub, the
// action behind each entry, the end of a drag out of the window, deleting, comments, and moving
// every pipeline of a port through the port selection dialog.

#include "editrig.h"

#include "support/document/documentchecker.h"
#include "support/scripteddialogs.h"

#include "document/dragpayloads.h"
#include "document/dummysync.h"
#include "document/pipenameprovider.h"
#include "document/portselectiondialog.h"

#include "pipecore/heappipes.h"
#include "pipecore/records_basic.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {


// Row 0: Input 0 -> Transpose 2 (a mapping on key 10) -> Output 3 on port 4; with kOneComment a
// comment; then Input 1 -> Transpose 5 (bypassed). Slots 1-5 in use.
StoreFixture menuFixture()
{
    // setOutput comes before addRow so pipe 3 is added as an Output on port 4. The bypass flag and
    // the mapping are written straight into the fixture records. With kOneComment, the comment
    // lands at row 1 in the tests below.
    StoreFixture store;
    store.setOutput(3, 4);
    store.addRow(0, 0, {1, 2, 3});
    store.addRow(1, 1, {4, 5});
    pipe_set_bypass(&store.pipeRecords[5], 1);
    store.mappings.addMapping(nullptr, 2, 10, recordFor(1));
    return store;
}

const Annotations kOneComment{{0x0100, QStringLiteral("between")}};

// An entry flattened for comparison: "text|action|enabled|state", children after " > ".
QString describe(const PipelineMenuEntry &entry)
{
    // Flattens an entry to "text|action|enabled|state", for example "&Bypass|3|on|1"; children are
    // described recursively and joined with ", " after " > ".
    QString text = QStringLiteral("%1|%2|%3|%4")
                       .arg(entry.text)
                       .arg(entry.action)
                       .arg(entry.enabled ? QStringLiteral("on") : QStringLiteral("off"))
                       .arg(entry.state);
    if (!entry.children.empty()) {
        QStringList children;
        for (const PipelineMenuEntry &child : entry.children)
            children << describe(child);
        text += QStringLiteral(" > ") + children.join(QStringLiteral(", "));
    }
    return text;
}

QStringList describe(const PipelineMenuEntries &entries)
{
    QStringList list;
    for (const PipelineMenuEntry &entry : entries)
        list << describe(entry);
    return list;
}

// Searches only the top level and returns the first entry with a matching action, or null; submenu
// children are not searched.
const PipelineMenuEntry *findEntry(const PipelineMenuEntries &entries, int action)
{
    for (const PipelineMenuEntry &entry : entries) {
        if (entry.action == action)
            return &entry;
    }
    return nullptr;
}

// The window's side of loading: the stream the document hands over goes into a staging document,
// which comes back unless the preview is cancelled.
class LoadingProvider : public RecordingModelDataProvider
{
public:
    // accept decides whether the staging document is handed back; streamed and lastLoaded are kept
    // either way, so tests can inspect what a cancelled preview would have loaded.
    bool accept = true;
    QByteArray streamed;
    QSharedPointer<PipelineModel> lastLoaded;

    void loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                        const QString &title, uint16_t freePipes, uint16_t freeMappings,
                        const loomcrate::PatchExtended *patch, const QImage &image) override
    {
        // The base class records the call in its loads list. It gets a null model, so only this
        // override decides what goes back to the document.
        RecordingModelDataProvider::loadPresetData(nullptr, source, append, device, title, freePipes, freeMappings,
                                                   patch, image);
        streamed = device->readAll();
        // The staging document has room for 256 pipes and 64 mappings, uses its own DummySync, and
        // gets a 1024-byte comment capacity before loading. If loading fails, it returns without
        // touching *model or lastLoaded.
        auto staging = QSharedPointer<PipelineModel>::create(nullptr, nullptr, uint16_t(256), uint16_t(64), nullptr,
                                                             nullptr, &m_sync, nullptr);
        staging->setCommentCapacity(1024);
        QDataStream stream(streamed);
        if (!staging->loadFromStream(stream))
            return;
        lastLoaded = staging;
        if (accept)
            *model = staging;
    }

private:
    DummySync m_sync;
};

// A hub's read-back of a preset: a heap store with the fixture's records, heads and mappings.
QSharedPointer<HeapPipes> hubPreset(const StoreFixture &store)
{
    // Copies all 256 slot records, the head of every pipe list and the mappings, so a read of the
    // preset sees the fixture's pipelines.
    auto heap = QSharedPointer<HeapPipes>::create(uint16_t(256), uint16_t(StoreFixture::kMappings));
    for (int id = 0; id < 256; ++id)
        *heap->store().slotRecord(pipe_id_t(id)) = store.pipeRecords[id];
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        heap->store().setPipelineHead(list, store.pipes.pipelineHead(list), false);
    heap->copyFrom(store.mappings);
    return heap;
}

// ---- entries ------------------------------------------------------------------------------------

TEST(PipelineMenu, EntriesOfEachKindOfCell)
{
    // The hub is in sync with annotation support, the current preset is 2, and bits 0 and 2 of the
    // stored mask are set.
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    rig.sync.inSync = true;
    rig.sync.capabilities = ISync::CAPABILITY_ANNOTATIONS;
    rig.sync.preset = 2;
    rig.sync.storedMask = 0b00000101;
    PipelineModel &doc = *rig.document;
    ASSERT_EQ(doc.tableModel().rowKind(1), MidiPipelineTableModel::ROW_COMMENT);

    // Preset 2 is shown one-based as "(3)". Only stored slots 1 and 3 are enabled, and the stored
    // current slot also carries "(stored)". The separator entry has action -1 and state 3. Current
    // Preset is action 6 and the slots are actions 7 to 14.
    const QString presets = QStringLiteral(
        "%1 from &Preset...|-1|on|0 > &Current Preset (3)|6|on|0, |-1|off|3, Preset &1|7|on|0, Preset &2|8|off|0, "
        "Preset &3 (stored)|9|on|0, Preset &4|10|off|0, Preset &5|11|off|0, Preset &6|12|off|0, Preset &7|13|off|0, "
        "Preset &8|14|off|0");
    struct Case
    {
        const char *name;
        int row;
        int column;
        QStringList entries;
    };
    // Bypass has state 1 on a pipe that isn't bypassed and 2 on the bypassed one. A source offers
    // "Remove Whole Pipeline" and a source-port entry; the Output on port 4 offers the destination
    // entry named "USB A". The empty row 3 offers Append instead of Insert. A comment row offers
    // only Remove, and an invalid row or column gives no entries.
    const Case cases[] = {
        {"the source of a pipeline", 0, 0,
         {"Add Comment...|15|on|0", "&Remove Whole Pipeline|0|on|0", "&Duplicate Whole Pipeline|1|on|0",
          "Duplicate Whole Pipeline (with &Mappings)|2|on|0", "&Bypass|3|on|1", "&Change Source of all MIDI A pipes|5|on|0",
          "Insert from &File...|4|on|0", presets.arg("Insert")}},
        {"a pipe inside the row", 0, 1,
         {"Add Comment...|15|on|0", "&Remove|0|on|0", "&Duplicate Whole Pipeline|1|on|0",
          "Duplicate Whole Pipeline (with &Mappings)|2|on|0", "&Bypass|3|on|1", "Insert from &File...|4|on|0",
          presets.arg("Insert")}},
        {"the Output", 0, 2,
         {"Add Comment...|15|on|0", "&Remove|0|on|0", "&Duplicate Whole Pipeline|1|on|0",
          "Duplicate Whole Pipeline (with &Mappings)|2|on|0", "&Bypass|3|on|1",
          "&Change Destination of all USB A pipes|5|on|0", "Insert from &File...|4|on|0", presets.arg("Insert")}},
        {"a bypassed pipe", 2, 1,
         {"Add Comment...|15|on|0", "&Remove|0|on|0", "&Duplicate Whole Pipeline|1|on|0",
          "Duplicate Whole Pipeline (with &Mappings)|2|on|0", "&Bypass|3|on|2", "Insert from &File...|4|on|0",
          presets.arg("Insert")}},
        {"the empty last row", 3, 0, {"Add Comment...|15|on|0", "Append from &File...|4|on|0", presets.arg("Append")}},
        {"a comment row", 1, 0, {"&Remove|0|on|0"}},
        {"no row", -1, 0, {}},
        {"no column", 0, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(doc.menuEntries(c.row, c.column)), c.entries);
    }
}

TEST(PipelineMenu, EntriesFollowTheAllowedEditsAndTheHub)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    PipelineModel &doc = *rig.document;

    struct Case
    {
        const char *name;
        uint32_t allowed;
        bool inSync;
        QStringList source; // row 0, column 0
        QStringList comment;
    };
    const Case cases[] = {
        {"no hub: no preset submenu", PipelineModel::kAllEdits, false,
         {"Add Comment...|15|on|0", "&Remove Whole Pipeline|0|on|0", "&Duplicate Whole Pipeline|1|on|0",
          "Duplicate Whole Pipeline (with &Mappings)|2|on|0", "&Bypass|3|on|1",
          "&Change Source of all MIDI A pipes|5|on|0", "Insert from &File...|4|on|0"},
         {"&Remove|0|on|0"}},
        {"the insert preview's mask", 0x16, false,
         {"Add Comment...|15|on|0", "&Remove Whole Pipeline|0|on|0", "&Bypass|3|on|1",
          "&Change Source of all MIDI A pipes|5|on|0"},
         {"&Remove|0|on|0"}},
        {"nothing allowed", 0, true, {"Add Comment...|15|off|0"}, {}},
        {"a hub in sync without comment storage", PipelineModel::kAllEdits & ~PipelineModel::EDIT_ADD_PIPE, true,
         {"Add Comment...|15|off|0", "&Remove Whole Pipeline|0|on|0", "&Bypass|3|on|1",
          "&Change Source of all MIDI A pipes|5|on|0"},
         {"&Remove|0|on|0"}},
    };
    // All cases share one rig. Each case sets both the allowed edits and the sync flag, so the
    // order of cases doesn't matter. The rig's sync never gets the annotations capability here, so
    // in sync Add Comment stays disabled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc.setAllowedEdits(c.allowed);
        rig.sync.inSync = c.inSync;
        EXPECT_EQ(describe(doc.menuEntries(0, 0)), c.source);
        EXPECT_EQ(describe(doc.menuEntries(1, 0)), c.comment);
    }
}

TEST(PipelineMenu, NoCommentRoomAndNoFreeSlotDisableTheirEntries)
{
    const StoreFixture store = menuFixture();
    // One comment that takes all but two bytes of the 1024.
    EditRig rig(&store, {{0x0100, QString(1024 - 1 - 3 - 2, QLatin1Char('c'))}});
    PipelineModel &doc = *rig.document;
    const PipelineMenuEntries entries = doc.menuEntries(0, 1);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(describe(entries.front()), QStringLiteral("Add Comment... (Length exceeed)|15|off|0"));

    // No free pipe slot: the adding entries stay, disabled; the submenu too.
    rig.sync.inSync = true;
    rig.sync.storedMask = 1;
    // A capacity of 6 with every slot in use leaves no free slot. Duplicate, duplicate with
    // mappings and insert from file are still listed but disabled, and so is the preset submenu
    // that closes the list.
    doc.setPipeCapacity(6); // slots 0-5, all in use
    ASSERT_EQ(doc.pipeHeap().freeCount(), 0);
    const PipelineMenuEntries full = doc.menuEntries(0, 1);
    for (int action : {MENU_ACTION_DUPLICATE, MENU_ACTION_DUPLICATE_WITH_MAPPINGS, MENU_ACTION_INSERT_FROM_FILE}) {
        const PipelineMenuEntry *entry = findEntry(full, action);
        ASSERT_TRUE(entry) << action;
        EXPECT_FALSE(entry->enabled) << action;
    }
    EXPECT_FALSE(full.back().enabled) << describe(full.back()).toStdString();
}

TEST(PipelineMenu, ThePresetSubmenuNeedsAStoredSlotOrRows)
{
    // In an empty document row 0 is the empty last row, so the entries are Add Comment, Append
    // from File and the preset submenu.
    EditRig rig; // an empty document
    rig.sync.inSync = true;
    struct Case
    {
        const char *name;
        uint32_t stored;
        uint8_t current;
        bool submenu;
        QString slot2;
    };
    // The submenu is enabled only if the current slot is stored; a stored slot that isn't current
    // doesn't help. Children: index 0 is Current Preset, 1 the separator and 2 onward slots 1 to
    // 8, so children[3] is slot 2.
    const Case cases[] = {
        {"nothing stored and no rows", 0, 1, false, "Preset &2|8|off|0"},
        {"the current slot stored", 0b10, 1, true, "Preset &2 (stored)|8|on|0"},
        {"another slot stored", 0b100, 1, true, "Preset &2|8|off|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.sync.storedMask = c.stored;
        rig.sync.preset = c.current;
        const PipelineMenuEntries entries = rig.document->menuEntries(0, 0);
        ASSERT_EQ(entries.size(), 3u);
        const PipelineMenuEntry &submenu = entries.back();
        EXPECT_EQ(submenu.text, QStringLiteral("Append from &Preset..."));
        EXPECT_EQ(submenu.enabled, c.submenu);
        ASSERT_EQ(submenu.children.size(), 10u);
        // Current Preset is off in every case here, with no rows in the document.
        EXPECT_EQ(describe(submenu.children[0]), QStringLiteral("&Current Preset (2)|6|off|0"));
        EXPECT_EQ(describe(submenu.children[3]), c.slot2);
    }
}

TEST(PipelineMenu, ThePortEntryNamesThePortAsTheProviderDoes)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store);
    SyncedPipeNameProvider names(&rig.sync, rig.document.get());
    rig.document->setPipeNameProvider(&names);
    PortNameSet preset;
    preset[0] = QStringLiteral("Keys");
    // A preset name for port 0 makes the entry read "MIDI Keys" instead of "MIDI A".
    rig.document->setPortNames(PipelineModel::PRESET_NAMES, preset, false);
    const PipelineMenuEntries entries = rig.document->menuEntries(0, 0);
    const PipelineMenuEntry *entry = findEntry(entries, MENU_ACTION_CHANGE_PORT);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, QStringLiteral("&Change Source of all MIDI Keys pipes"));
    // names goes out of scope before rig, so the document's pointer to it is cleared first.
    rig.document->setPipeNameProvider(nullptr);
}

// ---- actions ------------------------------------------------------------------------------------

TEST(PipelineMenuActions, EditsOfTheCell)
{
    struct Case
    {
        const char *name;
        int row;
        int column;
        int action;
        int rows;             // afterwards
        int commentCount;     // afterwards
        int pipeCount;        // used slots afterwards
        bool lastRowBypassed; // the last row's Transpose afterwards
        int mappingsOfCopy;   // mappings of row 1 column 1 afterwards (-1: not looked at)
    };
    // Counted from the data: pipeCount starts at 6 here, since removing a comment leaves 6.
    // Removing one pipe leaves 5, removing the two-pipe pipeline leaves 4, and duplicating the
    // three-pipe row gives 9. Bypass on the already bypassed Transpose clears its flag.
    const Case cases[] = {
        {"remove a pipe", 0, 1, MENU_ACTION_REMOVE, 3, 1, 5, true, -1},
        {"remove a pipeline", 2, 0, MENU_ACTION_REMOVE, 2, 1, 4, false, -1},
        {"remove a comment", 1, 0, MENU_ACTION_REMOVE, 2, 0, 6, true, -1},
        {"duplicate", 0, 2, MENU_ACTION_DUPLICATE, 4, 1, 9, true, 0},
        {"duplicate with mappings", 0, 2, MENU_ACTION_DUPLICATE_WITH_MAPPINGS, 4, 1, 9, true, 1},
        {"bypass clears a set flag", 2, 1, MENU_ACTION_BYPASS, 3, 1, 6, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreFixture store = menuFixture();
        EditRig rig(&store, kOneComment);
        DocumentChecker checker(rig.document.get());
        const StoreImage before = rig.image();
        RecordingModelDataProvider provider;

        rig.document->onMenuAction(&provider, c.row, c.column, c.action);
        ASSERT_EQ(rig.stack.count(), 1) << "one undo step";
        EXPECT_EQ(rig.document->tableModel().rowCount(), c.rows);
        EXPECT_EQ(rig.document->commentCount(), c.commentCount);
        EXPECT_EQ(rig.document->pipeCount(), c.pipeCount);
        // The last row holds the Transpose 5 pipeline unless that pipeline was the one removed,
        // which the next condition skips.
        const int bypassRow = rig.document->tableModel().rowCount() - 1;
        if (c.row != 2 || c.action != MENU_ACTION_REMOVE) {
            const pipe_t pipe = rig.document->pipeAt(rig.idAt(bypassRow, 1));
            EXPECT_EQ(pipe_get_bypass(&pipe), c.lastRowBypassed);
        }
        if (c.mappingsOfCopy >= 0) {
            // The copy: the other row of three pipes.
            int copyRow = -1;
            for (int row = 1; row < rig.document->tableModel().rowCount(); ++row) {
                if (rig.document->tableModel().rowPipeCount(row) == 3)
                    copyRow = row;
            }
            ASSERT_GE(copyRow, 1);
            // paramInfos counts the mappings on the copy's Transpose: 0 without mappings and 1
            // (key 10) with them.
            EXPECT_EQ(int(rig.document->mappings().paramInfos(rig.idAt(copyRow, 1)).size()), c.mappingsOfCopy);
        }
        rig.stack.undo();
        EXPECT_TRUE(sameStores(rig.image(), before));
        // None of these actions may go through the window's loading path.
        EXPECT_TRUE(provider.loads.isEmpty());
    }
}

TEST(PipelineMenuActions, RefusedEditsDoNothing)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    rig.document->setAllowedEdits(0);
    RecordingModelDataProvider provider;
    // Every action in the range is tried on both columns of rows 0 to 2 with nothing allowed; the
    // actions that report through the window are skipped here.
    for (int action = MENU_ACTION_REMOVE; action <= MENU_ACTION_ADD_COMMENT; ++action) {
        if (action == MENU_ACTION_INSERT_FROM_FILE || action == MENU_ACTION_INSERT_CURRENT_PRESET ||
            action == MENU_ACTION_CHANGE_PORT || action >= MENU_ACTION_INSERT_PRESET_SLOT)
            continue; // these report through the window; below
        for (int row : {0, 1, 2}) {
            rig.document->onMenuAction(&provider, row, 1, action);
            rig.document->onMenuAction(&provider, row, 0, action);
        }
    }
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.document->version(), 0u);

    // Inserting is refused with code 3, reported by the window.
    LoadingProvider loader;
    rig.document->onMenuAction(&loader, 0, 0, MENU_ACTION_INSERT_CURRENT_PRESET);
    EXPECT_EQ(loader.reported, QList<int>{PipelineModel::INSERT_NOT_ALLOWED});
    EXPECT_EQ(rig.stack.count(), 0);
}

TEST(PipelineMenuActions, InsertingFromAFile)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store);
    ScriptedDialogs dialogs;
    QWidget parent;
    LoadingProvider provider;
    provider.parent = &parent;

    // Cancelled: nothing at all.
    rig.document->onMenuAction(&provider, 2, 0, MENU_ACTION_INSERT_FROM_FILE);
    EXPECT_TRUE(provider.loads.isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // A file that cannot be opened.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    provider.fileName = dir.filePath(QStringLiteral("missing.ztp"));
    rig.document->onMenuAction(&provider, 2, 0, MENU_ACTION_INSERT_FROM_FILE);
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.parent, &parent);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    // The path is shown with native separators, and the box's parent is the provider's parent
    // widget.
    EXPECT_EQ(box.text, QStringLiteral("File %1 couldn't be opened for reading!")
                            .arg(QDir::toNativeSeparators(provider.fileName)));
    EXPECT_TRUE(provider.loads.isEmpty());

    // A preset file: its complete base name is the preview's title.
    EditRig other;
    // The source document for the file holds a single Input on port 9.
    other.document->addPipe([] {
        pipe_t pipe;
        input_init(&pipe, 9);
        return pipe;
    }(), {}, false);
    QByteArray bytes;
    ASSERT_TRUE(PipelineModel::snapshot(*other.document, bytes));
    // The title keeps everything before the last suffix, so "My Bank.v2.ztp" becomes "My Bank.v2".
    provider.fileName = dir.filePath(QStringLiteral("My Bank.v2.ztp"));
    QFile file(provider.fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // This rig has no comment, so row 1 is the second pipeline. The file's pipeline is inserted
    // there, which makes three rows with its Input on port 9 at row 1.
    rig.document->onMenuAction(&provider, 1, 0, MENU_ACTION_INSERT_FROM_FILE);
    ASSERT_EQ(provider.loads.size(), 1);
    EXPECT_EQ(provider.loads.front().title, QStringLiteral("My Bank.v2"));
    EXPECT_EQ(provider.loads.front().source, IModelDataProvider::SOURCE_CONTEXT_MENU);
    EXPECT_FALSE(provider.loads.front().append);
    EXPECT_EQ(provider.reported, QList<int>{PipelineModel::INSERT_DONE});
    ASSERT_EQ(rig.document->tableModel().rowCount(), 3);
    const pipe_t inserted = rig.document->pipeAt(rig.idAt(1, 0));
    EXPECT_EQ(io_get_port(&inserted), 9);
}

TEST(PipelineMenuActions, InsertingTheCurrentPreset)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    LoadingProvider provider;
    const StoreImage before = rig.image();

    // Row 3 is past the document's rows, so the preset is appended. The document's own two
    // pipelines and comment come back through the stream, which gives 6 rows and 2 comments.
    rig.document->onMenuAction(&provider, 3, 0, MENU_ACTION_INSERT_CURRENT_PRESET);
    ASSERT_EQ(provider.loads.size(), 1);
    EXPECT_EQ(provider.loads.front().title, QStringLiteral("Current Preset"));
    EXPECT_TRUE(provider.loads.front().append);
    EXPECT_EQ(provider.reported, QList<int>{PipelineModel::INSERT_DONE});
    EXPECT_EQ(rig.document->tableModel().rowCount(), 6) << "the document twice, its comment included";
    EXPECT_EQ(rig.document->commentCount(), 2);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));

    // A cancelled preview inserts nothing and says so.
    provider.accept = false;
    // With accept false the staging document is still built, but it isn't handed back.
    rig.document->onMenuAction(&provider, 0, 0, MENU_ACTION_INSERT_CURRENT_PRESET);
    EXPECT_EQ(provider.reported.last(), PipelineModel::INSERT_NOTHING_LOADED);
    EXPECT_TRUE(sameStores(rig.image(), before));
}

TEST(PipelineMenuActions, InsertingAHubPresetSlot)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store);
    PortNameSet defaults;
    defaults[3] = QStringLiteral("Mine");
    rig.document->setPortNames(PipelineModel::DEFAULT_NAMES, defaults, false);
    rig.sync.inSync = true;
    // Only bit 2 is set, so slot 2 (shown as "Preset 3") is the only one that is read.
    rig.sync.storedMask = 0b0100;
    rig.sync.description = QStringLiteral("Slot three");
    rig.sync.presetNames[1] = QStringLiteral("Hub keys");
    rig.sync.hubAnnotations = {{0x0000, QStringLiteral("from the hub")}};
    // The hub's preset: an Input on port 7 followed by Transpose 8, with one mapping.
    StoreFixture hubStore;
    hubStore.setTranspose(8, 12);
    hubStore.addRow(7, 0, {4, 8});
    hubStore.mappings.addMapping(nullptr, 8, 20, recordFor(1, 6));
    rig.sync.presetToRead = hubPreset(hubStore);
    // Calls are cleared so the counts below come only from the slot insertions.
    rig.sync.clearCalls();
    LoadingProvider provider;

    // A slot without a stored preset reads nothing.
    rig.document->onMenuAction(&provider, 0, 0, MENU_ACTION_INSERT_PRESET_SLOT + 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("readPreset(1)")), 0);
    EXPECT_TRUE(provider.loads.isEmpty());

    rig.document->onMenuAction(&provider, 0, 0, MENU_ACTION_INSERT_PRESET_SLOT + 2);
    EXPECT_EQ(rig.sync.count(QStringLiteral("readPreset(2)")), 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("presetDescription(2)")), 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("readPresetPortNames(2)")), 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("readAnnotations(2)")), 1);
    ASSERT_EQ(provider.loads.size(), 1);
    EXPECT_EQ(provider.loads.front().title, QStringLiteral("Preset 3"));
    ASSERT_TRUE(provider.lastLoaded);
    const PipelineModel &staged = *provider.lastLoaded;
    EXPECT_EQ(staged.description(), QStringLiteral("Slot three"));
    EXPECT_EQ(staged.portName(PipelineModel::PRESET_NAMES, 0, 1), QStringLiteral("Hub keys"));
    // Preset port names come from the hub, while default names are taken from this document.
    EXPECT_EQ(staged.portName(PipelineModel::DEFAULT_NAMES, 0, 3), QStringLiteral("Mine")) << "this document's";
    EXPECT_EQ(staged.comments(), rig.sync.hubAnnotations);
    ASSERT_EQ(staged.tableModel().rowCount(), 2);
    EXPECT_EQ(provider.reported, QList<int>{PipelineModel::INSERT_DONE});
    // Inserted in front of row 0: the comment, then the hub's pipeline with its mapping.
    EXPECT_EQ(rig.document->tableModel().commentText(0), QStringLiteral("from the hub"));
    const pipe_t input = rig.document->pipeAt(rig.idAt(1, 0));
    EXPECT_EQ(io_get_port(&input), 7);
    EXPECT_EQ(rig.document->mappings().paramInfos(rig.idAt(1, 1)).size(), 1u);

    // A failed read inserts nothing and shows nothing.
    rig.sync.presetToRead.reset();
    ScriptedDialogs dialogs;
    rig.document->onMenuAction(&provider, 0, 0, MENU_ACTION_INSERT_PRESET_SLOT + 2);
    EXPECT_EQ(provider.loads.size(), 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST(PipelineMenuActions, AddCommentAsksTheView)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store);
    QModelIndex requested;
    PipelineModel *asked = nullptr;
    QObject::connect(rig.document.get(), &PipelineModel::addCommentRequested,
                     [&](const QModelIndex &index, PipelineModel &model) {
                         requested = index;
                         asked = &model;
                     });
    // An action on any cell of a row asks for a comment at that row's head cell; here (2,1) gives
    // (2,0).
    rig.document->onMenuAction(nullptr, 2, 1, MENU_ACTION_ADD_COMMENT);
    EXPECT_EQ(requested, rig.cell(2, 0));
    EXPECT_EQ(asked, rig.document.get());

    requested = {};
    rig.document->addCommentAt(rig.cell(0, 2));
    EXPECT_EQ(requested, rig.cell(0, 0));

    requested = {};
    // With comments not allowed, the request emits nothing and pushes nothing.
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_ADD_COMMENT);
    rig.document->requestAddComment(0);
    EXPECT_FALSE(requested.isValid());
    EXPECT_EQ(rig.stack.count(), 0);
}

// ---- the view's actions -------------------------------------------------------------------------

TEST(PipelineUIActions, OnlyAnAcceptedMoveOutOfTheProgramRemovesThePipes)
{
    struct Case
    {
        const char *name;
        Qt::DropAction result;
        Qt::KeyboardModifiers modifiers;
        bool overOwnView;
        bool foreign;
        uint32_t allowed;
        bool removed;
    };
    const uint32_t all = PipelineModel::kAllEdits;
    // Only a MoveAction with no modifier or with Shift removes the pipes, and only if the pointer
    // is not over its own view, the drag is this document's, and both moving and adding pipes are
    // allowed. Ctrl, Alt, a copy or an ignored drop leave everything as it was.
    const Case cases[] = {
        {"a move another program accepted", Qt::MoveAction, Qt::NoModifier, false, false, all, true},
        {"Escape or a refusing window", Qt::IgnoreAction, Qt::NoModifier, false, false, all, false},
        {"a copy the target chose", Qt::CopyAction, Qt::NoModifier, false, false, all, false},
        {"Ctrl held", Qt::MoveAction, Qt::ControlModifier, false, false, all, false},
        {"Alt held", Qt::MoveAction, Qt::AltModifier, false, false, all, false},
        {"Shift held", Qt::MoveAction, Qt::ShiftModifier, false, false, all, true},
        {"over its own view", Qt::MoveAction, Qt::NoModifier, true, false, all, false},
        {"another document's drag", Qt::MoveAction, Qt::NoModifier, false, true, all, false},
        {"moves not allowed", Qt::MoveAction, Qt::NoModifier, false, false, all & ~PipelineModel::EDIT_MOVE, false},
        {"adding not allowed", Qt::MoveAction, Qt::NoModifier, false, false, all & ~PipelineModel::EDIT_ADD_PIPE,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreFixture store = menuFixture();
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        // The payload is built from cell (0,1) before the allowed edits change.
        std::unique_ptr<QMimeData> mime(rig.document->mimeData({rig.cell(0, 1)}));
        ASSERT_TRUE(mime);
        if (c.foreign)
            mime->setData(kOwnerFormat, dragpayload::encodeOwner(rig.document->ownerId() + 1));
        rig.document->setAllowedEdits(c.allowed);
        const StoreImage before = rig.image();
        // Cleared so any call the drag end makes to the sync shows up in the check below.
        rig.sync.clearCalls();

        rig.document->onPipesDraggedOut(mime.get(), c.modifiers, c.overOwnView, c.result);
        if (c.removed) {
            EXPECT_EQ(rig.stack.count(), 1) << "one undo step";
            // The dragged pipe is gone, leaving 2 of row 0's 3 pipes.
            EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 2);
            rig.stack.undo();
            EXPECT_TRUE(sameStores(rig.image(), before));
        } else {
            EXPECT_EQ(rig.stack.count(), 0);
            EXPECT_TRUE(sameStores(rig.image(), before));
            EXPECT_EQ(rig.listener.outermostBatches, 0) << "the hub is told nothing";
            EXPECT_TRUE(rig.sync.calls.isEmpty()) << rig.sync.calls.join(QStringLiteral(", ")).toStdString();
        }
    }
}

// Records its own redo, undo and end.
class MarkerCommand : public QUndoCommand
{
public:
    explicit MarkerCommand(QStringList *log) : m_log(log) {}
    // The destructor logs "deleted", which shows that the document threw the command away without
    // running it.
    ~MarkerCommand() override { m_log->append(QStringLiteral("deleted")); }
    void redo() override { m_log->append(QStringLiteral("redo")); }
    void undo() override { m_log->append(QStringLiteral("undo")); }

private:
    QStringList *m_log;
};

TEST(PipelineUIActions, DeletingTheSelection)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();
    QStringList log;

    // In an order that stays valid while removing: the later row first.
    rig.document->deleteIndexes({rig.cell(2, 1), rig.cell(1, 0), rig.cell(0, 2), rig.cell(5, 0)}, new MarkerCommand(&log));
    ASSERT_EQ(rig.stack.count(), 1) << "one undo step";
    EXPECT_EQ(log, QStringList{QStringLiteral("redo")});
    EXPECT_EQ(rig.document->commentCount(), 0);
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 2);
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(1), 1);
    EXPECT_EQ(rig.listener.outermostBatches, 1);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));
    EXPECT_EQ(log, (QStringList{QStringLiteral("redo"), QStringLiteral("undo")}));

    // Not allowed: the extra command is deleted and nothing changes.
    rig.stack.clear();
    // The log is cleared after stack.clear, so only what the refused delete writes is checked.
    log.clear();
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_CHANGE);
    // Without EDIT_CHANGE the delete is refused: the extra command is deleted without a redo.
    rig.document->deleteIndexes({rig.cell(0, 1)}, new MarkerCommand(&log));
    EXPECT_EQ(log, QStringList{QStringLiteral("deleted")});
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_TRUE(sameStores(rig.image(), before));
}

TEST(PipelineUIActions, CopyingACommentText)
{
    const StoreFixture store = menuFixture();
    EditRig rig(&store, kOneComment);
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard);
    // The clipboard is seeded so the test can see whether a copy replaced it.
    clipboard->setText(QStringLiteral("before"));
    rig.document->copyComment(rig.cell(0, 1));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "a pipeline row has no text to copy";
    rig.document->copyComment(rig.cell(1, 0));
    EXPECT_EQ(clipboard->text(), QStringLiteral("between"));
}

// ---- ports --------------------------------------------------------------------------------------

TEST(PortSelection, TheDialogsForm)
{
    PortSelectionDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("PortSelection"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Port Selection"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("selection"));
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 16);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("MIDI A"));
    EXPECT_EQ(combo->itemText(7), QStringLiteral("USB D"));
    EXPECT_EQ(combo->itemText(15), QStringLiteral("Virtual H"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Port:"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("label_2"))->text(),
              QStringLiteral("* Virtual ports may be greyed out to avoid loops."));
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Cancel"));
    auto *form = dialog.findChild<QFormLayout *>(QStringLiteral("formLayout_2"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->contentsMargins().left(), 74);
    EXPECT_EQ(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
    auto *outer = dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(outer->contentsMargins().bottom(), 9);

    bool allowed[16];
    QString names[16];
    for (int port = 0; port < 16; ++port) {
        allowed[port] = port != 9;
        names[port] = QStringLiteral("Port %1").arg(port);
    }
    struct Case
    {
        int current;
        int selected;
    };
    // 3 selects 3. A port that isn't allowed, like 9, can still be the current one. 19 selects
    // index 3, and -3 leaves no selection (-1).
    for (const Case &c : {Case{3, 3}, Case{9, 9}, Case{19, 3}, Case{-3, -1}}) {
        SCOPED_TRACE(c.current);
        dialog.setPorts(c.current, allowed, names);
        EXPECT_EQ(combo->currentIndex(), c.selected);
    }
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    ASSERT_TRUE(model);
    // A port that isn't allowed has no item flags, allowed ports stay selectable, and the given
    // names replace the item texts.
    EXPECT_EQ(model->item(9)->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(model->item(8)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(combo->itemText(12), QStringLiteral("Port 12"));
}

TEST(PortSelection, RunningItThroughTheDialogSeam)
{
    bool allowed[16];
    QString names[16];
    for (int port = 0; port < 16; ++port) {
        allowed[port] = true;
        names[port] = QString::number(port);
    }
    ScriptedDialogs dialogs;
    // The answers are used in order: the first run picks index 11 and accepts, the second rejects.
    dialogs.answerExec([](QDialog *dialog) {
        dialog->findChild<QComboBox *>(QStringLiteral("selection"))->setCurrentIndex(11);
        return int(QDialog::Accepted);
    });
    dialogs.answerExec(QDialog::Rejected);
    uint8_t port = 99;
    EXPECT_TRUE(runPortSelectionDialog(port, 2, allowed, names));
    EXPECT_EQ(port, 11);
    port = 99;
    // On reject the port is left as it was (99).
    EXPECT_FALSE(runPortSelectionDialog(port, 2, allowed, names));
    EXPECT_EQ(port, 99);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogTitle, QStringLiteral("Port Selection"));
}

TEST(PortSelection, ChangingTheSourcePortOfAllPipesWhenTheCurrentPortIsNotAllowed)
{
    // Rows 0 and 2 start on virtual input 8, row 1 on 9; row 0 ends on virtual output 9 and row 1
    // on virtual output 8, so input 8 is not allowed for row 0's Input (8 -> 9 -> 8).
    StoreFixture store;
    store.setOutput(2, 9);
    store.addRow(8, 0, {1, 2});
    store.setOutput(4, 8);
    store.addRow(9, 1, {3, 4});
    store.addRow(8, 2, {5, 6});
    EditRig rig(&store);
    // The store as read: the Input on 8 that closes the loop was stored broken.
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();

    ScriptedDialogs dialogs;
    int openedOn = -1;
    bool currentSelectable = true;
    // Records which port the dialog opens on and whether that port is selectable, then picks port
    // 2 and accepts.
    dialogs.answerExec([&](QDialog *dialog) {
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("selection"));
        openedOn = combo->currentIndex();
        auto *model = qobject_cast<QStandardItemModel *>(combo->model());
        currentSelectable = model->item(openedOn)->flags() & Qt::ItemIsSelectable;
        EXPECT_EQ(combo->itemText(0), QStringLiteral("MIDI A"));
        combo->setCurrentIndex(2);
        return int(QDialog::Accepted);
    });
    rig.document->onMenuAction(nullptr, 0, 0, MENU_ACTION_CHANGE_PORT);
    EXPECT_EQ(openedOn, 8);
    EXPECT_FALSE(currentSelectable) << "the current port shows grey";
    ASSERT_EQ(rig.stack.count(), 1) << "one undo step";
    int onTwo = 0;
    int onEight = 0;
    for (int row = 0; row < rig.document->tableModel().rowCount(); ++row) {
        const pipe_t first = rig.document->pipeAt(rig.idAt(row, 0));
        onTwo += io_get_port(&first) == 2;
        onEight += io_get_port(&first) == 8;
    }
    // Both Inputs on port 8 (rows 0 and 2) move to port 2, and row 1 stays on 9.
    EXPECT_EQ(onTwo, 2);
    EXPECT_EQ(onEight, 0);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));

    // A cancelled dialog changes nothing; a cell without an Input or Output opens none.
    dialogs.answerExec(QDialog::Rejected);
    rig.document->onMenuAction(nullptr, 0, 0, MENU_ACTION_CHANGE_PORT);
    // Cell (2,1) is a Transpose, so no dialog opens. The Exec count of 2 is the accepted run plus
    // the rejected one.
    rig.document->changePortOfAllPipes(2, 1);
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Exec), 2);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.stack.index(), 0);
}

TEST(PortSelection, ChangingTheDestinationOfAllPipes)
{
    StoreFixture store;
    store.setOutput(2, 5);
    store.addRow(0, 0, {1, 2});
    store.setOutput(4, 5);
    store.addRow(1, 1, {3, 4});
    store.setOutput(6, 6);
    store.addRow(2, 2, {5, 6});
    EditRig rig(&store);
    const StoreImage before = rig.image();
    // Every Output on port 5 moves to port 0, and the Output on port 6 is left alone, giving {0,
    // 0, 6}.
    rig.document->changePortEverywhere(rig.cell(1, 1), 5, 0);
    ASSERT_EQ(rig.stack.count(), 1);
    std::vector<int> ports;
    for (int row = 0; row < 3; ++row) {
        const pipe_t last = rig.document->pipeAt(rig.idAt(row, 1));
        ports.push_back(io_get_port(&last));
    }
    EXPECT_EQ(ports, (std::vector<int>{0, 0, 6}));
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));

    // Only for an Input or Output cell, and only with parameter edits.
    rig.document->changePortEverywhere(rig.cell(0, 2), 5, 0);
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    rig.document->changePortEverywhere(rig.cell(1, 1), 5, 0);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.stack.index(), 0);
}

} // namespace
