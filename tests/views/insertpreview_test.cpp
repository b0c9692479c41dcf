// The insert preview: its status line and fit check, accepting, the port-name folding and merging
// with their undo, the name display choice, the "used" mark, the patch page and the settings.

#include "document/storefixture.h" // tests/document: the fixture store builder

#include "views/icommoneditoractions.h"
#include "views/insertpreview.h"
#include "views/insertpreviewstatus.h"
#include "views/patchdescription.h"
#include "views/pipelineview.h"
#include "views/previewpipelinemodel.h"

#include "document/dummysync.h"
#include "document/loomcraterecords.h"
#include "document/pipelinemodel.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/settings.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A document with one row: an Input on `port`, then Transposes, `pipes` pipes in all (none: an
// empty document), and `mappings` mappings on the first Transpose (or the Input).
std::unique_ptr<PipelineModel> makeDocument(QUndoStack *stack, ISync *sync, int pipes, int mappings = 0,
                                            port_t port = 0)
{
    // Pipe ids come out as 1 for the Input and 2 upward for the Transposes. The mapping loop below
    // relies on this.
    StoreFixture store;
    // With pipes at zero or below nothing is added at all, mappings included, so the document has
    // no rows.
    if (pipes > 0) {
        // A single pipe is a lone Input. Two or more make one row with ids 1..n, and any count
        // above 5 still gives the five-pipe row.
        if (pipes == 1) {
            store.addInput(1, port, 0);
        } else {
            switch (pipes) {
            case 2: store.addRow(port, 0, {1, 2}); break;
            case 3: store.addRow(port, 0, {1, 2, 3}); break;
            case 4: store.addRow(port, 0, {1, 2, 3, 4}); break;
            default: store.addRow(port, 0, {1, 2, 3, 4, 5}); break;
            }
        }
        // Mapping i goes on pipe 2 (the first Transpose) or on pipe 1 when only the Input exists,
        // with 10 + i and recordFor(1, i). For example, pipes 2 and mappings 3 add three mappings
        // to pipe 2 with 10, 11 and 12.
        for (int i = 0; i < mappings; ++i)
            store.mappings.addMapping(nullptr, pipes > 1 ? 2 : 1, uint8_t(10 + i), recordFor(1, uint8_t(i)));
    }
    auto document = std::make_unique<PipelineModel>(nullptr, stack, store.pipes, store.mappings, nullptr, nullptr,
                                                     sync, nullptr);
    document->setCommentCapacity(1024);
    return document;
}

// Editor actions that record each call for the test to check instead of showing a dialog.
class FakeEditorActions : public ICommonEditorActions
{
public:
    void startMapping(PipeModel *, pipe_id_t pipeId, QWidget *, const QModelIndex &, PipeModel::MappingOp) override
    {
        mappedPipes.push_back(pipeId);
    }
    // Counts every call and keeps its kind, title, name-set value and parent before deciding, so a
    // cancelled merge is recorded as well. With acceptMerge off it returns false without touching
    // names or mask.
    bool mergePortNames(int kind, QWidget *parent, const QString &title, QString names[64], PipelineModel *main,
                        PipelineModel *other, int nameSets, bool, bool, bool allowSkip, uint64_t *mask, bool) override
    {
        ++merges;
        lastKind = kind;
        lastTitle = title;
        lastNameSets = nameSets;
        lastParent = parent;
        if (!acceptMerge)
            return false;
        // The merged names: the main preset's, with the previewed preset's where it has one.
        for (int set = 0; set < 2; ++set) {
            // Each set fills 32 slots: i / 16 is the direction and i % 16 the port. For example, i
            // = 17 is direction 1, port 1, at slot 17 of set 0 or slot 49 of set 1.
            for (int i = 0; i < 32; ++i) {
                const QString mine = other->portName(set, i / 16, port_t(i % 16));
                names[set * 32 + i] = mine.isEmpty() ? main->portName(set, i / 16, port_t(i % 16)) : mine;
            }
        }
        // Slot 0 (the first input's preset name) is forced to mergedInputName. A test can then see
        // that the merged array, and not either side's name, reached the previewed document.
        names[0] = mergedInputName;
        EXPECT_TRUE(allowSkip);
        // Bits 0 and 2 are reported as skipped. AfterAMergeOkNoLongerAsksUntilTheMergeIsUndone
        // expects this 0x5 back from the preview.
        if (mask)
            *mask = 0x5;
        return true;
    }
    // Records the port argument, checks that the preview asks for preset names that are neither
    // defaults nor synced, and writes "Edited" into slot 1, which is direction 0, port 1.
    bool editPortNames(bool defaultNameSet, QString names[32], QWidget *, IPipeNameProvider *, bool defaultNames,
                       bool deviceInSync, uint16_t port) override
    {
        edits.push_back(port);
        EXPECT_FALSE(defaultNameSet);
        EXPECT_FALSE(defaultNames);
        EXPECT_FALSE(deviceInSync);
        names[1] = QStringLiteral("Edited");
        return true;
    }

