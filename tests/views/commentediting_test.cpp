// Comment editing in the pipeline view: the byte budget of new and existing comments, the limit
// tool tip, committing and dropping with Return, Shift+Return and Escape, and the sizes of comment
// rows and their editor.

#include "pipelineviewrig.h"

#include "support/document/documentchecker.h"
#include "support/modelchecker.h"
#include "views/viewtimeouts.h"

#include "uicommon/uiscale.h"
#include "uicommon/utf8text.h"

#include <QFontMetrics>
#include <QPointer>
#include <QTextEdit>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_commentediting_test {

using namespace viewrig;

namespace {

// Releases the keyboard modifiers before and after each test and hides the limit tip afterwards.
// It also sets the limit tip's timeouts for the test's lifetime, so no test's state reaches the
// next one.
class CommentEditing : public ::testing::Test
{
protected:
    void SetUp() override { releaseModifiers(); }
    void TearDown() override
    {
        hideToolTipNow();
        releaseModifiers();
    }

    // The limit tip at once, and shown long enough to be read by the test.
    ScopedViewTimeouts m_timeouts{ViewTimeouts{0, 60000}};
};

QTextEdit *openEditor(const PipelineView &view)
{
    // Returns the text editor living in the viewport, or null when no comment is being edited.
    return view.viewport()->findChild<QTextEdit *>();
}

// Opens the editor of a new comment before the row, through the window's add-comment action.
QTextEdit *addCommentBefore(ViewRig &rig, int row, int column = 0)
{
    // The click makes this cell current, so that the action adds its comment before this row.
    rig.click(row, column);
    rig.addCommentAction.trigger();
    return openEditor(rig.view);
}

// Sets the document's comment capacity so that a new comment has `bytes` bytes of room.
void leaveRoomForNewComment(PipelineModel &document, uint32_t bytes)
{
    // A new comment (row -1) gets the capacity minus what the document already uses. For example,
    // capacity 100 with 90 free means an overhead of 10, so asking for 6 bytes sets the capacity
    // to 16.
    const uint32_t free = document.tableModel().availableCommentBytes(-1);
    const uint32_t overhead = document.commentCapacity() - free;
    document.setCommentCapacity(overhead + bytes);
    ASSERT_EQ(document.tableModel().availableCommentBytes(-1), bytes);
}

void type(QTextEdit *editor, const QString &text)
{
    QTest::keyClicks(editor, text);
}

void key(QTextEdit *editor, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(editor, k, modifiers);
}

void dropClosedEditors()
{
    // Sending the posted DeferredDelete events destroys editors whose deletion was scheduled, so
    // QPointer guards and findChild no longer see them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Edited
{
    size_t used = 0;
    size_t total = 0;
};

Edited lastEdited(const QSignalSpy &spy)
{
    // Reads the most recent emission, so the spy must already have recorded at least one.
    const QList<QVariant> &arguments = spy.last();
    return {arguments.at(0).value<size_t>(), arguments.at(1).value<size_t>()};
}

} // namespace

TEST_F(CommentEditing, OneByteOverTheBudgetBringsBackTheLastTextAndSelection)
{
    ViewRig rig;
    leaveRoomForNewComment(*rig.document, 6);
    QSignalSpy edited(&rig.view, &PipelineView::commentEdited);
    QTextEdit *editor = addCommentBefore(rig, kRowVirtual);
    ASSERT_NE(editor, nullptr);
    ViewRig::settle();

    // Six ASCII letters use exactly the 6 bytes of room, so no tip is queued.
    type(editor, QStringLiteral("abcdef"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abcdef"));
    EXPECT_TRUE(rig.view.pendingToolTip().isEmpty());
    // Select "cd" and type two letters over it: still 6 bytes.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    // Typing over the selection replaces 2 bytes with 1, leaving 5 of the 6 used.
    type(editor, QStringLiteral("X"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abXef"));
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor); // "bX"
    editor->setTextCursor(cursor);
    // Pasting four characters over two would need 7 bytes.
    editor->insertPlainText(QStringLiteral("1234"));
    // The refused paste brings back both the text and the selection from before it, and the signal
    // still reports 5 used of 6.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abXef"));
    EXPECT_EQ(editor->textCursor().anchor(), 1);
    EXPECT_EQ(editor->textCursor().position(), 3);
    EXPECT_EQ(rig.view.pendingToolTip(), commentLengthExceededText());
    ASSERT_GT(edited.count(), 0);
    EXPECT_EQ(lastEdited(edited).used, 5u);
    EXPECT_EQ(lastEdited(edited).total, 6u);

    // With the fixture's zero delay, the queued tip shows on the next pass of the event loop.
    ViewRig::settle();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Comment length exceeded!"));
}

TEST_F(CommentEditing, TheLimitTipShowsOncePerEpisodeAndAValidMoveHidesIt)
{
    ViewRig rig;
    leaveRoomForNewComment(*rig.document, 3);
    QTextEdit *editor = addCommentBefore(rig, kRowVirtual);
    ASSERT_NE(editor, nullptr);
    ViewRig::settle();
    type(editor, QStringLiteral("abc"));
    // A fourth byte does not fit into 3, so the letter is refused and the tip is queued.
    type(editor, QStringLiteral("d"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc"));
    EXPECT_EQ(rig.view.pendingToolTip(), commentLengthExceededText());
    ViewRig::settle();
    EXPECT_TRUE(QToolTip::isVisible());

    // A further refusal while the tip is up queues nothing more.
    hideToolTipNow();
    type(editor, QStringLiteral("e"));
    ViewRig::settle();
    // The tip was hidden by hand, yet the second refusal in the same episode does not show it
    // again.
    EXPECT_FALSE(QToolTip::isVisible());

    // Moving the cursor over the fitting text ends the episode.
    key(editor, Qt::Key_Left);
    // The accepted cursor move clears the pending tip, so the next refusal starts a new episode
    // and shows the tip once more.
    EXPECT_TRUE(rig.view.pendingToolTip().isEmpty());
    type(editor, QStringLiteral("f"));
    ViewRig::settle();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc"));
}

TEST_F(CommentEditing, AFourByteCharacterIsRefusedWholeWithFewerThanFourBytesLeft)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB9"); // musical keyboard, 4 UTF-8 bytes
    struct Case
    {
        const char *name;
        uint32_t room;
        QString expected;
    };
    // Room is the whole budget: after the 1-byte "a", room 4 leaves 3 bytes and room 5 leaves 4.
    const Case cases[] = {
        {"three bytes left", 4, QStringLiteral("a")},
        {"four bytes left", 5, QStringLiteral("a") + emoji},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        leaveRoomForNewComment(*rig.document, c.room);
        QSignalSpy edited(&rig.view, &PipelineView::commentEdited);
        QTextEdit *editor = addCommentBefore(rig, kRowShort);
        ASSERT_NE(editor, nullptr);
        ViewRig::settle();
        type(editor, QStringLiteral("a"));
        // insertPlainText hands over the four-byte character in one edit, which either fits whole
        // or is refused whole.
        editor->insertPlainText(emoji);
        EXPECT_EQ(editor->toPlainText(), c.expected);
        EXPECT_EQ(lastEdited(edited).used, size_t(utf8ByteLength(c.expected)));
        EXPECT_EQ(lastEdited(edited).total, size_t(c.room));
        // Escape drops the uncommitted comment before the rig goes out of scope.
        key(editor, Qt::Key_Escape);
    }
}

TEST_F(CommentEditing, AnExistingCommentsBudgetCountsItsOwnBytes)
{
    ViewRig rig;
    leaveRoomForNewComment(*rig.document, 4);
    QSignalSpy started(&rig.view, &PipelineView::commentEditingStarted);
    QSignalSpy edited(&rig.view, &PipelineView::commentEdited);
    rig.doubleClick(kCommentRow, 0);
    QTextEdit *editor = openEditor(rig.view);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(started.count(), 1);
    ASSERT_GT(edited.count(), 0);
    // An existing comment's budget is its own bytes plus the free room: "First note" is 10 bytes,
    // so the total is 14.
    const uint32_t own = utf8ByteLength(QStringLiteral("First note"));
    EXPECT_EQ(lastEdited(edited).used, size_t(own));
    EXPECT_EQ(lastEdited(edited).total, size_t(own + 4));

    editor->moveCursor(QTextCursor::End);
    type(editor, QStringLiteral("!!!!"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("First note!!!!"));
    // Used has reached 14 of 14, so one more byte is refused.
    type(editor, QStringLiteral("?"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("First note!!!!"));
    EXPECT_EQ(lastEdited(edited).used, size_t(own + 4));

    key(editor, Qt::Key_Return);
    EXPECT_EQ(rig.document->tableModel().commentText(kCommentRow), QStringLiteral("First note!!!!"));
}

TEST_F(CommentEditing, ReturnCommitsAndShiftReturnStartsANewLine)
{
    ViewRig rig;
    QSignalSpy ended(&rig.view, &PipelineView::commentEditingEnded);
    const int comments = rig.document->commentCount();
    QTextEdit *editor = addCommentBefore(rig, kRowShort, 1);
    ASSERT_NE(editor, nullptr);
    ViewRig::settle();
    // The guard turns null once the editor is destroyed, which shows that the commit closed it.
    const QPointer<QTextEdit> guard(editor);

    type(editor, QStringLiteral("Bass"));
    // Shift+Return inserts a line break instead of committing.
    key(editor, Qt::Key_Return, Qt::ShiftModifier);
    type(editor, QStringLiteral("split"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Bass\nsplit"));
    key(editor, Qt::Key_Return);
    // The closed editor is only scheduled for deletion, so the posted deletions run before the
    // guard is checked.
    dropClosedEditors();
    ViewRig::settle();

    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(rig.view.isEditing());
    // A temporary row of -1 means the proxy no longer shows a row for an uncommitted comment.
    EXPECT_EQ(rig.view.annotationProxy()->temporaryRow(), -1);
    ASSERT_EQ(rig.document->commentCount(), comments + 1);
    // The comment stands in front of the pipeline it was added before, and is selected.
    EXPECT_EQ(rig.document->tableModel().rowKind(kRowShort), 1);
    EXPECT_EQ(rig.document->tableModel().commentText(kRowShort), QStringLiteral("Bass\nsplit"));
    EXPECT_EQ(rig.view.selectionModel()->currentIndex(), rig.cell(kRowShort, 0));
    // The committed comment gets a stored row height and spans the first column; the pipeline row
    // pushed below it does neither.
    EXPECT_EQ(rig.view.commentRowHeights().count(kRowShort), 1);
    EXPECT_TRUE(rig.view.isFirstColumnSpanned(kRowShort, QModelIndex()));
    EXPECT_FALSE(rig.view.isFirstColumnSpanned(kRowShort + 1, QModelIndex()));

    // The view is free to edit again: another comment opens at once.
    rig.doubleClick(kCommentRow, 0);
    EXPECT_NE(openEditor(rig.view), nullptr);
    EXPECT_TRUE(rig.view.isEditing());
}

TEST_F(CommentEditing, EscapeDropsANewCommentAndKeepsAnExistingOne)
{
    ViewRig rig;
    QSignalSpy ended(&rig.view, &PipelineView::commentEditingEnded);
    const int rows = rig.document->rowCount();
    QTextEdit *editor = addCommentBefore(rig, kRowA, 2);
    ASSERT_NE(editor, nullptr);
    // Starting a new comment adds a temporary row to the view's model before the document holds
    // anything.
    EXPECT_EQ(rig.view.model()->rowCount(), rows + 1);
    type(editor, QStringLiteral("never mind"));
    key(editor, Qt::Key_Escape);
    dropClosedEditors();
    ViewRig::settle();
    EXPECT_EQ(ended.count(), 1);
    // The document still holds only the one comment it started with.
    EXPECT_EQ(rig.document->commentCount(), 1);
    EXPECT_EQ(rig.view.model()->rowCount(), rows);
    EXPECT_EQ(rig.view.annotationProxy()->temporaryRow(), -1);
    EXPECT_FALSE(rig.view.isEditing());

    const size_t version = rig.document->version();
    rig.doubleClick(kCommentRow, 0);
    editor = openEditor(rig.view);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    type(editor, QStringLiteral("Replaced"));
    key(editor, Qt::Key_Escape);
    dropClosedEditors();
    EXPECT_EQ(ended.count(), 2);
    EXPECT_EQ(rig.document->tableModel().commentText(kCommentRow), QStringLiteral("First note"));
    // Escape on an existing comment leaves its text and the document version untouched.
    EXPECT_EQ(rig.document->version(), version);
}

TEST_F(CommentEditing, AnEmptyNewCommentAddsNothing)
{
    ViewRig rig;
    const size_t version = rig.document->version();
    const int rows = rig.document->rowCount();
    QTextEdit *editor = addCommentBefore(rig, kRowLone);
    ASSERT_NE(editor, nullptr);
    key(editor, Qt::Key_Return);
    dropClosedEditors();
    ViewRig::settle();
    EXPECT_EQ(rig.document->commentCount(), 1);
    // Committing empty text neither adds a comment nor changes the document version.
    EXPECT_EQ(rig.document->version(), version);
    EXPECT_EQ(rig.view.model()->rowCount(), rows);
    EXPECT_EQ(rig.view.annotationProxy()->temporaryRow(), -1);
    EXPECT_FALSE(rig.view.isEditing());
}

TEST_F(CommentEditing, ChangingAnExistingCommentIsOneUndoStep)
{
    ViewRig rig;
    rig.doubleClick(kCommentRow, 0);
    QTextEdit *editor = openEditor(rig.view);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    type(editor, QStringLiteral("Second thoughts"));
    key(editor, Qt::Key_Return);
    dropClosedEditors();
    EXPECT_EQ(rig.document->tableModel().commentText(kCommentRow), QStringLiteral("Second thoughts"));
    rig.stack.undo();
    EXPECT_EQ(rig.document->tableModel().commentText(kCommentRow), QStringLiteral("First note"));
}

TEST_F(CommentEditing, TheDocumentChangingItsRowsWhileANewCommentIsTypedEndsTheEditing)
{
    ViewRig rig;
    DocumentChecker checker(rig.view.model());
    QSignalSpy ended(&rig.view, &PipelineView::commentEditingEnded);
    // This editor is for a new comment, so its row exists only in the proxy while the document
    // changes underneath it.
    QTextEdit *editor = addCommentBefore(rig, kRowShort);
    ASSERT_NE(editor, nullptr);
    type(editor, QStringLiteral("half typed"));
    // Another path (the hub, the loopback interface) removes a pipeline meanwhile.
    rig.document->removePipe(rig.documentCell(kRowLone, 0));
    dropClosedEditors();
    ViewRig::settle();
    // The row removal alone ends the editing, drops the temporary row and keeps the proxy's row
    // count equal to the document's.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(rig.view.annotationProxy()->temporaryRow(), -1);
    EXPECT_FALSE(rig.view.isEditing());
    EXPECT_EQ(rig.view.model()->rowCount(), rig.document->rowCount());
    EXPECT_EQ(rig.document->commentCount(), 1);
}

TEST_F(CommentEditing, CommentRowsAreAsWideAsTheViewportAndAsHighAsTheirText)
{
    ViewRig rig;
    const QString text = QStringLiteral("A long comment that has to wrap over several lines when the view is narrow "
                                        "enough, which it is made below.");
    rig.document->setData(rig.documentCell(kCommentRow, 0), text, Qt::EditRole);
    ViewRig::settle();

    for (const int width : {900, 300}) {
        SCOPED_TRACE(width);
        rig.view.resize(width, 700);
        ViewRig::settle();
        rig.view.doItemsLayout();
        // Recomputes the expected height: an indent of 3 and a margin of 4 are scaled by s and
        // truncated. The text is word-wrapped to the viewport width less both, in the font scaled
        // by s, and the margin is added above and below.
        const double s = effectiveDpi(&rig.view);
        const int left = int(3 * s);
        const int margin = int(4 * s);
        const int w = rig.view.viewport()->rect().width() - left - margin;
        QFont font = rig.view.commentDelegate()->font();
        font.setPointSizeF(font.pointSizeF() * s);
        const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, w, 10000),
                                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        const QSize hint = rig.view.commentDelegate()->sizeHint(QStyleOptionViewItem(), rig.cell(kCommentRow, 0));
        // Narrowing from 900 to 300 wraps the text onto more lines, so the height grows while the
        // width keeps following the viewport.
        EXPECT_EQ(hint.width(), rig.view.viewport()->rect().width());
        EXPECT_EQ(hint.height(), bounds.height() + 2 * margin);
        EXPECT_EQ(rig.view.visualRect(rig.cell(kCommentRow, 0)).height(), hint.height());
    }
    // Rows that are no comments keep the pipe cell's size.
    EXPECT_EQ(rig.view.commentDelegate()->sizeHint(QStyleOptionViewItem(), rig.cell(kRowA, 0)),
              scaleSize(QSize(32, 40), effectiveDpi(&rig.view)));
}

TEST_F(CommentEditing, TheEditorIsAtLeastFortyPixelsHighAndGrowsWithItsText)
{
    ViewRig rig;
    QTextEdit *editor = addCommentBefore(rig, kRowVirtual);
    ASSERT_NE(editor, nullptr);
    ViewRig::settle();
    // The 40-pixel minimum is scaled by the view's effective DPI.
    EXPECT_GE(editor->height(), int(40 * effectiveDpi(&rig.view)));
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Comment..."));
    EXPECT_FALSE(editor->acceptRichText());
    type(editor, QStringLiteral("one"));
    const int oneLine = editor->minimumHeight();
    for (int i = 0; i < 4; ++i) {
        key(editor, Qt::Key_Return, Qt::ShiftModifier);
        type(editor, QStringLiteral("more"));
    }
    // Four added lines raise the minimum height above that of one line.
    EXPECT_GT(editor->minimumHeight(), oneLine);
    key(editor, Qt::Key_Escape);
}

TEST_F(CommentEditing, AddingACommentWhileAnotherIsEditedFinishesThatOneFirst)
{
    struct Case
    {
        const char *name;
        bool existing; // an existing comment is being edited, else a new one
    };
    for (const Case &c : {Case{"an existing comment", true}, Case{"a new comment", false}}) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        QSignalSpy ended(&rig.view, &PipelineView::commentEditingEnded);
        QTextEdit *first = nullptr;
        if (c.existing) {
            rig.click(kCommentRow, 0);
            rig.doubleClick(kCommentRow, 0);
            first = openEditor(rig.view);
        } else {
            first = addCommentBefore(rig, kRowShort);
        }
        ASSERT_NE(first, nullptr);
        first->selectAll();
        type(first, QStringLiteral("Typed first"));

        // The add-comment action's shortcut, with the editor still open.
        rig.view.onAddCommentRequested(rig.documentCell(kRowLone, 0), *rig.document);
        dropClosedEditors();
        EXPECT_EQ(ended.count(), 1);
        // Committing the first editor adds a comment only when it was new; an edited existing
        // comment keeps the count at 1.
        EXPECT_EQ(rig.document->commentCount(), c.existing ? 1 : 2);
        EXPECT_TRUE(rig.document->comments().values().contains(QStringLiteral("Typed first")));
        QTextEdit *second = openEditor(rig.view);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->toPlainText().isEmpty());
        EXPECT_TRUE(rig.view.isEditing());
        // The new temporary row stands in front of the lone Input's pipeline, wherever that went.
        const int temporary = rig.view.annotationProxy()->temporaryRow();
        ASSERT_GE(temporary, 0);
        const QModelIndex below = rig.cell(temporary + 1, 0);
        // The row below is found by its pipe id rather than by row number, since committing a new
        // comment shifts the rows.
        EXPECT_EQ(below.data(IPipeDocument::PipeIdRole).toInt(), 30);
        key(second, Qt::Key_Escape);
        dropClosedEditors();
    }
}

TEST_F(CommentEditing, TheLimitTipWaitsAndStaysAsLongAsTheTimeoutsSay)
{
    const ViewTimeouts defaults;
    // The defaults are checked here because every other test replaces them through the fixture or
    // a scoped override.
    EXPECT_EQ(defaults.commentLimitToolTipDelayMs, 100);
    EXPECT_EQ(defaults.commentLimitToolTipShowMs, 1000);

    // With the delay left long, the refusal queues the tip without showing it yet.
    ScopedViewTimeouts slow(ViewTimeouts{60000, 1000});
    ViewRig rig;
    leaveRoomForNewComment(*rig.document, 1);
    QTextEdit *editor = addCommentBefore(rig, kRowVirtual);
    ASSERT_NE(editor, nullptr);
    type(editor, QStringLiteral("ab"));
    // A room of 1 takes "a" and refuses "b".
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(rig.view.pendingToolTip(), commentLengthExceededText());
    ViewRig::settle();
    // The tip is still only pending after settling, because the 60 s delay has not passed.
    EXPECT_FALSE(QToolTip::isVisible());
    key(editor, Qt::Key_Escape);
}

TEST_F(CommentEditing, TheDelegateOpensTheEditorOnADoubleClickItIsGiven)
{
    // Views that pass double clicks to their delegates (Qt's own handling) edit comments too.
    ViewRig rig;
    QStyleOptionViewItem option;
    option.rect = rig.view.visualRect(rig.cell(kCommentRow, 0));
    QMouseEvent event(QEvent::MouseButtonDblClick, option.rect.center(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Calls the delegate's handler directly with a double click at the cell's centre, as a view
    // passing events to its delegate would.
    rig.view.commentDelegate()->editorEvent(&event, rig.model(), option, rig.cell(kCommentRow, 0));
    QTextEdit *editor = openEditor(rig.view);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("First note"));
    // Rows whose edit value is no text get no editor.
    EXPECT_EQ(rig.view.commentDelegate()->createEditor(rig.view.viewport(), option, rig.cell(kRowA, 1)), nullptr);
    key(editor, Qt::Key_Escape);
}

} // namespace file_commentediting_test
