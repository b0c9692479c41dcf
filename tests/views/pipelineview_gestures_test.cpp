// The pipeline view's gestures: double clicks, the context menu, the window's comment actions and
// the pipe descriptions shown while the mouse rests on a pipe.

#include "pipelineviewrig.h"

#include "document/pipenameprovider.h"
#include "support/document/documentchecker.h"

#include "pipes/pipedescription.h"
#include "uicommon/displayflags.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTextEdit>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipelineview_gestures_test {

using namespace viewrig;

namespace {

// Exercises the pipeline view's mouse and menu gestures through a ViewRig. A double click toggles
// a pipe's bypass or opens a comment's editor. A context menu is built from the document's entries
// and runs them for the clicked cell. The window's comment and delete actions act on the last
// clicked cell. Hovering fills pendingToolTip from describePipe, and that text follows changes of
// the hovered pipe, while comment rows must keep their delegate, span and height entry in step
// with every insert, removal, move, undo and reset. Tear down hides any tool tip so the next test
// starts with none showing.
class PipelineViewGestures : public ::testing::Test
{
protected:
    void SetUp() override { releaseModifiers(); }
    void TearDown() override
    {
        hideToolTipNow();
        releaseModifiers();
    }
};

// Lists a menu's entries as text, with a dash for each separator, so a whole menu can be compared
// in one expectation.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The first entry whose text matches exactly, mnemonic ampersand included; null when there is
// none.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void deletePostedMenus()
{
    // A closed menu is freed through a deferred delete, and sending the posted DeferredDelete
    // events runs those deletions now, so a test can check that the menu is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST_F(PipelineViewGestures, DoubleClickOnAPipeTogglesItsBypass)
{
    ViewRig rig;
    // version counts document changes, and each toggle must add exactly one.
    const size_t version = rig.document->version();
    rig.doubleClick(kRowA, 2);
    pipe_t pipe = rig.document->pipeAt(rig.idAt(kRowA, 2));
    EXPECT_TRUE(pipe_get_bypass(&pipe));
    EXPECT_EQ(rig.document->version(), version + 1);
    rig.doubleClick(kRowA, 2);
    pipe = rig.document->pipeAt(rig.idAt(kRowA, 2));
    EXPECT_FALSE(pipe_get_bypass(&pipe));
    EXPECT_EQ(rig.document->version(), version + 2);
}

TEST_F(PipelineViewGestures, DoubleClickWhereThereIsNoMenuOrNoHandlerDoesNothing)
{
    ViewRig rig;
    const size_t version = rig.document->version();
    rig.doubleClick(kRowShort, 6); // an empty cell of a pipeline row: the document offers no bypass there
    // A double click on empty space, sent straight to the viewport, finds no cell.
    QMouseEvent event(QEvent::MouseButtonDblClick, rig.emptySpace(), rig.view.viewport()->mapToGlobal(rig.emptySpace()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.view.viewport(), &event);
    EXPECT_EQ(rig.document->version(), version);

    // First without the data provider, then without the menu handler, a double click on a pipe
    // changes nothing and opens no editor.
    rig.view.setModelDataProvider(nullptr);
    rig.doubleClick(kRowA, 1);
    rig.view.setModelDataProvider(&rig.provider);
    rig.view.setMenuHandler(nullptr);
    rig.doubleClick(kRowA, 1);
    EXPECT_EQ(rig.document->version(), version);
    EXPECT_FALSE(rig.view.isEditing());
}

TEST_F(PipelineViewGestures, DoubleClickOnACommentOpensItsEditor)
{
    ViewRig rig;
    QSignalSpy started(&rig.view, &PipelineView::commentEditingStarted);
    rig.doubleClick(kCommentRow, 0);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(rig.view.isEditing());
    // The comment editor is a QTextEdit child of the viewport holding the comment's text.
    auto *editor = rig.view.viewport()->findChild<QTextEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("First note"));
}

TEST_F(PipelineViewGestures, TheContextMenuIsTheDocumentsWithCopyCommentOnCommentRows)
{
    ViewRig rig;
    // The rig's sync reports no sync here; the expected list below is the menu in that state.
    rig.sync.inSync = false;

    QMenu *menu = rig.contextMenu(rig.centre(kRowA, 1));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Add Comment..."), QStringLiteral("&Remove"),
                                              QStringLiteral("&Duplicate Whole Pipeline"),
                                              QStringLiteral("Duplicate Whole Pipeline (with &Mappings)"),
                                              QStringLiteral("&Bypass"), QStringLiteral("Insert from &File...")}));
    QAction *bypass = actionNamed(menu, QStringLiteral("&Bypass"));
    ASSERT_NE(bypass, nullptr);
    EXPECT_TRUE(bypass->isCheckable());
    EXPECT_FALSE(bypass->isChecked());
    // Copy Comment appears only on comment rows.
    EXPECT_FALSE(actionTexts(menu).contains(rig.copyCommentAction.text()));

    // Choosing an entry runs it for the clicked cell; the menu goes once it has closed.
    const QPointer<QMenu> guard(menu);
    bypass->trigger();
    menu->hide();
    deletePostedMenus();
    EXPECT_TRUE(guard.isNull());
    pipe_t pipe = rig.document->pipeAt(rig.idAt(kRowA, 1));
    EXPECT_TRUE(pipe_get_bypass(&pipe));

    // A bypassed pipe shows the entry checked.
    menu = rig.contextMenu(rig.centre(kRowA, 1));
    ASSERT_NE(menu, nullptr);
    // The checkable entry reflects the pipe's current bypass.
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("&Bypass"))->isChecked());
    menu->hide();
    deletePostedMenus();

    menu = rig.contextMenu(rig.centre(kCommentRow, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("&Remove"), rig.copyCommentAction.text()}));
    // Copy Comment comes last, after the document's own entries.
    EXPECT_EQ(menu->actions().last(), &rig.copyCommentAction);
    menu->hide();
    deletePostedMenus();
    // No menu is left behind as a child of the view.
    EXPECT_EQ(rig.view.findChild<QMenu *>(), nullptr);
}