    bool acceptMerge = true;
    QString mergedInputName = QStringLiteral("Keys");
    int merges = 0;
    int lastKind = -1;
    int lastNameSets = -1;
    QString lastTitle;
    QWidget *lastParent = nullptr;
    std::vector<int> mappedPipes;
    std::vector<int> edits;
};

// Two documents with their own undo stacks and syncs. The main document always has two pipes; the
// previewed one is shaped per test.
struct PreviewRig
{
    QUndoStack mainStack;
    QUndoStack previewStack;
    DummySync mainSync;
    DummySync previewSync;
    FakeEditorActions actions;
    std::unique_ptr<PipelineModel> main;
    std::unique_ptr<PipelineModel> previewed;
    std::unique_ptr<InsertPreview> preview;

    PreviewRig(int previewedPipes, int previewedMappings = 0, port_t previewedPort = 0)
    {
        main = makeDocument(&mainStack, &mainSync, 2);
        previewed = makeDocument(&previewStack, &previewSync, previewedPipes, previewedMappings, previewedPort);
    }
    // Members die in reverse order, so the documents would go before the stacks. The preview goes
    // first because it points at both documents and the preview stack. Clearing the stacks then
    // deletes their commands while the documents they were pushed for still exist.
    ~PreviewRig()
    {
        preview.reset();
        previewStack.clear();
        mainStack.clear();
    }

    // Each call replaces the preview open before, so one rig can open several windows in turn.
    // freePipes and freeMappings are the room left in the main preset, and the patch pointer may
    // be null.
    InsertPreview &open(uint16_t freePipes, uint16_t freeMappings = 100, bool inSync = true,
                        const loomcrate::PatchExtended *patch = nullptr)
    {
        preview = std::make_unique<InsertPreview>(QList<QAction *>(), QList<QAction *>(), nullptr, &actions,
                                                  previewed.get(), main.get(), &previewStack, freePipes,
                                                  freeMappings, patch, QImage(), inSync);
        return *preview;
    }
    QString status() const { return preview->form().statusText->text(); }
    bool okEnabled() const { return preview->form().btnOk->isEnabled(); }
};

// Removes the window's stored group, so the next preview starts from the default size and column
// widths.
void clearPreviewSettings()
{
    auto settings = makeSettings();
    settings->remove(QStringLiteral("importpreviewwindow"));
    settings->sync();
}

// ---- the status line --------------------------------------------------------------------------

