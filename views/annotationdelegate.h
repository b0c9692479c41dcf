#pragma once

// Paints and edits the comment rows of a PipelineView. A comment row is one block of word-wrapped
// text over the whole width of the viewport, as high as its text. Its editor is a plain-text
// QTextEdit that keeps the text within the row's byte budget (the comment store's free bytes plus,
// for an existing comment, its own): a change that needs more UTF-8 bytes brings back the last
// text and selection that fitted and shows "Comment length exceeded!". Return (or Enter) commits,
// Shift+Return starts a new line, Escape drops the change. The view's commentEditingStarted,
// commentEdited (bytes used, budget) and commentEditingEnded tell the owner. Owned by its view.
// GUI thread only.

#include <QFont>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>

class CommentEditorState;
class PipelineView;
class QTextEdit;

// The text of the comment editor's limit tool tip, one for the whole program.
const QString &commentLengthExceededText();

class AnnotationDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit AnnotationDelegate(PipelineView *view);

    // The comment editor this delegate made last, while it exists.
    QWidget *currentEditor() const { return m_editor; }
    // The editor was closed by hand (a key, or the view finishing it): its later events, such as
    // the focus it loses as it goes, close nothing again.
    void retireEditor(QWidget *editor);

    // Typeface "Arial,Helvetica,sans-serif" at 1.2 times the default size, made DPI-neutral;
    // painting scales it by the view's display scale.
    const QFont &font() const { return m_font; }

    bool eventFilter(QObject *object, QEvent *event) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A QTextEdit for a row whose edit-role value is text; none otherwise.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // The budget check of one editor, run on every text change.
    void checkBudget(QTextEdit *editor, CommentEditorState *state) const;

    PipelineView *m_view;
    QFont m_font;
    mutable QPointer<QWidget> m_editor;
};