TEST_F(PipelineViewGestures, ASubmenuCarriesItsEntries)
{
    ViewRig rig;
    rig.sync.inSync = true;
    // With sync on and a stored mask and preset set, the trailing row's menu offers the preset
    // submenu.
    rig.sync.storedMask = 0x05;
    rig.sync.preset = 1;
    QMenu *menu = rig.contextMenu(rig.centre(kTrailingRow, 0));
    ASSERT_NE(menu, nullptr);
    const QStringList texts = actionTexts(menu);
    EXPECT_EQ(texts.first(), QStringLiteral("Add Comment..."));
    EXPECT_TRUE(texts.contains(QStringLiteral("Append from &File...")));
    QAction *presets = actionNamed(menu, QStringLiteral("Append from &Preset..."));
    ASSERT_NE(presets, nullptr) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(presets->menu(), nullptr);
    const QStringList entries = actionTexts(presets->menu());
    // The submenu holds ten entries, with a separator second.
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.at(1), QStringLiteral("-"));
    QAction *first = actionNamed(presets->menu(), QStringLiteral("Preset &1"));
    QAction *second = actionNamed(presets->menu(), QStringLiteral("Preset &2"));
    ASSERT_TRUE(first && second) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(first->isEnabled());
    // The two preset entries differ in whether they are enabled.
    EXPECT_FALSE(second->isEnabled());
    menu->hide();
    deletePostedMenus();
}

TEST_F(PipelineViewGestures, NoEntriesOrNoCollaboratorMeansNoMenu)
{
    ViewRig rig;
    // Empty space has no entries, so there is no menu.
    EXPECT_EQ(rig.contextMenu(rig.emptySpace()), nullptr);
    // With no edits allowed, a comment row offers nothing.
    rig.document->setAllowedEdits(0);
    EXPECT_EQ(rig.contextMenu(rig.centre(kCommentRow, 0)), nullptr);
    rig.document->setAllowedEdits(PipelineModel::kAllEdits);
    rig.view.setModelDataProvider(nullptr);
    EXPECT_EQ(rig.contextMenu(rig.centre(kRowA, 1)), nullptr);
    rig.view.setModelDataProvider(&rig.provider);
    rig.view.setMenuHandler(nullptr);
    EXPECT_EQ(rig.contextMenu(rig.centre(kRowA, 1)), nullptr);
}

