// The value delegate of the properties panel over a real document: preview writes while an editor
// is open and one undo step when it closes, Escape, combo boxes (popup, disabled options, commit on
// close, ports), buttons and check boxes operated in the cell, the mapping buttons and the
// "Select..." cell.

#include "panelrig.h"

#include "support/pipefixtures.h"
#include "support/scripteddialogs.h"

#include "pipes/ccpickerspinboxbase.h"
#include "pipes/enumspinbox.h"
#include "pipes/notespinbox.h"
#include "pipes/optionalnotespinbox.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include "pipecore/records_basic.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <set>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_paramdelegate_test {

namespace {

// Sends the events already posted and then handles pending ones, so that work the view or delegate
// queued, such as closing an editor after Return or Escape or opening a combo box popup, has run
// before the next expectation is checked.
void turnEventLoop()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Opens the editor of a value cell the way a click does; the editor widget.
template <class Editor>
Editor *openEditor(PanelRig &rig, const QModelIndex &index)
{
    // Making the cell current before edit() matches a click, which selects the cell and then
    // starts editing it.
    rig.view->setCurrentIndex(index);
    rig.view->edit(index);
    // The cast yields null both when no editor opened and when the editor is of another widget
    // class, so each test's ASSERT_NE catches either case.
    return qobject_cast<Editor *>(rig.view->indexWidget(index));
}

QPoint centreOf(PanelRig &rig, const QModelIndex &index)
{
    // Viewport coordinates, which is where the QTest mouse events sent to the viewport are aimed.
    return rig.view->visualRect(index).center();
}

QPoint buttonCentre(PanelRig &rig, const QModelIndex &index, int button)
{
    // The delegate lays its buttons out inside the cell's rectangle; `button` picks one by
    // position, 0 being the first, and toPoint rounds the centre to the pixel a mouse event takes.
    return rig.delegate->buttonRects(rig.view->visualRect(index))[size_t(button)].center().toPoint();
}

TEST(ParamDelegate, SpinStepsWritePreviewsAndClosingMakesOneUndoStep)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    rig.showWindow();
    const QModelIndex value = rig.cell(1, 1);
    auto *spinBox = openEditor<QSpinBox>(rig, value);
    ASSERT_NE(spinBox, nullptr);
    // Parameter 1 of the Transpose panel starts at 3 and spans -127 to 127, and its cell text
    // carries the sign, as in +3.
    EXPECT_EQ(spinBox->value(), 3);
    EXPECT_EQ(spinBox->minimum(), -127);
    EXPECT_EQ(spinBox->maximum(), 127);
    EXPECT_FALSE(spinBox->hasFrame());
    // The version is read before editing to show that preview writes leave it unchanged.
    const size_t version = rig.document().version();

    // Each step writes into the store at once: 3 + 1 = 4, then 4 + 2 = 6, and the cell's text
    // follows.
    spinBox->stepBy(1);
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 4);
    spinBox->stepBy(2);
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 6);
    EXPECT_EQ(rig.edit.stack.count(), 0) << "preview writes make no undo step";
    EXPECT_EQ(rig.document().version(), version);
    EXPECT_EQ(value.data().toString(), QStringLiteral("+6"));
    EXPECT_EQ(rig.view->indexWidget(value), spinBox) << "the editor stays open";

    // Return commits and closes the editor; the closing only shows after the event loop turns.
    QTest::keyClick(spinBox, Qt::Key_Return);
    turnEventLoop();
    EXPECT_EQ(rig.view->indexWidget(value), nullptr);
    EXPECT_EQ(rig.edit.stack.count(), 1) << "closing the editor makes exactly one step";
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 6);

    // Undo returns to 3, the value the editor was opened on, and not to the intermediate 4.
    rig.edit.stack.undo();
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 3) << "the step leads from the value before editing";
    EXPECT_EQ(rig.cell(1, 1).data().toString(), QStringLiteral("+3"));
    rig.edit.stack.redo();
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 6);
}