TEST(InsertPreviewStatus, SentencesAndFit)
{
    struct Case
    {
        const char *name;
        InsertPreviewCounts counts;
        const char *text;
        bool fits;
    };
    // The arguments give the needed and free amount of each kind in turn, with comment bytes
    // against free comment bytes. The flags for the notice and the block start false.
    auto counts = [](int pipes, int freePipes, int mappings, int freeMappings, int comments, int64_t bytes,
                     int64_t freeBytes) {
        InsertPreviewCounts c;
        c.pipes = pipes;
        c.freePipes = freePipes;
        c.mappings = mappings;
        c.freeMappings = freeMappings;
        c.comments = comments;
        c.commentBytes = bytes;
        c.freeCommentBytes = freeBytes;
        return c;
    };
    InsertPreviewCounts notice = counts(2, 5, 0, 5, 0, 0, 10);
    notice.defaultsNotice = true;
    InsertPreviewCounts blocked = counts(2, 5, 0, 5, 0, 0, 10);
    blocked.blocked = true;
    // An amount equal to its free room fits ("exact fit"), so only going over fails. The excess is
    // the difference: 4 pipes on 3 slots remove 1, 4 mappings on 1 free unmap 3, and 12 comment
    // bytes on 5 must shrink by 7. When pipes and mappings both exceed, the pipe sentence comes
    // first. A blocked state replaces the whole line.
    const Case cases[] = {
        {"exact fit", counts(3, 3, 2, 2, 2, 5, 5), "3 pipes, 2 mappings, 2 comments. ", true},
        {"one of each", counts(1, 3, 1, 2, 1, 0, 5), "1 pipe, 1 mapping, 1 comment. ", true},
        {"none of each", counts(0, 3, 0, 2, 0, 0, 5), "0 pipes, 0 mappings, 0 comments. ", true},
        {"one pipe too many",
         counts(4, 3, 0, 2, 0, 0, 5),
         "A total of 3 pipes can be merged into the main preset. Remove 1 excess pipe. 0 mappings, 0 comments. ",
         false},
        {"one slot free",
         counts(3, 1, 0, 2, 0, 0, 5),
         "Only a single pipe can be merged into the main preset. Remove 2 excess pipes. 0 mappings, 0 comments. ",
         false},
        {"pipes and mappings exceed, pipe first",
         counts(5, 3, 4, 1, 0, 0, 5),
         "A total of 3 pipes can be merged into the main preset. Remove 2 excess pipes. 1 mapping can be merged "
         "into the main preset. Unmap 3 excess mappings. 0 comments. ",
         false},
        {"one mapping too many",
         counts(1, 3, 3, 2, 0, 0, 5),
         "1 pipe, 2 mappings can be merged into the main preset. Unmap 1 excess mapping. 0 comments. ",
         false},
        {"comment bytes over the space",
         counts(1, 3, 0, 2, 2, 12, 5),
         "1 pipe, 0 mappings, 2 comments. Comments exceed the size limit. Please edit or remove comments to reduce "
         "the total comments length by 7 bytes. ",
         false},
        {"defaults notice",
         notice,
         "2 pipes, 0 mappings, 0 comments. Changes to device default port names are not stored in the undo history "
         "of main preset.",
         true},
        {"bootloader mode", blocked, "Can't be inserted while Zentrel is in Bootloader mode.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InsertPreviewStatus status = insertPreviewStatus(c.counts);
        EXPECT_EQ(status.text.toStdString(), c.text);
        EXPECT_EQ(status.fits, c.fits);
    }
}

TEST(InsertPreview, AsManyPipesAsFreeSlotsCanBeAccepted)
{
    clearPreviewSettings();
    PreviewRig rig(3);
    InsertPreview &preview = rig.open(3);
    // The model tester checks the preview's model against the item model rules and only warns, so
    // the test goes on.
    QAbstractItemModelTester tester(preview.previewModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(rig.okEnabled());
    EXPECT_TRUE(rig.status().startsWith(QStringLiteral("3 pipes, 0 mappings, 0 comments.")));
    EXPECT_EQ(preview.form().btnOk->text(), QStringLiteral("OK"));
    // setOkButtonText only relabels the button; the click below still accepts.
    preview.setOkButtonText(QStringLiteral("Append"));
    EXPECT_EQ(preview.form().btnOk->text(), QStringLiteral("Append"));

    preview.show();
    preview.form().btnOk->click();
    EXPECT_EQ(preview.accepted(), 1);
    EXPECT_FALSE(preview.isVisible());
    // Neither document has port names, so OK takes the preset without opening the merge dialog.
    EXPECT_EQ(rig.actions.merges, 0); // the names match
}

TEST(InsertPreview, OneMorePipeThanFreeSlotsKeepsOkOff)
{
    PreviewRig rig(3);
    rig.open(2);
    EXPECT_FALSE(rig.okEnabled());
    EXPECT_TRUE(rig.status().startsWith(
        QStringLiteral("A total of 2 pipes can be merged into the main preset. Remove 1 excess pipe.")));
    // A disabled button ignores the click, so nothing is accepted.
    rig.preview->form().btnOk->click();
    EXPECT_EQ(rig.preview->accepted(), 0);

    // Deleting a pipe in the preview makes it fit.
    rig.previewed->removePipe(rig.previewed->index(0, 2));
    EXPECT_TRUE(rig.okEnabled());
    EXPECT_TRUE(rig.status().startsWith(QStringLiteral("2 pipes,")));
    // Undoing in the preview's own stack brings back the third pipe, and the fit is worked out
    // again from the document, so OK goes off again.
    rig.previewStack.undo();
    EXPECT_FALSE(rig.okEnabled());
}

// Zero pipes would fit by the status rules ("none of each" fits), so an empty preview keeps OK off
// for a reason of its own. The window stays open after the click.
TEST(InsertPreview, AnEmptyPreviewIsNeverAccepted)
{
    PreviewRig rig(0);
    InsertPreview &preview = rig.open(10);
    EXPECT_FALSE(rig.okEnabled());
    preview.show();
    preview.form().btnOk->click();
    EXPECT_EQ(preview.accepted(), 0);
    EXPECT_TRUE(preview.isVisible());
}

TEST(InsertPreview, BootloaderModeBlocksForGood)
{
    PreviewRig rig(2);
    InsertPreview &preview = rig.open(10);
    ASSERT_TRUE(rig.okEnabled());
    // Blocking is one-way. The pipe removal below, which would otherwise recompute the fit, leaves
    // OK off.
    preview.blockInsertion();
    EXPECT_EQ(rig.status(), QStringLiteral("Can't be inserted while Zentrel is in Bootloader mode."));
    EXPECT_FALSE(rig.okEnabled());
    rig.previewed->removePipe(rig.previewed->index(0, 1));
    EXPECT_FALSE(rig.okEnabled());
    EXPECT_TRUE(preview.isBlocked());
}

TEST(InsertPreview, MappingsCountAndClearAll)
{
    PreviewRig rig(2, 3);
    // Three mappings against two free mappings, on ten free pipes, so only the mappings keep OK
    // off.
    InsertPreview &preview = rig.open(10, 2);
    EXPECT_FALSE(rig.okEnabled());
    EXPECT_TRUE(rig.status().contains(
        QStringLiteral("2 mappings can be merged into the main preset. Unmap 1 excess mapping.")));
    EXPECT_TRUE(preview.form().actionClearAllMappings->isEnabled());
    // Clearing every mapping goes through the previewed document. Once none are left the action
    // disables itself and the preview fits.
    preview.form().actionClearAllMappings->trigger();
    EXPECT_EQ(rig.previewed->mappings().usedCount(), 0);
    EXPECT_FALSE(preview.form().actionClearAllMappings->isEnabled());
    EXPECT_TRUE(rig.okEnabled());
}

TEST(InsertPreview, EscapeClosesWithoutAccepting)
{
    PreviewRig rig(2);
    InsertPreview &preview = rig.open(10);
    preview.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&preview, &escape);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(preview.accepted(), 0);
}

TEST(InsertPreview, ReturnClicksTheDefaultButton)
{
    PreviewRig rig(2);
    InsertPreview &preview = rig.open(10);
    preview.show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&preview, &enter);
    EXPECT_EQ(preview.accepted(), 1);
}