TEST_F(PipelineViewGestures, AnEntryChosenAfterTheDocumentWentDoesNothing)
{
    ViewRig rig;
    QMenu *menu = rig.contextMenu(rig.centre(kRowA, 1));
    ASSERT_NE(menu, nullptr);
    QAction *bypass = actionNamed(menu, QStringLiteral("&Bypass"));
    ASSERT_NE(bypass, nullptr);
    // Everything the entry could reach is detached and the document is destroyed before the entry
    // fires; the test passes by not crashing.
    rig.view.setPipelineModel(nullptr);
    rig.view.setMenuHandler(nullptr);
    rig.view.setUIActions(nullptr);
    rig.stack.clear();
    rig.document.reset();
    bypass->trigger(); // would reach a destroyed document
    menu->hide();
    deletePostedMenus();
    SUCCEED();
}

TEST_F(PipelineViewGestures, TheCommentActionsWorkOnTheLastCell)
{
    ViewRig rig;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is primed, so a copy that did nothing would leave "before".
    clipboard->setText(QStringLiteral("before"));
    // The click sets the last cell that the comment actions act on.
    rig.click(kCommentRow, 0);
    rig.copyCommentAction.trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("First note"));

    QSignalSpy started(&rig.view, &PipelineView::commentEditingStarted);
    rig.click(kRowVirtual, 1);
    rig.addCommentAction.trigger();
    EXPECT_EQ(started.count(), 1);
    // Adding a comment opens a temporary comment row at the clicked row, with a height entry of
    // its own, before any text is committed.
    EXPECT_EQ(rig.view.annotationProxy()->temporaryRow(), kRowVirtual);
    EXPECT_EQ(rig.view.commentRowHeights().count(kRowVirtual), 1);

    // Without a cell, or without the document's actions, nothing happens.
    ViewRig other;
    other.addCommentAction.trigger();
    other.copyCommentAction.trigger();
    EXPECT_EQ(other.view.annotationProxy()->temporaryRow(), -1);
    // Without the document's actions even a clicked cell gets no comment.
    other.view.setUIActions(nullptr);
    other.click(kRowA, 1);
    other.addCommentAction.trigger();
    EXPECT_EQ(other.view.annotationProxy()->temporaryRow(), -1);
}

TEST_F(PipelineViewGestures, DeletingAndUndoingKeepsTheDeleteActionInStep)
{
    ViewRig rig;
    rig.click(kCommentRow, 0);
    ASSERT_TRUE(rig.deleteAction.isEnabled());
    rig.deleteAction.trigger();
    ViewRig::settle();
    EXPECT_EQ(rig.document->commentCount(), 0);
    // The action is disabled by hand before the undo, so the undo must set its state itself rather
    // than leave it as it is.
    rig.deleteAction.setEnabled(false);
    rig.stack.undo();
    EXPECT_EQ(rig.document->commentCount(), 1);
    EXPECT_TRUE(rig.deleteAction.isEnabled()); // as it was when the deletion was asked for
    rig.stack.redo();
    EXPECT_EQ(rig.document->commentCount(), 0);
}

