/*
 * Paints comment rows and runs their inline editors. createEditor makes a QTextEdit with a
 * CommentEditorState child, and every text change goes through checkBudget, which keeps the text
 * or puts back the last fitting one. The event filter turns Return and Escape into a commit or a
 * revert. retireEditor marks the closed editor so that its later events close nothing. Rows are
 * sized by sizeHint from the wrapped text at the view's width.
 */
#include "views/annotationdelegate.h"

#include "views/pipelineview.h"

#include "document/pipelinemodel.h"

#include "uicommon/stringlengthinbytesvalidator.h"
#include "uicommon/uiscale.h"
#include "uicommon/utf8text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

// Lives as a child of one comment editor and dies with it: the editor's byte budget and the
// cursor of the last text that fitted it.
class CommentEditorState : public QObject
{
public:
    // Parented to the editor, the state is destroyed with it; the validator is in turn a member of
    // the state.
    CommentEditorState(QTextEdit *editor, uint32_t limit) : QObject(editor), validator(limit, this) {}

    // validate needs modifiable arguments, so it gets a copy and a spare position. Only Acceptable
    // passes; an Intermediate answer counts as not fitting.
    bool accepts(const QString &text) const
    {
        QString copy = text;
        int position = 0;
        return validator.validate(copy, position) == QValidator::Acceptable;
    }

    StringLengthInBytesValidator validator;
    int position = 0;
    int anchor = 0;
    // Off while the editor's text is being put back, so that the cursor moves that causes are not
    // taken for the user's.
    bool tracking = true;
};

namespace {

// The dynamic property of the editor with the last text that fitted its budget.
const char *const kLastValidText = "last_valid_str";
// Set on an editor once it has been closed: the events it still gets as it goes (losing the focus)
// close nothing again.
const char *const kRetired = "comment_editor_retired";

QFont scaledFont(const QFont &font, double scale)
{
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * scale);
    return scaled;
}

} // namespace

const QString &commentLengthExceededText()
{
    static const QString text = QStringLiteral("Comment length exceeded!");
    return text;
}

AnnotationDelegate::AnnotationDelegate(PipelineView *view) : QStyledItemDelegate(view), m_view(view)
{
    m_font.setFamily(QStringLiteral("Arial"));
    m_font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("sans-serif")});
    const double dpi = widgetLogicalDpi(view);
    // The default size is made DPI-neutral and enlarged by 1.2: a default of 9 points at 144 DPI
    // gives 9 × 96 / 144 × 1.2 = 7.2 points. A DPI of zero or less counts as 96.
    m_font.setPointSizeF(QFont().pointSizeF() * 96.0 / (dpi > 0 ? dpi : 96.0) * 1.2);
    // Every closeEditor reaches the view, whether the Return and Escape handling below emits it or
    // the base delegate does.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this] {
        if (m_view)
            emit m_view->commentEditingEnded();
    });
}

void AnnotationDelegate::retireEditor(QWidget *editor)
{
    if (!editor)
        return;
    editor->setProperty(kRetired, true);
    editor->removeEventFilter(this);
}

bool AnnotationDelegate::eventFilter(QObject *object, QEvent *event)
{
    // A retired editor's events pass straight through, so the base filter cannot commit or close
    // it a second time when it loses focus.
    if (object->property(kRetired).toBool())
        return false;
    auto *editor = qobject_cast<QTextEdit *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            emit commitData(editor);
            // A new comment's row may have gone with the commit, and the editor with it: the editor
            // closes here once, whatever the view still knows of it.
            retireEditor(editor);
            // The editor is retired before it is closed, so the focus change that the close causes
            // is already ignored.
            emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
            if (m_view) {
                m_view->endCommentEditing();
                m_view->setFocus(Qt::OtherFocusReason);
                // The commit can change the row's height, so the rows are laid out again.
                m_view->doItemsLayout();
            }
            return true;
        }
        if (enter)
            return false; // a line break in the comment
        if (key->key() == Qt::Key_Escape) {
            retireEditor(editor);
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            if (m_view) {
                m_view->endCommentEditing();
                m_view->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void AnnotationDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only column 0 is painted. It paints at the size that column's sizeHint gives, so the one
    // block covers the whole row.
    if (index.column() != 0)
        return;
    QStyleOptionViewItem opt = option;
    const QModelIndex first = index.sibling(index.row(), 0);
    const QSize size = sizeHint(option, first);
    // During a drag the row is drawn shifted down by the view's drop offset.
    if (m_view)
        opt.rect.translate(0, m_view->dropShift(index).y());
    opt.rect.setSize(size);

    const double s = effectiveDpi(opt.widget);
    const int left = int(3 * s);
    const int margin = int(4 * s);
    const bool selected = opt.state & QStyle::State_Selected;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->fillRect(opt.rect, opt.palette.color(QPalette::Base));
    if (selected)
        painter->fillRect(opt.rect, QColor(133, 224, 189));

    const QString text = first.data(Qt::DecorationRole).toString();
    painter->setFont(scaledFont(m_font, s));
    painter->setPen(selected ? QColor(22, 22, 22) : opt.palette.color(QPalette::Text));
    painter->drawText(opt.rect.adjusted(left, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      text);
    painter->restore();
}

QSize AnnotationDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const double s = effectiveDpi(m_view);
    // Rows of any kind other than 1 get a fixed 32×40, scaled by the display factor.
    if (!m_view || index.data(PipelineModel::RowKindRole).toInt() != 1)
        return scaleSize(QSize(32, 40), s);
    const QString text = index.data(Qt::DecorationRole).toString();
    const QFont font = scaledFont(m_font, s);
    const int left = int(3 * s);
    const int margin = int(4 * s);
    const int w = m_view->viewport()->rect().width() - left - margin;
    // The tall bounding box lets word wrap decide the height. At width 300 and three wrapped lines
    // of 15 pixels, with s = 1, the hint is 307 wide and 45 + 8 = 53 high.
    QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, w, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                   text);
    bounds.setWidth(w);
    return QSize(w + left + margin, bounds.height() + 2 * margin);
}

