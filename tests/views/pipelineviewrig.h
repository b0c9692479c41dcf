#pragma once

// Shared by the pipeline view tests: a real document (built from a fixture store, over a recording
// hub that is not connected) shown in a PipelineView set up as the main window sets up its own,
// with the window's three actions, a recording model data provider and the document's signals
// connected as the window connects them; plus helpers that press, double-click, hover and open the
// context menu through synthetic events, and read what the view shows.

#include "document/storefixture.h" // tests/document: the fixture store builder
#include "support/document/recordingsync.h"
#include "support/document/windowfakes.h"

#include "views/annotationdelegate.h"
#include "views/pipelineitemdelegate.h"
#include "views/pipelineview.h"
#include "views/tempannotationproxymodel.h"

#include "document/pipelinemodel.h"

#include "pipecore/records_basic.h"
#include "uicommon/uiscale.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The view with its protected parts reachable from the tests.
class TestPipelineView : public PipelineView
{
public:
    using PipelineView::clearDropIndicator;
    using PipelineView::PipelineView;
    using PipelineView::selectedIndexes;
    using PipelineView::selectionCommand;
    using PipelineView::setDropIndicator;

    bool isEditing() const { return state() == EditingState; }
};

namespace viewrig {

// The fixture's pipe ids by row and column.
//   row 0: comment "First note" (key 0x0000, in front of pipeline 0)
//   row 1: Input MIDI A (1) -> Transpose (2) -> Transpose (3) -> Output Virtual A (4)   [order 0]
//   row 2: Input Virtual A (10) -> Transpose (11) -> Output MIDI B (12)                   [order 1]
//   row 3: Input MIDI A (20) -> Transpose (21)                                            [order 2]
//   row 4: Input MIDI B (30)                                                              [order 3]
//   row 5: Input USB A (40) -> Output Virtual A (41)                                      [order 4]
//   row 6: the document's trailing empty row
inline StoreFixture &fixtureStore(StoreFixture &store)
{
    store.setOutput(4, 8);
    store.addRow(0, 0, {1, 2, 3, 4});
    store.setOutput(12, 1);
    store.addRow(8, 1, {10, 11, 12});
    store.addRow(0, 2, {20, 21});
    store.addRow(1, 3, {30});
    store.setOutput(41, 8);
    store.addRow(4, 4, {40, 41});
    return store;
}

constexpr int kCommentRow = 0;
constexpr int kRowA = 1; // MIDI A -> ... -> Virtual A
constexpr int kRowVirtual = 2;
constexpr int kRowShort = 3;
constexpr int kRowLone = 4;
constexpr int kRowUsb = 5;
constexpr int kTrailingRow = 6;

struct ViewRig
{
    explicit ViewRig(uint32_t commentCapacity = 1024)
    {
        StoreFixture store;
        fixtureStore(store);
        document = std::make_unique<PipelineModel>(nullptr, &stack, store.pipes, store.mappings, nullptr, nullptr,
                                                   &sync, nullptr);
        document->setCommentCapacity(commentCapacity);
        document->setComments({{0x0000, QStringLiteral("First note")}});

        // As the main window's form and set-up configure its view.
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectItems);
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        view.setTabKeyNavigation(false);
        view.setDragEnabled(true);
        view.setDragDropMode(QAbstractItemView::DragDrop);
        view.setDefaultDropAction(Qt::MoveAction);
        view.setTextElideMode(Qt::ElideNone);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModelDataProvider(&provider);
        view.setActions(&deleteAction, &addCommentAction, &copyCommentAction);
        attach();
        view.resize(900, 700);
        view.show();
        QApplication::processEvents();
    }

    ~ViewRig()
    {
        view.setPipelineModel(nullptr);
        view.setMenuHandler(nullptr);
        view.setUIActions(nullptr);
        stack.clear(); // the commands point into the document
    }

    void attach()
    {
        view.setMenuHandler(document.get());
        view.setUIActions(document.get());
        view.setPipelineModel(document.get());
        QObject::connect(document.get(), qOverload<const QModelIndex &>(&IPipeDocument::pipeChanged), &view,
                         qOverload<const QModelIndex &>(&PipelineView::onPipeChanged));
        QObject::connect(document.get(), &PipelineModel::pipeSelectionChanged, &view,
                         &PipelineView::onPipeSelectionChanged);
        QObject::connect(document.get(), &PipelineModel::addCommentRequested, &view,
                         &PipelineView::onAddCommentRequested);
    }