TEST_F(PipelineViewGestures, HoveringAPipeShowsItsDescriptionUnderTheCell)
{
    ViewRig rig;
    // Without a name provider, the expected texts are built with null providers as well.
    rig.view.setPipeNameProvider(nullptr);
    const pipe_t first = rig.document->pipeAt(rig.idAt(kRowA, 1));
    const pipe_t second = rig.document->pipeAt(rig.idAt(kRowVirtual, 1));
    const QString firstText = describePipe(first, nullptr, nullptr, false, rig.document->parameterCatalog());
    const QString secondText = describePipe(second, nullptr, nullptr, false, rig.document->parameterCatalog());
    ASSERT_FALSE(firstText.isEmpty());

    // Each hover is compared against describePipe's text for that pipe, both as pendingToolTip and
    // as the shown tool tip passed through plainToolTip.
    rig.hover(rig.centre(kRowA, 1));
    EXPECT_EQ(rig.view.hoverIndex(), rig.cell(kRowA, 1));
    EXPECT_EQ(rig.view.pendingToolTip(), firstText);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(plainToolTip(QToolTip::text()), firstText);

    rig.hover(rig.centre(kRowVirtual, 1));
    EXPECT_EQ(rig.view.hoverIndex(), rig.cell(kRowVirtual, 1));
    EXPECT_EQ(plainToolTip(QToolTip::text()), secondText);

    // An empty cell forgets the hovered pipe without hiding anything; back on the pipe its
    // description shows again.
    hideToolTipNow();
    rig.hover(rig.centre(kRowVirtual, 7));
    EXPECT_FALSE(rig.view.hoverIndex().isValid());
    EXPECT_TRUE(rig.view.pendingToolTip().isEmpty());
    rig.hover(rig.centre(kRowVirtual, 1));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(plainToolTip(QToolTip::text()), secondText);

    // The same pipe again shows nothing new.
    hideToolTipNow();
    rig.hover(rig.centre(kRowVirtual, 1) + QPoint(2, 2));
    // Moving two pixels stays on the same pipe, so the hidden tool tip is not shown again.
    EXPECT_FALSE(QToolTip::isVisible());

    // Outside every cell the hover state stays.
    rig.hover(rig.emptySpace());
    EXPECT_EQ(rig.view.hoverIndex(), rig.cell(kRowVirtual, 1));
}

TEST_F(PipelineViewGestures, DescriptionsAreShownAsPlainText)
{
    ViewRig rig;
    PortNameSet names;
    names[0] = QStringLiteral("<b>Keys</b> & <i>Pads</i>"); // input MIDI A
    rig.document->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    SyncedPipeNameProvider provider(&rig.sync, rig.document.get());
    rig.view.setPipeNameProvider(&provider);
    const pipe_t input = rig.document->pipeAt(rig.idAt(kRowA, 0));
    const QString text = describePipe(input, nullptr, &provider, false, rig.document->parameterCatalog());
    // The port name, markup and all, is part of the description.
    ASSERT_TRUE(text.contains(names[0]));

    rig.hover(rig.centre(kRowA, 0));
    EXPECT_TRUE(QToolTip::isVisible());
    // The shown text, made plain, equals the description with its tags intact, so the markup was
    // shown as literal characters.
    EXPECT_EQ(plainToolTip(QToolTip::text()), text);
    EXPECT_FALSE(plainToolTip(QToolTip::text()).isEmpty());
}

TEST_F(PipelineViewGestures, AChangedPipeUnderTheMouseGetsItsNewDescription)
{
    ViewRig rig;
    rig.hover(rig.centre(kRowA, 1));
    // The description of the pipe before it is bypassed.
    const QString before = rig.view.pendingToolTip();
    rig.document->toggleBypass(kRowA, 1);
    // The document announces the cell's data change: the tool tip follows.
    EXPECT_NE(rig.view.pendingToolTip(), before);
    EXPECT_TRUE(rig.view.pendingToolTip().endsWith(QStringLiteral(" Bypassed.")));

    // A change the hub made is announced by pipe id.
    pipe_t pipe = rig.document->pipeAt(rig.idAt(kRowA, 1));
    pipe_set_bypass(&pipe, false);
    // The document and the view are each told of the change, and the description returns to the
    // text from before the bypass.
    rig.document->onPipeChanged(rig.idAt(kRowA, 1), pipe);
    rig.view.onPipeChanged(rig.idAt(kRowA, 1), pipe);
    EXPECT_EQ(rig.view.pendingToolTip(), before);
}

TEST_F(PipelineViewGestures, NoDescriptionWhileToolTipsAreOff)
{
    ViewRig rig;
    // Tool tips are turned back on right after the hover so later tests see them enabled; the
    // hover made while they were off left no hover state.
    setTooltipsEnabled(false);
    rig.hover(rig.centre(kRowA, 1));
    setTooltipsEnabled(true);
    EXPECT_FALSE(rig.view.hoverIndex().isValid());
    EXPECT_TRUE(rig.view.pendingToolTip().isEmpty());
    EXPECT_FALSE(QToolTip::isVisible());
}