TEST(ParamDelegate, EscapeRestoresTheValueWithoutAnUndoStep)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    rig.showWindow();
    const QModelIndex value = rig.cell(1, 1);
    auto *spinBox = openEditor<QSpinBox>(rig, value);
    ASSERT_NE(spinBox, nullptr);
    // The preview of 3 + 5 = 8 is already in the store, so the checks after Escape show the opened
    // value being written back and not merely a write being skipped.
    spinBox->stepBy(5);
    ASSERT_EQ(rig.stored(PanelIds::transpose, 1), 8);

    QTest::keyClick(spinBox, Qt::Key_Escape);
    turnEventLoop();
    EXPECT_EQ(rig.view->indexWidget(value), nullptr);
    EXPECT_EQ(rig.stored(PanelIds::transpose, 1), 3);
    EXPECT_EQ(rig.edit.stack.count(), 0);
    EXPECT_EQ(value.data().toString(), QStringLiteral("+3"));
}

TEST(ParamDelegate, AComboBoxOpensItsPopupOnceAndKeepsDisabledOptions)
{
    PanelRig rig;
    rig.show(PanelIds::channelFilter);
    rig.showWindow();
    const QModelIndex value = rig.cell(1, 1);
    auto *comboBox = openEditor<QComboBox>(rig, value);
    ASSERT_NE(comboBox, nullptr);
    // Parameter 1 of the channel filter offers three choices: the first is current, the second
    // choosable and the third listed but disabled.
    ASSERT_EQ(comboBox->count(), 3);
    EXPECT_EQ(comboBox->currentIndex(), 0);
    const auto *items = qobject_cast<QStandardItemModel *>(comboBox->model());
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled()) << "shown but not choosable";
    // The flag is already set when the editor is made, before any popup is shown.
    EXPECT_EQ(comboBox->property("initialPopupScheduled"), QVariant(true));

    // Only the first load after creation opens the popup, and only once the event loop turns; the
    // second load after hidePopup leaves it closed.
    rig.delegate->setEditorData(comboBox, value);
    turnEventLoop();
    EXPECT_TRUE(comboBox->view()->isVisible()) << "the first load opened the popup";
    comboBox->hidePopup();
    rig.delegate->setEditorData(comboBox, value);
    turnEventLoop();
    EXPECT_FALSE(comboBox->view()->isVisible()) << "a later load does not open it again";

    // A live choice writes a preview at once; closing makes the one step.
    comboBox->setCurrentIndex(1);
    // Choosing index 1 writes 1 into the store straight away, still without an undo step.
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 1), 1);
    EXPECT_EQ(rig.edit.stack.count(), 0);
    // Emitting commitData by hand makes the one step without waiting for the editor to close.
    emit rig.delegate->commitData(comboBox);
    EXPECT_EQ(rig.edit.stack.count(), 1);
}

TEST(ParamDelegate, ACommitOnCloseChoiceWritesOnlyWhenActivated)
{
    PanelRig rig;
    rig.show(PanelIds::channelFilter);
    rig.showWindow();
    // Parameter 5 of the channel filter commits on close: changing the current index alone writes
    // nothing.
    const QModelIndex value = rig.cell(5, 1);
    auto *comboBox = openEditor<QComboBox>(rig, value);
    ASSERT_NE(comboBox, nullptr);
    comboBox->setCurrentIndex(1);
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 5), 0) << "no preview write";
    // An activation, as a pick in the popup emits it, writes the value, makes one step and closes
    // the editor once the event loop turns.
    emit comboBox->activated(1);
    turnEventLoop();
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 5), 1);
    EXPECT_EQ(rig.edit.stack.count(), 1);
    EXPECT_EQ(rig.view->indexWidget(value), nullptr) << "the first activation commits and closes";
}