// A pipe touched in the previewed document is selected in the view and shown in the properties
// panel, unless a mapping started from that panel is still running.
TEST(InsertPreview, ATouchedPipeIsSelectedAndShownUnlessItsMappingRuns)
{
    PreviewRig rig(3);
    InsertPreview &preview = rig.open(10);
    preview.show();
    PipelineView *view = preview.form().pipelineView;
    const QModelIndex second = rig.previewed->index(0, 1);
    const pipe_id_t secondId = rig.previewed->pipeIdAt(second);
    emit rig.previewed->pipeTouched(second, rig.previewed->pipeAt(secondId), secondId);
    EXPECT_EQ(preview.propertiesModel()->pipeId(), secondId);
    EXPECT_TRUE(view->isSourceIndexSelected(second));

    // A mapping of the shown pipe runs: touching another pipe leaves the selection alone.
    emit preview.propertiesModel()->mappingStarted(secondId, QModelIndex(), PipeModel::MappingLearn);
    // The panel's mappingStarted is forwarded to the editor actions with the shown pipe's id.
    EXPECT_EQ(rig.actions.mappedPipes, std::vector<int>{secondId});
    const QModelIndex third = rig.previewed->index(0, 2);
    const pipe_id_t thirdId = rig.previewed->pipeIdAt(third);
    emit rig.previewed->pipeTouched(third, rig.previewed->pipeAt(thirdId), thirdId);
    EXPECT_TRUE(view->isSourceIndexSelected(second));
    EXPECT_EQ(preview.propertiesModel()->pipeId(), secondId);

    // After mappingFinished, touching the third pipe moves the selection and the panel as usual.
    emit preview.propertiesModel()->mappingFinished();
    emit rig.previewed->pipeTouched(third, rig.previewed->pipeAt(thirdId), thirdId);
    EXPECT_TRUE(view->isSourceIndexSelected(third));
    EXPECT_EQ(preview.propertiesModel()->pipeId(), thirdId);

    // No pipe clears the selection and the panel.
    emit rig.previewed->pipeTouched(QModelIndex(), pipe_t{}, 0);
    EXPECT_FALSE(view->selectedSourceIndex().isValid());
    EXPECT_EQ(preview.propertiesModel()->pipeId(), 0);
}

