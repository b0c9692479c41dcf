#pragma once

// The item delegate of the properties panel: it edits and paints the cells of a PipeModel. A value
// editor is chosen by the value type of the parameter (spin boxes, combo boxes, a range-list line
// edit); push buttons and check boxes are drawn in the cell and operated by mouse, as are the
// "Select..." button of a controller binding and the two mapping buttons of column 2. A live
// editor commits each change as a preview write (no undo step) and once more when it closes (one
// undo step from the value before editing); Escape writes the value from before editing back as a
// preview write. Per-editor state lives in dynamic properties of the editor widget.
//
// The shown model's delegate has the properties tree view as parent; the headless models of the
// JSON code get one without a parent view, which never paints or edits and only carries the pipe
// context. The delegate reaches the model only through its roles and its operations (it casts the
// index's model to PipeModel). paramdelegate.cpp holds the editors, paramdelegateinput.cpp the
// painting, the mouse and the event filter. GUI thread only.

#include "pipecore/pipe.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QStyledItemDelegate>

#include <array>

class IPipeDocument;
class ILiveDeviceInfo;
class IPipeNameProvider;
class PipeModel;
class QAbstractItemView;
class QComboBox;
class QStyleOptionButton;

class ParamDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `parent` is the properties tree view for the shown model, null for a headless one. With a
    // view the delegate filters the view's and its viewport's events and turns on mouse tracking.
    explicit ParamDelegate(QObject *parent = nullptr);
    ~ParamDelegate() override;

    // The context of the pipe the model shows; none of the pointers is owned. PipeModel::setPipe
    // calls it.
    void setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names);

    pipe_id_t pipeId() const { return m_pipeId; }
    IPipeDocument *document() const { return m_document; }
    ILiveDeviceInfo *liveDeviceInfo() const { return m_live; }
    IPipeNameProvider *pipeNameProvider() const { return m_names; }

    // The view the delegate serves; null for a headless delegate.
    QAbstractItemView *parentView() const;

    // The cell whose edit the model is applying (set and cleared by the model while it applies an
    // edit); it shows no hover state meanwhile.
    QModelIndex committingIndex() const { return m_committingIndex; }
    void setCommittingIndex(const QModelIndex &index) { m_committingIndex = index; }

    // Geometry of the two mapping buttons of column 2: the width of one button (the widest of
    // "...", "M" and "U" plus the style's button margin) and the gap between them.
    double buttonWidth() const { return m_buttonWidth; }
    double buttonSpacing() const { return m_buttonSpacing; }
    // The two button rectangles of a cell, from its left edge.
    std::array<QRectF, 2> buttonRects(const QRect &cell) const;
    // 0 or 1: the button of the cell that holds the mouse cursor (in the view's viewport); -1 for
    // neither or without a view.
    int buttonAt(const QRect &cell) const;
    // The "Select..." button of the catalog-name row: from the cell's left edge, the text's width
    // plus margins, never wider than the cell.
    QRect selectButtonRect(const QStyleOptionViewItem &option) const;

    bool eventFilter(QObject *object, QEvent *event) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    // A delegate that never paints (the headless models' value delegate, one per pipe the JSON
    // code reads or writes): `measureButtons` false leaves the button width 0 instead of shaping
    // the captions in the application font.
    ParamDelegate(QObject *parent, bool measureButtons);

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private slots:
    // Escape (RevertModelCache): the value from before editing goes back as a preview write.
    void onEditorClosed(QWidget *widget, QAbstractItemDelegate::EndEditHint hint);

private:
    // Commits the editor's value as a preview write.
    void commitPreview(QWidget *editor);
    // Opens a combo box's popup once from the event loop, so that one click on a cell chooses.
    void scheduleInitialPopup(QComboBox *comboBox) const;
    // The "Choose CC" button of a controller-number spin box.
    void chooseController(QWidget *editor, const QPointer<PipeModel> &model);
    // Shows or hides the range-list hint under a range editor while it is typed in.
    void showRangeHint(QWidget *editor) const;
    QPoint cursorInViewport() const;
    // Paints a ButtonValue or BoolValue cell, or the "Select..." cell.
    void paintValueButton(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                          bool selectCell) const;
    void paintMappingButtons(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The mouse over column 2: a repaint of the cell when it moved onto or off a button.
    void trackHover(QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index,
                    const QPoint &position);

    pipe_id_t m_pipeId = 0;
    IPipeDocument *m_document = nullptr;
    ILiveDeviceInfo *m_live = nullptr;
    IPipeNameProvider *m_names = nullptr;
    QPersistentModelIndex m_committingIndex;
    double m_buttonWidth = 0.0;
    double m_buttonSpacing = 1.0;
    QPoint m_lastMousePos;
};