TEST(ParamDelegate, TheInputPortListDisablesPortsThatWouldLoop)
{
    // Row A: Input 1 on virtual 8 -> Output 2 on 9. Row B: Input 3 on 9 -> Output 4 on 10.
    StoreFixture store;
    store.setOutput(2, 9);
    store.addRow(8, 0, {1, 2});
    store.setOutput(4, 10);
    store.addRow(9, 1, {3, 4});
    PanelRig rig(store);
    rig.show(1);
    rig.showWindow();
    // Parameter 1 of Input 1 is its port; the editor lists all 16 ports with port 8 current.
    const QModelIndex port = rig.cell(1, 1);
    ASSERT_TRUE(port.isValid());
    auto *comboBox = openEditor<QComboBox>(rig, port);
    ASSERT_NE(comboBox, nullptr);
    ASSERT_EQ(comboBox->count(), 16);
    EXPECT_EQ(comboBox->currentIndex(), 8);
    const auto *items = qobject_cast<QStandardItemModel *>(comboBox->model());
    ASSERT_NE(items, nullptr);
    bool allowed[16];
    // allowedInputPorts fills one flag per port for pipe 1, and the combo box must disable exactly
    // the ports whose flag is false.
    rig.document().pipeHeap().allowedInputPorts(allowed, 1);
    ASSERT_FALSE(allowed[10]) << "10 feeds row B, which feeds 9 -> row A -> 9";
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(items->item(p)->isEnabled(), allowed[p]);
        // Each item also carries its port number as data and, as text, the name portDisplayName
        // gives.
        EXPECT_EQ(comboBox->itemData(p).toInt(), p);
        EXPECT_EQ(comboBox->itemText(p), portDisplayName(rig.names, port_t(p), true));
    }
    comboBox->setCurrentIndex(3);
    EXPECT_EQ(rig.stored(1, 1), 3) << "a preview write";
    // After a preview of port 3, Escape writes port 8 back and leaves no step.
    QTest::keyClick(comboBox, Qt::Key_Escape);
    turnEventLoop();
    EXPECT_EQ(rig.stored(1, 1), 8);
    EXPECT_EQ(rig.edit.stack.count(), 0);
}

TEST(ParamDelegate, NoEditorForInactiveButtonOrCheckBoxCells)
{
    PanelRig rig;
    rig.show(PanelIds::channelFilter);
    QStyleOptionViewItem option;
    // Parameters 0, 3 and 4 of the channel filter are operated in the cell, so createEditor
    // returns null for each of them.
    for (int32_t param : {0, 3, 4}) {
        SCOPED_TRACE(param);
        EXPECT_EQ(rig.delegate->createEditor(rig.view->viewport(), option, rig.cell(param, 1)), nullptr);
    }
    // A delegate made without arguments never opens an editor, even for parameter 1, which opens a
    // combo box on the panel's own delegate.
    ParamDelegate headless;
    EXPECT_EQ(headless.createEditor(nullptr, option, rig.cell(1, 1)), nullptr) << "a headless delegate never edits";
}

TEST(ParamDelegate, AButtonIsTrueWhileHeldAndACheckBoxFlipsOnce)
{
    PanelRig rig;
    rig.show(PanelIds::channelFilter);
    rig.showWindow();
    QWidget *viewport = rig.view->viewport();
    const QModelIndex hold = rig.cell(3, 1);
    rig.edit.listener.changes.clear();

    // Pressing writes 1 to parameter 3 and marks its cell as the pressed one, whose check state
    // reads true while held.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centreOf(rig, hold));
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 3), 1);
    EXPECT_EQ(rig.model->pressedIndex(), hold);
    EXPECT_EQ(hold.data(Qt::CheckStateRole), QVariant(true));
    // Released outside every row: still the held button's release.
    const QPoint below(centreOf(rig, hold).x(), viewport->height() - 2);
    ASSERT_FALSE(rig.view->indexAt(below).isValid());
    // The release still belongs to the held button: it writes 0 and clears the pressed index, and
    // press and release each make a step of their own.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 3), 0);
    EXPECT_FALSE(rig.model->pressedIndex().isValid());
    EXPECT_EQ(rig.edit.stack.count(), 2) << "true on press, false on release";

    const QModelIndex check = rig.cell(4, 1);
    // A click on the check box writes 1 once and makes the third step.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centreOf(rig, check));
    EXPECT_EQ(rig.stored(PanelIds::channelFilter, 4), 1);
    EXPECT_FALSE(rig.model->pressedIndex().isValid()) << "a check box is never held";
    EXPECT_EQ(rig.edit.stack.count(), 3);
}