// ---- port names ---------------------------------------------------------------------------------

TEST(InsertPreview, NotInSyncFoldsDefaultNamesIntoPresetNames)
{
    // The same two documents are opened once out of sync and once in sync. Slot 0 is input port 0
    // and slot 17 is direction 1, port 1.
    for (bool inSync : {false, true}) {
        SCOPED_TRACE(inSync);
        PreviewRig rig(2);
        PortNameSet defaults;
        defaults[0] = QStringLiteral("Keyboard");
        defaults[17] = QStringLiteral("Synth");
        PortNameSet preset;
        preset[17] = QStringLiteral("Lead");
        rig.previewed->setPortNames(PipelineModel::DEFAULT_NAMES, defaults, false);
        rig.previewed->setPortNames(PipelineModel::PRESET_NAMES, preset, false);
        rig.open(10, 100, inSync);
        // In sync, opening leaves both name sets as they are.
        if (inSync) {
            EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 0), QString());
            EXPECT_EQ(rig.previewed->portName(PipelineModel::DEFAULT_NAMES, 0, 0), QStringLiteral("Keyboard"));
        } else {
            // Out of sync, each default is folded into an empty preset slot: slot 0 gains
            // "Keyboard", while slot 17 keeps its own "Lead" over "Synth". The defaults are
            // emptied, and none of this becomes an undo step.
            EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("Keyboard"));
            EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 1, 1), QStringLiteral("Lead"));
            EXPECT_EQ(rig.previewed->portNames(PipelineModel::DEFAULT_NAMES), PortNameSet());
            EXPECT_EQ(rig.previewStack.count(), 0);
        }
    }
}

TEST(InsertPreview, OkAsksToMergeDifferingNamesAndCancelKeepsTheWindowOpen)
{
    PreviewRig rig(2);
    PortNameSet names;
    names[0] = QStringLiteral("Piano");
    rig.main->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    // The main preset names input 0 and the previewed one does not, so the names differ and OK
    // must ask. The preview opens out of sync.
    InsertPreview &preview = rig.open(10, 100, false);
    preview.show();

    rig.actions.acceptMerge = false;
    preview.form().btnOk->click();
    EXPECT_EQ(rig.actions.merges, 1);
    EXPECT_EQ(rig.actions.lastKind, 0);
    EXPECT_EQ(rig.actions.lastTitle, QStringLiteral("Merge Port Names..."));
    // The name-set value is 1 (preset names only) when the preview opened out of sync, and 3 when
    // in sync, as the next test shows.
    EXPECT_EQ(rig.actions.lastNameSets, 1); // not in sync at open
    EXPECT_EQ(rig.actions.lastParent, &preview);
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.accepted(), 0);

    rig.actions.acceptMerge = true;
    preview.form().btnOk->click();
    EXPECT_EQ(rig.actions.merges, 2);
    EXPECT_EQ(preview.accepted(), 1);
    // The accepted merge wrote the fake's merged array, with "Keys" in slot 0, into the previewed
    // document before accepting.
    EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("Keys"));
    // Both dialogs count, the cancelled one included, but only the second counts as accepted.
    EXPECT_EQ(preview.counters().mergeDialogs, 2);
    EXPECT_EQ(preview.counters().mergesAccepted, 1);
}

TEST(InsertPreview, AfterAMergeOkNoLongerAsksUntilTheMergeIsUndone)
{
    PreviewRig rig(2);
    PortNameSet names;
    names[0] = QStringLiteral("Piano");
    rig.main->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    InsertPreview &preview = rig.open(10, 100, true);
    const size_t mainVersion = rig.main->version();

    // The merge button opens the dialog directly, without accepting the preview.
    preview.form().btnMergeNames->click();
    ASSERT_EQ(rig.actions.merges, 1);
    EXPECT_EQ(rig.actions.lastNameSets, 3); // in sync at open
    EXPECT_TRUE(preview.namesMerged());
    EXPECT_EQ(preview.skippedPortsMask(), 0x5u);
    // The merged names and the merged state go in as one macro, so a single undo takes back both,
    // including the skipped mask.
    EXPECT_EQ(rig.previewStack.count(), 1); // one macro: the names and the merge state

    rig.previewStack.undo();
    EXPECT_FALSE(preview.namesMerged());
    EXPECT_EQ(preview.skippedPortsMask(), 0u);
    EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 0), QString());
    rig.previewStack.redo();
    EXPECT_TRUE(preview.namesMerged());

    // Merged: OK takes the preset without asking, although the names still differ from the main
    // preset's ("Keys" against "Piano").
    preview.show();
    preview.form().btnOk->click();
    EXPECT_EQ(rig.actions.merges, 1);
    EXPECT_EQ(preview.accepted(), 1);

    // Undone: OK asks again.
    PreviewRig again(2);
    again.main->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    InsertPreview &second = again.open(10, 100, true);
    second.form().btnMergeNames->click();
    again.previewStack.undo();
    again.actions.acceptMerge = false;
    second.show();
    second.form().btnOk->click();
    EXPECT_EQ(again.actions.merges, 2);
    EXPECT_EQ(second.accepted(), 0);
    // Accepting the preview in the first rig left the main document's version unchanged.
    EXPECT_EQ(rig.main->version(), mainVersion);
}