    QAbstractItemModel *model() const { return view.model(); }
    QModelIndex cell(int row, int column) const { return view.model()->index(row, column); }
    QModelIndex documentCell(int row, int column) const { return document->index(row, column); }
    pipe_id_t idAt(int row, int column) const { return document->pipeIdAt(documentCell(row, column)); }
    // The middle of the cell's part inside the viewport (a comment row spans every column).
    QPoint centre(int row, int column) const
    {
        const QRect rect = view.visualRect(cell(row, column));
        const QRect shown = rect.intersected(view.viewport()->rect());
        return shown.isEmpty() ? rect.center() : shown.center();
    }

    void press(const QPoint &position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(view.viewport(), Qt::LeftButton, modifiers, position);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, modifiers, position);
    }
    void click(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(centre(row, column), modifiers);
    }
    void doubleClick(int row, int column)
    {
        const QPoint position = centre(row, column);
        QMouseEvent event(QEvent::MouseButtonDblClick, position, view.viewport()->mapToGlobal(position),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void hover(const QPoint &position)
    {
        QMouseEvent event(QEvent::MouseMove, position, view.viewport()->mapToGlobal(position), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Opens the context menu at the position; the menu the view shows, or null.
    QMenu *contextMenu(const QPoint &position)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, view.viewport()->mapToGlobal(position));
        QApplication::sendEvent(view.viewport(), &event);
        return view.findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    }
    // A point below the last row: no cell.
    QPoint emptySpace() const
    {
        const QRect last = view.visualRect(cell(kTrailingRow, 0));
        return QPoint(last.center().x(), last.bottom() + 40);
    }

    // Runs the view's deferred work (the 0 ms re-selection, the tool tip timers when shortened).
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    QUndoStack stack;
    RecordingSync sync;
    RecordingModelDataProvider provider;
    std::unique_ptr<PipelineModel> document;
    QAction deleteAction{QStringLiteral("Delete")};
    QAction addCommentAction{QStringLiteral("Add Comment")};
    QAction copyCommentAction{QStringLiteral("Copy Comment")};
    TestPipelineView view;
};

// The arguments of one selectedPipeChanged emission.
struct Selection
{
    QModelIndex index;
    pipe_t pipe;
    pipe_id_t pipeId = 0;
};

inline Selection selectionAt(const QSignalSpy &spy, int i)
{
    const QList<QVariant> &arguments = spy.at(i);
    return {arguments.at(0).value<QModelIndex>(), arguments.at(1).value<pipe_t>(), arguments.at(2).value<pipe_id_t>()};
}

inline bool isZeroPipe(const pipe_t &pipe)
{
    for (const uint8_t byte : pipe.bytes) {
        if (byte != 0)
            return false;
    }
    return true;
}

// The plain text a tool tip shows (it reads rich text as markup).
inline QString plainToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Hides the tool tip at once (QToolTip::hideText only starts a timer that hides it later).
inline void hideToolTipNow()
{
    QToolTip::hideText();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel"))
            widget->hide();
    }
}

// Sets the UI scale so that effectiveDpi of any widget is `scale` (1.0: a 96 DPI screen at 100 %),
// whatever the offscreen screen's DPI; puts the start-up scale back at the end.
class ScopedScale
{
public:
    explicit ScopedScale(double scale)
    {
        QWidget probe;
        setUiScaleFactor(scale / widgetLogicalDpi(&probe));
    }
    ~ScopedScale() { setUiScaleFactor(1.0 / 96.0); }
    ScopedScale(const ScopedScale &) = delete;
    ScopedScale &operator=(const ScopedScale &) = delete;
};

// Qt keeps the modifiers of the last synthetic input event as the application's keyboard state.
inline void releaseModifiers()
{
    QWidget target;
    QTest::mouseClick(&target, Qt::LeftButton, Qt::NoModifier);
}

} // namespace viewrig