TEST(ParamDelegate, TheMappingButtons)
{
    PanelRig rig;
    // The hub must be in sync for "M" to start anything, as the end of the test shows.
    rig.hub.setStatus(HubLinkStatus::STATUS_IN_SYNC);
    // The mapping goes on parameter 1, so that parameter's row gets one mapping row beneath it,
    // which expandAll makes visible.
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    rig.show(PanelIds::transpose);
    rig.view->expandAll();
    rig.showWindow();
    QWidget *viewport = rig.view->viewport();
    QSignalSpy started(rig.model, &PipeModel::mappingStarted);
    QSignalSpy finished(rig.model, &PipeModel::mappingFinished);

    // "M" on the semitones row starts MIDI learn; "M" on the bypass row then cancels it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, rig.cell(1, 2), 0));
    ASSERT_EQ(started.count(), 1);
    // The third argument of mappingStarted is the kind of mapping operation.
    EXPECT_EQ(started.at(0).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingLearn);
    // While mapping, the model remembers the cell that started it.
    EXPECT_EQ(rig.model->mappingIndex(), rig.cell(1, 2));
    // Any "M" click while mapping ends the mapping, even one on another row.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, rig.cell(0, 2), 0));
    EXPECT_EQ(started.count(), 1) << "a second click ends mapping mode instead";
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(rig.model->mappingIndex().isValid());

    // "+" adds by hand, "..." edits a mapping row, "U" removes it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, rig.cell(1, 2), 1));
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(1).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingAdd);
    // endMapping ends each operation, so the next click starts a new one.
    rig.model->endMapping();
    // The mapping row is child 0 of parameter 1's row; its second button edits the mapping and its
    // first removes it.
    const QModelIndex mapping = rig.model->index(0, 2, rig.cell(1, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, mapping, 1));
    ASSERT_EQ(started.count(), 3);
    EXPECT_EQ(started.at(2).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingEdit);
    rig.model->endMapping();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, mapping, 0));
    ASSERT_EQ(started.count(), 4);
    EXPECT_EQ(started.at(3).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingRemove);
    // After the removal parameter 1 has no mapping rows left.
    EXPECT_EQ(rig.model->rowCount(rig.cell(1, 0)), 0);

    // Without a hub "M" starts nothing.
    rig.hub.setStatus(HubLinkStatus::STATUS_DISCONNECTED);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, rig.cell(1, 2), 0));
    EXPECT_EQ(started.count(), 4);
}

TEST(ParamDelegate, TheRemoveButtonOfAnInactiveParametersMappingStaysUsable)
{
    PanelRig rig;
    // Parameter 18 of the CC panel is inactive, yet its mapping row must still offer a working
    // remove button.
    ASSERT_NE(rig.addMapping(PanelIds::cc, 20, 18), 0);
    rig.show(PanelIds::cc);
    rig.view->expandAll();
    rig.showWindow();
    QWidget *viewport = rig.view->viewport();
    QSignalSpy started(rig.model, &PipeModel::mappingStarted);
    // The second button of the parameter's own cell starts nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, rig.cell(18, 2), 1));
    EXPECT_EQ(started.count(), 0) << "no + on an inactive parameter";
    const QModelIndex mapping = rig.model->index(0, 2, rig.cell(18, 0));
    // The first button of the mapping row removes the mapping, leaving the pipe with none.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, buttonCentre(rig, mapping, 0));
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(rig.document().mappings().paramInfos(PanelIds::cc).empty());
}