// Only the previewed document has a default name, so the in-sync merge changes the defaults. The
// notice follows the merge state through undo.
TEST(InsertPreview, AMergeThatChangesDefaultNamesShowsTheNotice)
{
    PreviewRig rig(2);
    PortNameSet defaults;
    defaults[3] = QStringLiteral("Drums");
    rig.previewed->setPortNames(PipelineModel::DEFAULT_NAMES, defaults, false);
    InsertPreview &preview = rig.open(10, 100, true);
    preview.form().btnMergeNames->click();
    EXPECT_TRUE(preview.defaultsNotice());
    EXPECT_TRUE(rig.status().endsWith(QStringLiteral(
        "Changes to device default port names are not stored in the undo history of main preset.")));
    rig.previewStack.undo();
    EXPECT_FALSE(preview.defaultsNotice());
    EXPECT_FALSE(rig.status().contains(QStringLiteral("Changes to device default")));
}

TEST(InsertPreview, EditPortNamesWritesThePreviewedPresetNames)
{
    PreviewRig rig(2);
    InsertPreview &preview = rig.open(10);
    preview.form().rdMain->setChecked(true);
    // Editing port names first switches the labels back to the previewed document. The fake then
    // writes "Edited" at direction 0, port 1 of its preset names, as one undoable step.
    preview.form().actionEditPortNames->trigger();
    EXPECT_EQ(rig.actions.edits, std::vector<int>{32});
    EXPECT_TRUE(preview.form().rdPreviewed->isChecked());
    EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 1), QStringLiteral("Edited"));
    rig.previewStack.undo();
    EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 1), QString());
}

// Both documents name input 0, so the label shown tells which document the radio buttons picked.
TEST(InsertPreview, RadioButtonsRelabelWithoutChangingADocument)
{
    PreviewRig rig(2);
    PortNameSet mainNames;
    mainNames[0] = QStringLiteral("Piano");
    rig.main->setPortNames(PipelineModel::PRESET_NAMES, mainNames, false);
    PortNameSet previewedNames;
    previewedNames[0] = QStringLiteral("Organ");
    rig.previewed->setPortNames(PipelineModel::PRESET_NAMES, previewedNames, false);
    InsertPreview &preview = rig.open(10);
    const size_t mainVersion = rig.main->version();
    const size_t previewedVersion = rig.previewed->version();

    int source = 0;
    EXPECT_EQ(preview.nameProvider().portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE),
              QStringLiteral("Organ"));
    int redrawn = 0;
    // Each switch emits one dataChanged on the previewed document so that views redraw with the
    // other labels.
    QObject::connect(rig.previewed.get(), &QAbstractItemModel::dataChanged, [&] { ++redrawn; });
    preview.form().rdMain->setChecked(true);
    EXPECT_EQ(preview.nameProvider().portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE),
              QStringLiteral("Piano"));
    EXPECT_EQ(redrawn, 1);
    preview.form().rdPreviewed->setChecked(true);
    EXPECT_EQ(preview.nameProvider().portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE),
              QStringLiteral("Organ"));
    EXPECT_EQ(redrawn, 2);
    // Only one switch went to the previewed side, so its count of 2 includes the choice made when
    // the preview opened.
    EXPECT_EQ(preview.counters().mainNamesChosen, 1);
    EXPECT_EQ(preview.counters().previewedNamesChosen, 2);
    // Neither version moves: choosing whose names to show writes to no document.
    EXPECT_EQ(rig.main->version(), mainVersion);
    EXPECT_EQ(rig.previewed->version(), previewedVersion);
    EXPECT_EQ(rig.previewed->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("Organ"));
}