namespace {

// Every comment row of the view is set up as one (its delegate, spanned, in the height map) and no
// other row is.
void expectCommentRowsSetUp(ViewRig &rig)
{
    const int rows = rig.model()->rowCount();
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        // A row kind of 1 marks a comment row.
        const bool comment = rig.model()->index(row, 0).data(PipelineModel::RowKindRole).toInt() == 1;
        EXPECT_EQ(rig.view.commentRowHeights().contains(row), comment);
        EXPECT_EQ(rig.view.isFirstColumnSpanned(row, QModelIndex()), comment);
        EXPECT_EQ(rig.view.itemDelegateForRow(row),
                  comment ? static_cast<QAbstractItemDelegate *>(rig.view.commentDelegate()) : nullptr);
    }
    // No height entry may outlive its row once rows have gone.
    for (auto it = rig.view.commentRowHeights().cbegin(); it != rig.view.commentRowHeights().cend(); ++it)
        EXPECT_LT(it.key(), rows);
}

} // namespace

TEST_F(PipelineViewGestures, CommentRowsFollowTheRows)
{
    ViewRig rig;
    DocumentChecker checker(rig.view.model());
    expectCommentRowsSetUp(rig);

    struct Step
    {
        const char *name;
        std::function<void()> run;
    };
    // Every step changes the document; after it settles, each comment row must be set up and no
    // other row.
    const Step steps[] = {
        {"a comment in front of row 3", [&] { rig.document->addComment(rig.documentCell(kRowShort, 0), "middle", true); }},
        {"a comment at the end", [&] { rig.document->addComment(rig.documentCell(kTrailingRow + 1, 0), "end", true); }},
        {"the first pipeline removed", [&] { rig.document->removePipe(rig.documentCell(kRowA, 0)); }},
        {"a row moved up", [&] { rig.document->movePipe(rig.documentCell(kRowLone, 0), rig.documentCell(1, 0)); }},
        {"a pipe removed inside a pipeline", [&] { rig.document->removePipe(rig.documentCell(kRowVirtual, 1)); }},
        {"undo", [&] { rig.stack.undo(); }},
        {"undo", [&] { rig.stack.undo(); }},
        {"undo", [&] { rig.stack.undo(); }},
        {"redo", [&] { rig.stack.redo(); }},
        {"all comments removed", [&] { rig.document->deleteAllAnnotations(); }},
        {"undo", [&] { rig.stack.undo(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const size_t version = rig.document->version();
        step.run();
        EXPECT_NE(rig.document->version(), version); // the step did change the document
        // settle lets the view handle its queued updates before the check.
        ViewRig::settle();
        expectCommentRowsSetUp(rig);
    }

    // A reset undoes every comment row; showing the document again sets them up.
    rig.view.reset();
    EXPECT_TRUE(rig.view.commentRowHeights().isEmpty());
    // With no model the view shows no rows; attach puts the document back.
    rig.view.setPipelineModel(nullptr);
    EXPECT_EQ(rig.model()->rowCount(), 0);
    rig.attach();
    ViewRig::settle();
    expectCommentRowsSetUp(rig);
}

TEST_F(PipelineViewGestures, ResizingAnnouncesCommentRowsWhoseWrappedHeightChanged)
{
    ViewRig rig;
    // Short enough for one line in the rig's view in any font, too long for one in 200 pixels.
    rig.document->setData(rig.documentCell(kCommentRow, 0),
                          QStringLiteral("A comment that wraps when the view gets narrow."), Qt::EditRole);
    ViewRig::settle();
    // The comment delegate's sizeHintChanged announces each comment whose wrapped height changed.
    QSignalSpy announced(rig.view.commentDelegate(), &QAbstractItemDelegate::sizeHintChanged);
    rig.view.resize(rig.view.width() + 10, rig.view.height());
    ViewRig::settle();
    EXPECT_EQ(announced.count(), 0); // still on one line
    rig.view.resize(200, rig.view.height());
    ViewRig::settle();
    ASSERT_GE(announced.count(), 1);
    // The last announcement names the comment's cell in the view's indices.
    EXPECT_EQ(announced.last().at(0).value<QModelIndex>(), rig.cell(kCommentRow, 0));
}

} // namespace file_pipelineview_gestures_test