TEST(ParamDelegate, TheSelectCellOpensThePickerOncePerKeyPress)
{
    FakeCatalog catalog;
    PanelRig rig;
    // The Select cell needs a parameter catalog on the document.
    rig.document().setParameterCatalog(&catalog);
    rig.show(PanelIds::cc);
    rig.showWindow();
    ScriptedPicker picker;
    // A declining picker leaves the document unchanged, so only its calls are counted.
    picker.accept = false;
    // Row 1, column 2 of the CC panel is a Select cell.
    const QModelIndex select = rig.model->index(1, 2);
    ASSERT_TRUE(select.data(PipeModel::SelectCellRole).toBool());
    rig.view->setCurrentIndex(select);

    // Return, Enter and Space each send a press and then an auto-repeat press; only the first of
    // each pair opens the picker, which makes 3 calls.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.view, &press);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(rig.view, &repeat);
    }
    EXPECT_EQ(picker.calls.size(), 3) << "one per key press, none on auto-repeat";

    // A click on the button opens it too; a click beside it does not.
    const QRect cell = rig.view->visualRect(select);
    // Three pixels inside the cell's left edge lie on the button, so the click opens the picker a
    // fourth time and leaves no pressed cell.
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.left() + 3, cell.center().y()));
    EXPECT_EQ(picker.calls.size(), 4);
    EXPECT_FALSE(rig.model->pressedIndex().isValid());
}

TEST(ParamDelegate, AControllerNumberEditorHasAChooseButton)
{
    PanelRig rig;
    rig.show(PanelIds::ccTable);
    rig.showWindow();
    // Parameter 1 of the CC table holds a controller number, so its spin box carries a child tool
    // button named chooseCC.
    const QModelIndex slot = rig.cell(1, 1);
    ASSERT_TRUE(slot.data(PipeModel::ControllerNumberRole).toBool());
    auto *spinBox = openEditor<QSpinBox>(rig, slot);
    ASSERT_NE(spinBox, nullptr);
    auto *button = spinBox->findChild<QToolButton *>(QStringLiteral("chooseCC"));
    ASSERT_NE(button, nullptr);

    ScriptedPicker picker;
    // The picker answers with controller 74.
    picker.binding = {{"zentrel_resolution", 0}, {"msb", 74}};
    // While the picker runs, the editor flags ccPickerOpen, and a focus-out caused by the dialog
    // must not close it.
    picker.during = [spinBox, &rig, slot] {
        EXPECT_TRUE(spinBox->property("ccPickerOpen").toBool());
        // The picker dialog takes the focus: the editor stays open.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(spinBox, &focusOut);
        EXPECT_EQ(rig.view->indexWidget(slot), spinBox);
    };
    // The click runs the picker before returning: afterwards the value is 74, the flag is cleared
    // and the value is previewed in the store.
    button->click();
    EXPECT_EQ(spinBox->value(), 74);
    EXPECT_FALSE(spinBox->property("ccPickerOpen").toBool());
    EXPECT_EQ(rig.stored(PanelIds::ccTable, 1), 74) << "the new value is previewed";

    // A declining picker keeps the 74 set before.
    picker.accept = false;
    button->click();
    EXPECT_EQ(spinBox->value(), 74) << "a cancelled picker leaves the value";
}

TEST(ParamDelegate, TheRangeHintExplainsTheForm)
{
    StoreFixture store;
    // Pipe 2 becomes a note range filter in a row of its own.
    filter_range_notes_init(&store.pipeRecords[2]);
    store.addRow(0, 0, {1, 2});
    PanelRig rig(store);
    // With the editor registry removed, the range cell opens a plain QLineEdit, as openEditor
    // checks.
    rig.model->setEditorRegistry(nullptr);
    rig.show(2);
    rig.showWindow();
    QModelIndex ranges;
    // The last row whose edit value is a range is the one edited.
    for (int row = 0; row < rig.model->rowCount(); ++row) {
        if (valueKind(rig.model->index(row, 1).data(Qt::EditRole)) == ValueKind::Range)
            ranges = rig.model->index(row, 1);
    }
    ASSERT_TRUE(ranges.isValid());
    auto *lineEdit = openEditor<QLineEdit>(rig, ranges);
    ASSERT_NE(lineEdit, nullptr);
    const QString before = lineEdit->text();
    QTest::keyClicks(lineEdit, QStringLiteral("x"));
    lineEdit->clear();
    // A lone comma is not yet a range, and the hint shown names the form and the bounds.
    QTest::keyClicks(lineEdit, QStringLiteral(","));
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Ranges should look like '1-3, 5, 9-13' and must be between ")))
        << QToolTip::text().toStdString();
    lineEdit->clear();
    // A well-formed range committed with Return makes one step; the check on `before` shows the
    // text really changed.
    QTest::keyClicks(lineEdit, QStringLiteral("1-3"));
    QTest::keyClick(lineEdit, Qt::Key_Return);
    turnEventLoop();
    EXPECT_EQ(rig.edit.stack.count(), 1);
    EXPECT_NE(before, QStringLiteral("1-3"));
}