TEST(InsertPreview, TheLabelsLeaveAMainDocumentThatGoes)
{
    PreviewRig rig(2);
    InsertPreview &preview = rig.open(10);
    preview.form().rdMain->setChecked(true);
    ASSERT_EQ(preview.nameProvider().document(), rig.main.get());
    rig.mainStack.clear();
    // The main document is destroyed while the preview is open; its stack is cleared first.
    rig.main.reset();
    // The name provider falls back on the previewed document as soon as the main one is gone.
    EXPECT_EQ(preview.nameProvider().document(), rig.previewed.get());
    preview.form().btnOk->click(); // no main document: nothing to compare names with
    EXPECT_EQ(preview.accepted(), 1);
}

// ---- the "used" mark ----------------------------------------------------------------------------

TEST(PreviewPipelineModel, UsedMarkOnlyOnVirtualPortsTheMainPresetUses)
{
    struct Case
    {
        const char *name;
        port_t port;
        bool used;
    };
    // The main preset's Input sits on the port as well.
    const Case cases[] = {
        {"virtual port in use", 9, true},
        {"DIN port in use", 1, false},
        {"USB port in use", 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QUndoStack mainStack;
        QUndoStack previewStack;
        DummySync sync;
        auto main = makeDocument(&mainStack, &sync, 1, 0, c.port);
        auto previewed = makeDocument(&previewStack, &sync, 2, 0, c.port);
        // A third document on virtual port 10, which the main preset's Input does not use.
        auto other = makeDocument(&previewStack, &sync, 2, 0, 10); // a virtual port the main preset leaves free
        PreviewPipelineModel proxy(previewed.get(), main.get());
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        const uint flags = proxy.index(0, 0).data(PipelineModel::FlagsRole).toUInt();
        EXPECT_EQ((flags & PreviewPipelineModel::kUsedFlag) != 0, c.used);
        // The mark is on the Input in column 0 only, never on the Transpose in column 1.
        EXPECT_EQ(proxy.index(0, 1).data(PipelineModel::FlagsRole).toUInt() & PreviewPipelineModel::kUsedFlag, 0u);

        PreviewPipelineModel free(other.get(), main.get());
        EXPECT_EQ(free.index(0, 0).data(PipelineModel::FlagsRole).toUInt() & PreviewPipelineModel::kUsedFlag, 0u);
    }
}

TEST(PreviewPipelineModel, EditRoleFollowsTheAllowedEdits)
{
    QUndoStack stack;
    DummySync sync;
    auto main = makeDocument(&stack, &sync, 1);
    auto previewed = makeDocument(&stack, &sync, 2);
    PreviewPipelineModel proxy(previewed.get(), main.get());
    // With 0x16 allowed the proxy passes EditRole through unchanged. With only EDIT_CHANGE it
    // gives no value.
    previewed->setAllowedEdits(0x16);
    EXPECT_EQ(proxy.index(0, 1).data(Qt::EditRole), previewed->index(0, 1).data(Qt::EditRole));
    previewed->setAllowedEdits(PipelineModel::EDIT_CHANGE);
    EXPECT_FALSE(proxy.index(0, 1).data(Qt::EditRole).isValid());
}

// ---- the patch page -----------------------------------------------------------------------------

TEST(PatchDescription, PlaceholdersAreFilledInOnePass)
{
    // Placeholders are replaced in a single pass. Text put in is not scanned again ("a%2" stays),
    // and %10 is read as one placeholder, taking the tenth argument "j", not %1 followed by 0.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%1-%2-%10-%3"),
                               {QStringLiteral("a%2"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                                QString(), QString(), QString(), QString(), QString(), QStringLiteral("j")}),
              QStringLiteral("a%2-b-j-c"));
    // A placeholder with no argument (%3) and a lone % are left as written.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%1 %3 100%"), {QStringLiteral("x")}), QStringLiteral("x %3 100%"));
}