QWidget *AnnotationDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::EditRole);
    // Rows whose edit value is not a string get no editor, so the view does not edit them.
    if (value.userType() != QMetaType::QString)
        return nullptr;

    auto *editor = new QTextEdit(parent);
    // The row's budget is read once, when the editor is created.
    auto *state = new CommentEditorState(editor, index.data(PipelineModel::AvailableCommentBytesRole).toUInt());
    editor->setPlaceholderText(QStringLiteral("Comment..."));
    editor->setAcceptRichText(false);
    editor->installEventFilter(const_cast<AnnotationDelegate *>(this));
    editor->setPlainText(value.toString());
    // The cursor is recorded at the text's end. selectAll runs only after the event loop turns,
    // and its selectionChanged then records the full selection.
    editor->moveCursor(QTextCursor::End);
    QTimer::singleShot(0, editor, &QTextEdit::selectAll);

    const QTextCursor cursor = editor->textCursor();
    state->position = cursor.position();
    state->anchor = cursor.anchor();
    editor->setProperty(kLastValidText, value.toString());

    connect(editor, &QTextEdit::textChanged, this, [this, editor, state] { checkBudget(editor, state); });
    connect(
        editor, &QTextEdit::textChanged, editor,
        [editor] {
            // The editor grows with its document, so that no line of a long comment is hidden
            // behind a scroll bar.
            editor->setMinimumHeight(int(editor->document()->size().height()) + 2 * editor->frameWidth());
        },
        Qt::DirectConnection);
    const auto recordCursor = [this, editor, state] {
        // Cursor moves made while the text is put back, or while the text is over budget, are not
        // recorded as the last fitting selection.
        if (!state->tracking || !state->accepts(editor->toPlainText()))
            return;
        const QTextCursor cursor = editor->textCursor();
        state->position = cursor.position();
        state->anchor = cursor.anchor();
        if (m_view)
            m_view->hideCommentToolTip();
    };
    connect(editor, &QTextEdit::selectionChanged, this, recordCursor);
    connect(editor, &QTextEdit::cursorPositionChanged, this, recordCursor);

    // m_editor is a QPointer, so it reads null once this editor is destroyed.
    m_editor = editor;
    if (m_view)
        emit m_view->commentEditingStarted();
    return editor;
}

void AnnotationDelegate::checkBudget(QTextEdit *editor, CommentEditorState *state) const
{
    QString text = editor->toPlainText();
    if (state->accepts(text)) {
        editor->setProperty(kLastValidText, text);
        if (state->tracking) {
            const QTextCursor cursor = editor->textCursor();
            state->position = cursor.position();
            state->anchor = cursor.anchor();
        }
    } else {
        // The cursor's place is taken before the text is reset, so the tool tip appears where the
        // typing was.
        const QRect r = editor->cursorRect();
        text = editor->property(kLastValidText).toString();
        state->tracking = false;
        editor->setPlainText(text);
        if (m_view)
            m_view->showToolTipAt(editor->viewport()->mapToGlobal(QPoint(r.center().x(), r.bottom())));
        // The last fitting selection comes back, anchor first.
        const int end = editor->document()->characterCount() - 1;
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(qBound(0, state->anchor, end));
        cursor.setPosition(qBound(0, state->position, end), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        state->tracking = true;
    }
    if (m_view)
        emit m_view->commentEdited(utf8ByteLength(text), state->validator.limit());
    editor->document()->setTextWidth(editor->viewport()->width());
}

void AnnotationDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *textEdit = qobject_cast<QTextEdit *>(editor))
        textEdit->setPlainText(index.data(Qt::EditRole).toString());
}

void AnnotationDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *textEdit = qobject_cast<QTextEdit *>(editor);
    if (!textEdit || !model)
        return;
    // The model is submitted at once. Emitting sizeHintChanged lets the view fit the row to the
    // new text.
    model->setData(index, textEdit->toPlainText(), Qt::EditRole);
    model->submit();
    emit const_cast<AnnotationDelegate *>(this)->sizeHintChanged(index);
}

void AnnotationDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *textEdit = qobject_cast<QTextEdit *>(editor);
    if (!textEdit || !m_view)
        return;
    QRect rect = m_view->visualRect(index.sibling(index.row(), 0));
    const QWidget *viewport = m_view->viewport();
    const QRect area = viewport->rect();
    const QRect bounds(viewport->mapToParent(area.topLeft()), viewport->mapToParent(area.bottomRight()));
    // The editor starts at column 0's rectangle, clamped to the viewport's area in the view's
    // coordinates, and reaches the viewport's right edge. It is at least 40 scaled pixels high.
    rect.setLeft(qMax(rect.left(), bounds.left()));
    rect.setTop(qMax(rect.top(), bounds.top()));
    rect.setRight(bounds.right() - 1);
    rect.setBottom(qMin(rect.bottom(), bounds.bottom() - 1));
    rect.setHeight(qMax(rect.height(), int(40 * effectiveDpi(m_view))));
    textEdit->setGeometry(rect);
    textEdit->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Wrapping at the viewport's pixel width matches the width that checkBudget gives the
    // document.
    textEdit->setLineWrapColumnOrWidth(textEdit->viewport()->width());
}

bool AnnotationDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // A double click on any row asks the view to edit it, and the event still goes to the base
    // delegate.
    if (event && event->type() == QEvent::MouseButtonDblClick && m_view)
        m_view->edit(index);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