TEST(ParamDelegate, EveryKindGetsTheEditorOfItsValueType)
{
    // Collects the value kinds met over all default pipes, so the end can prove every kind had its
    // editor checked.
    std::set<ValueKind> seen;
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        SCOPED_TRACE(kind.name);
        StoreFixture store;
        // Each default pipe goes into slot 2 of a fresh store, in a row of its own.
        store.pipeRecords[2] = kind.record;
        store.addRow(0, 0, {1, 2});
        PanelRig rig(store);
        rig.model->setEditorRegistry(nullptr);
        rig.show(2);
        QStyleOptionViewItem option;
        for (int row = 0; row < rig.model->rowCount(); ++row) {
            const QModelIndex value = rig.model->index(row, 1);
            const QVariant edit = value.data(Qt::EditRole);
            SCOPED_TRACE(rig.model->index(row, 0).data().toString().toStdString());
            // The unique_ptr deletes every editor at the end of its iteration, also when a branch
            // continues early.
            std::unique_ptr<QWidget> editor(rig.delegate->createEditor(rig.view->viewport(), option, value));
            // A row without an edit value gets no editor.
            if (!edit.isValid()) {
                EXPECT_EQ(editor, nullptr);
                continue;
            }
            // The record is read before any editor write, so the round trip below can be compared
            // with it.
            const pipe_t before = rig.document().pipeAt(2);
            seen.insert(valueKind(edit));
            switch (valueKind(edit)) {
            case ValueKind::Integer:
                ASSERT_NE(qobject_cast<QSpinBox *>(editor.get()), nullptr);
                // An integer spin box starts at the cell's value and has a chooseCC button exactly
                // when the cell holds a controller number.
                EXPECT_EQ(qobject_cast<QSpinBox *>(editor.get())->value(), IntegerValue::fromVariant(edit).value);
                EXPECT_EQ(editor->findChild<QToolButton *>(QStringLiteral("chooseCC")) != nullptr,
                          value.data(PipeModel::ControllerNumberRole).toBool());
                break;
            case ValueKind::Real:
                ASSERT_NE(qobject_cast<QDoubleSpinBox *>(editor.get()), nullptr);
                break;
            case ValueKind::Port:
            case ValueKind::Combo:
                ASSERT_NE(qobject_cast<QComboBox *>(editor.get()), nullptr);
                break;
            case ValueKind::Note:
                ASSERT_NE(qobject_cast<NoteSpinBox *>(editor.get()), nullptr);
                // valueFromText turns the spin box's text back into a note, which must equal the
                // cell's value.
                EXPECT_EQ(qobject_cast<NoteSpinBox *>(editor.get())->valueFromText(), NoteValue::fromVariant(edit));
                break;
            case ValueKind::OptionalNote:
                ASSERT_NE(qobject_cast<OptionalNoteSpinBox *>(editor.get()), nullptr);
                break;
            case ValueKind::Range:
                ASSERT_NE(qobject_cast<QLineEdit *>(editor.get()), nullptr);
                break;
            default:
                // Bool and Button values end here: they are operated in the cell and get no
                // editor.
                EXPECT_EQ(editor, nullptr) << "operated in the cell";
                continue;
            }
            // Every editor keeps the value and the whole record it was opened on as properties.
            EXPECT_EQ(editor->property("originalValue"), edit);
            EXPECT_EQ(editor->property("originalPipe").value<pipe_t>(), before);
            // A note, port or range editor hands back the value it was loaded with. (Numbers and
            // choices go back through the kinds' own rounding and presets, which the kinds' tests
            // cover.)
            const ValueKind kind2 = valueKind(edit);
            if (kind2 != ValueKind::Note && kind2 != ValueKind::OptionalNote && kind2 != ValueKind::Port
                && kind2 != ValueKind::Range)
                continue;
            // Loading the editor and writing it straight back must leave the record exactly as it
            // was.
            rig.delegate->setEditorData(editor.get(), value);
            editor->setProperty("preview", true);
            rig.delegate->setModelData(editor.get(), rig.model, value);
            EXPECT_EQ(rig.document().pipeAt(2), before);
        }
    }
    // Bool and Button belong in the set too, although they reach only the default branch.
    const std::set<ValueKind> all = {ValueKind::Integer, ValueKind::Real,  ValueKind::Port,
                                     ValueKind::Bool,    ValueKind::Button, ValueKind::Combo,
                                     ValueKind::OptionalNote, ValueKind::Note, ValueKind::Range};
    EXPECT_EQ(seen, all) << "every value type met at least once";
}