TEST(PatchDescription, RemoteTextsAreEscapedAndKeepTheirPlaceholders)
{
    // The page reads the current time from this application property, here 30 seconds after
    // updated_at, which gives "Moments ago". The property is cleared again once the page is made.
    qApp->setProperty("editorUiFixtureNow", QDateTime::fromSecsSinceEpoch(1700000000 + 30, Qt::UTC));
    loomcrate::PatchExtended patch;
    patch.link = "https://patches.example/p?a=1&b=\"2\"";
    patch.author.name = "Ann <B>%2";
    patch.categories = {{1, "pads", "Pads"}};
    patch.tags = {{2, "warm", "Warm%3"}, {3, "x", "<i>"}};
    patch.updated_at = 1700000000;
    patch.download_count = 42;
    patch.license = {7, "cc", "CC-BY"};
    patch.content = "First line <script>\r\n\n  second %2 line  \n   \n";

    const QString html = patchDescriptionHtml(patch);
    qApp->setProperty("editorUiFixtureNow", QVariant());
    EXPECT_TRUE(html.startsWith(QStringLiteral("\n<html>\n\t<head>\n")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</html>\n")));
    // The link keeps its text but has & and quotes escaped inside the attribute.
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://patches.example/p?a=1&amp;b=&quot;2&quot;\">View on "
                                             "Loomcrate \u2197</a>")));
    // Author, category, tag and licence texts are lower-cased and HTML-escaped, and a %2 or %3
    // inside them stays literal because of the one-pass filling.
    EXPECT_TRUE(html.contains(QStringLiteral("author:</span> ann &lt;b&gt;%2,</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("tags:</span> pads warm%3 &lt;i&gt;,</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("downloads:</span> 42,</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("license:</span> cc-by</span>")));
    // The content becomes one paragraph per non-blank line, with \r\n handled, outer spaces
    // trimmed and blank lines dropped.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<div class=\"patch-description\"><p>First line &lt;script&gt;</p><p>second %2 line</p></div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("modified:</span> Moments ago,</span>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));

    patch.license = {};
    const QString unlicensed = patchDescriptionHtml(patch);
    // Without a licence its line disappears and the downloads entry loses its trailing comma.
    EXPECT_TRUE(unlicensed.contains(QStringLiteral("downloads:</span> 42</span>\n\t\t\t\n")));
    EXPECT_FALSE(unlicensed.contains(QStringLiteral("license:")));
}

TEST(InsertPreview, APatchGetsASecondDescriptionTab)
{
    PreviewRig rig(2);
    rig.previewed->setDescription(QStringLiteral("Preset text"));
    loomcrate::PatchExtended patch;
    patch.link = "https://patches.example/1";
    patch.content = "Patch text";
    // With a patch the window gains a second browser: the first tab shows the patch page and the
    // embedded one the preset's own description.
    InsertPreview &withPatch = rig.open(10, 100, true, &patch);
    ASSERT_NE(withPatch.form().embedded, nullptr);
    EXPECT_EQ(withPatch.form().tabWidget->count(), 2);
    EXPECT_TRUE(withPatch.form().loomcrate->html().contains(QStringLiteral("<p>Patch text</p>")));
    EXPECT_TRUE(withPatch.form().embedded->html().contains(QStringLiteral("Preset text")));

    // Opening again without a patch replaces the window, leaving one tab whose browser shows the
    // preset description.
    InsertPreview &plain = rig.open(10);
    EXPECT_EQ(plain.form().embedded, nullptr);
    EXPECT_EQ(plain.form().tabWidget->count(), 1);
    EXPECT_TRUE(plain.form().loomcrate->html().contains(QStringLiteral("Preset text")));
}

// ---- settings -----------------------------------------------------------------------------------

TEST(InsertPreview, SettingsRoundTrip)
{
    // Starts from no stored settings, so the first window gets the default size.
    clearPreviewSettings();
    PreviewRig rig(2);
    QSize shown;
    {
        InsertPreview &preview = rig.open(10);
        // First use: 0.8 of the parent's (here a default) geometry.
        EXPECT_EQ(preview.size(), QSize(1280, 800));
        preview.show();
        preview.resize(1700, 700);
        shown = preview.size();
        preview.form().properties->setColumnWidth(0, 123);
        // Closing the window stores its geometry, state, maximized flag, size and the properties
        // column width under the group checked below.
        preview.close();
    }
    auto settings = makeSettings();
    settings->beginGroup(QStringLiteral("importpreviewwindow"));
    EXPECT_TRUE(settings->contains(QStringLiteral("geometry")));
    EXPECT_TRUE(settings->contains(QStringLiteral("savestate")));
    EXPECT_FALSE(settings->value(QStringLiteral("maximized")).toBool());
    EXPECT_EQ(settings->value(QStringLiteral("size")).toSize(), shown);
    EXPECT_EQ(settings->value(QStringLiteral("propertieswindow/nameWidth")).toInt(), 123);
    settings->endGroup();

    // A new window in the same rig reads the stored group back.
    InsertPreview &again = rig.open(10);
    EXPECT_EQ(again.size(), shown);
    EXPECT_EQ(again.form().properties->columnWidth(0), 123);
    clearPreviewSettings();
}

} // namespace