TEST(ParamDelegate, HoverOverTheMappingButtonsRepaintsTheCell)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    rig.showWindow();
    const QModelIndex cell = rig.cell(1, 2);
    QSignalSpy changes(rig.model, &QAbstractItemModel::dataChanged);
    // Sends a plain move with no button held, as hovering does.
    const auto moveTo = [&rig](const QPoint &position) {
        QMouseEvent move(QEvent::MouseMove, position, rig.view->viewport()->mapToGlobal(position), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.view->viewport(), &move);
    };
    const QRect rect = rig.view->visualRect(cell);
    // The first move stops near the cell's right edge and the count is taken after it, so only the
    // moves that follow are counted.
    moveTo(QPoint(rect.right() - 2, rect.center().y()));
    const int before = changes.count();
    moveTo(buttonCentre(rig, cell, 0));
    // Entering a button emits one dataChanged for its cell, moving within it emits none, and
    // entering another emits one more.
    EXPECT_EQ(changes.count(), before + 1) << "onto the first button";
    EXPECT_EQ(changes.last().at(0).value<QModelIndex>(), cell);
    moveTo(buttonCentre(rig, cell, 0) + QPoint(0, 1));
    EXPECT_EQ(changes.count(), before + 1) << "within the same button";
    moveTo(buttonCentre(rig, cell, 1));
    EXPECT_EQ(changes.count(), before + 2) << "onto the second button";
}

// Whether anything but the background was drawn inside a rectangle of the viewport.
bool drawnIn(const QImage &image, const QRect &rect)
{
    // The top-left pixel counts as the background; any pixel of another colour counts as drawing.
    const QRgb background = image.pixel(rect.topLeft());
    // QRect's right and bottom are the last pixels inside it, so both loops include them.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    return false;
}

TEST(ParamDelegate, ButtonsAreDrawnInTheirCells)
{
    FakeCatalog catalog;
    PanelRig rig;
    rig.document().setParameterCatalog(&catalog);
    rig.edit.sync.inSync = true;
    rig.hub.setStatus(HubLinkStatus::STATUS_IN_SYNC);
    struct Case
    {
        const char *name;
        pipe_id_t pipe;
        int row;    // -1: the row of `param`
        int32_t param;
        int column;
    };
    const Case cases[] = {
        {"the Select button", PanelIds::cc, 1, -1, 2},
        {"mapping buttons", PanelIds::transpose, -1, 1, 2},
        {"a push button value", PanelIds::clock, -1, 25, 1},
        {"a check box value", PanelIds::channelFilter, -1, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.show(c.pipe);
        rig.showWindow();
        // A case names its cell either by row or by parameter.
        const QModelIndex index = c.row >= 0 ? rig.model->index(c.row, c.column) : rig.cell(c.param, c.column);
        ASSERT_TRUE(index.isValid());
        // The whole viewport is rendered into a pixmap, and only the pixels inside the cell are
        // looked at.
        QPixmap pixmap(rig.view->viewport()->size());
        rig.view->viewport()->render(&pixmap);
        // One pixel is cut off on each side so that the cell's edge pixels, which may be drawn for
        // its neighbours, do not count.
        const QRect cell = rig.view->visualRect(index).adjusted(1, 1, -1, -1);
        EXPECT_TRUE(drawnIn(pixmap.toImage(), cell));
    }
}

} // namespace

} // namespace file_paramdelegate_test
