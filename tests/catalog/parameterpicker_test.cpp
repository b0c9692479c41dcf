// The parameter picker dialog over fixture catalogs, shown on the offscreen platform; choices are
// made through the dialog's own chips, menus and popup, and no test runs its exec().

#include "printers.h"
#include "catalogfixture.h"
#include "gatedcatalog.h"

#include "catalog/bindingdelegate.h"
#include "catalog/catalogparameterpicker.h"
#include "catalog/devicefilter.h"
#include "catalog/devicesearchproxy.h"
#include "catalog/parametercatalog.h"
#include "catalog/parameterpicker.h"
#include "catalog/parameterpickermodel.h"
#include "catalog/pickerpreload.h"

#include "uicommon/settings.h"

#include "support/scripteddialogs.h"

#include <QAction>
#include <QAnimationDriver>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_parameterpicker_test {

namespace {

// Beside the sample: a parameter with two NRPN bindings on Lead 4.
const char *const kExtraSql = R"sql(
INSERT INTO parameters VALUES(30,5,'Drive','Amp',NULL,NULL);
INSERT INTO bindings VALUES
  (30,30,'NRPN',1,8,'14',NULL,0,16383,0,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (31,30,'NRPN',1,9,'7_msb',NULL,0,127,0,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL);
)sql";

const QString kAdvice =
    QStringLiteral("Synth catalog unavailable. Choose Registered Parameters (RPN) for standard controls.");

// Starts the catalog's shared preload and blocks until its future finishes, so that a picker or
// model made afterwards finds the entries ready instead of starting in the loading state.
void waitForEntries(const IParameterCatalog *catalog)
{
    preloadPickerEntries(catalog);
    pickerPreloadState(catalog)->future.waitForFinished();
}

// Lets the finished job reach the models that wait for it.
void deliverFinishedJobs(const ParameterPickerModel *model)
{
    // Limited to ten rounds so that a model that never leaves loading fails the assertions that
    // follow instead of hanging the test; each round lets the queued delivery of the finished job
    // run.
    for (int i = 0; i < 10 && model->isLoading(); ++i)
        QCoreApplication::processEvents();
}

QString statusText(const ParameterPicker &picker)
{
    // Looks the label up by object name and dereferences it at once, so every caller depends on
    // the dialog always creating a label of that name.
    return picker.findChild<QLabel *>(QStringLiteral("parameterStatus"))->text();
}

QListView *resultList(const ParameterPicker &picker)
{
    // Returns null when no list has that name; the layout test checks for that before the other
    // tests use the list unchecked.
    return picker.findChild<QListView *>(QStringLiteral("parameterResults"));
}

// Scans the visible rows and returns the first whose entry has the name; a missing name records a
// non-fatal failure and returns -1, and the test carries on with that value.
int rowNamed(const ParameterPickerModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->entry(row)->name == name)
            return row;
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return -1;
}

// Collects the menu's action texts in order, so that a whole menu can be compared with one list.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

// Qt's animation clock under the test's hand: the search lines fade their clear buttons in with
// animations that would otherwise outlive a short test program; the fixture runs them to their end
// at once instead of waiting for them.
class ManualAnimationDriver final : public QAnimationDriver
{
public:
    // Qt reads time only from this counter, so animations advance only when finishAll moves it.
    qint64 elapsed() const override { return m_elapsed; }
    void finishAll()
    {
        // A started animation reaches the clock through two queued calls.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // A minute is added to the clock in one step, so the single advance() that follows carries
        // every running fade to its end.
        m_elapsed += 60000;
        advance();
        // Runs the pending deleteLater requests now, because no event loop will run them once the
        // test has ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    qint64 m_elapsed = 0;
};

// Each test gets a fresh copy of the sample catalog, an animation clock that the test drives
// itself, and no stored window geometry.
class ParameterPickerTest : public ::testing::Test
{
protected:
    // This runs after the test body's pickers have been destroyed, so no animation that they
    // started outlives the test.
    void TearDown() override { animations.finishAll(); }
    void SetUp() override
    {
        // Installed before any widget exists, so every animation that the pickers start runs on
        // this clock.
        animations.install();
        // The sample plus kExtraSql; a non-empty error here is a fatal failure in SetUp, which
        // skips the test body.
        catalog = std::make_unique<ParameterCatalog>(fixture.writeSample(QStringLiteral("ccnrpn.db"), kExtraSql));
        ASSERT_EQ(catalog->errorString(), QString());
        // Clears the saved dialog geometry, so each test starts at the default size; the cancel
        // test relies on one picker storing it for the next.
        makeSettings()->remove(QStringLiteral("parameterpickerwindow"));
    }

    ManualAnimationDriver animations;
    CatalogFixture fixture;
    std::unique_ptr<ParameterCatalog> catalog;
};

TEST_F(ParameterPickerTest, TheDialogIsLaidOutAsItsPartsAreNamed)
{
    waitForEntries(catalog.get());
    // The preload has already finished, so the dialog is built over loaded entries and its first
    // row can be current at once.
    ParameterPicker picker(catalog.get(), 0, false);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Parameter Browser"));
    EXPECT_EQ(picker.size(), QSize(740, 520));
    EXPECT_EQ(picker.minimumSize(), QSize(480, 320));
    const auto *search = picker.findChild<QLineEdit *>(QStringLiteral("parameterSearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search parameters, synths, manufacturers..."));
    const auto *clear = picker.findChild<QToolButton *>(QStringLiteral("clearDevice"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("x"));
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear device filter"));
    // The clear button is enabled only when a device filter is set; with all devices shown there
    // is nothing to clear.
    EXPECT_FALSE(clear->isEnabled()) << "all devices";
    const QListView *results = resultList(picker);
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isEnabled());
    EXPECT_TRUE(results->uniformItemSizes());
    EXPECT_EQ(results->currentIndex().row(), 0);
    EXPECT_EQ(picker.deviceFilter()->text(), QStringLiteral("All devices \u02C5"));
    // All devices counts only catalog parameters; the 16 standard RPN entries appear only when
    // device 0 is chosen, as the next test shows.
    EXPECT_EQ(statusText(picker), QStringLiteral("7 parameters"));
}

TEST_F(ParameterPickerTest, AnRpnPipePreselectsTheStandardList)
{
    waitForEntries(catalog.get());
    // With the fifth argument true the filter opens on the standard list, device 0, even though
    // product 5 is passed.
    ParameterPicker picker(catalog.get(), 5, false, nullptr, true);
    EXPECT_EQ(picker.deviceFilter()->deviceId(), 0);
    EXPECT_EQ(picker.deviceFilter()->text(), QStringLiteral("Registered Parameters (RPN) \u02C5"));
    EXPECT_EQ(picker.model()->rowCount(), 16);
    EXPECT_EQ(statusText(picker), QStringLiteral("16 parameters"));
    EXPECT_TRUE(picker.findChild<QToolButton *>(QStringLiteral("clearDevice"))->isEnabled());
}

TEST_F(ParameterPickerTest, AMissingCatalogShowsItsErrorAndTheRpnAdvice)
{
    // Points at a file that does not exist, so the catalog opens with an error rather than failing
    // the test.
    const ParameterCatalog missing(fixture.path(QStringLiteral("missing.db")));
    waitForEntries(&missing);
    ParameterPicker picker(&missing, 0, false);
    EXPECT_EQ(picker.model()->rowCount(), 0);
    EXPECT_EQ(statusText(picker), QStringLiteral("Parameter catalog is unavailable. \u2014 ") + kAdvice);

    // The popup lists only the two fixed devices; choosing the standard list shows its count.
    DeviceFilter *filter = picker.deviceFilter();
    // With no products loaded, only the two fixed rows remain, all devices and the standard RPN
    // list.
    EXPECT_EQ(filter->proxy()->rowCount(), 2);
    filter->openPopup();
    // Row 1 is the standard list; Return in the popup's search line commits the current row and
    // closes the popup.
    filter->resultList()->setCurrentIndex(filter->proxy()->index(1, 0));
    QTest::keyClick(filter->searchLine(), Qt::Key_Return);
    EXPECT_FALSE(filter->popup()->isVisible());
    EXPECT_EQ(filter->deviceId(), 0);
    EXPECT_EQ(statusText(picker), QStringLiteral("16 parameters"));
}

TEST_F(ParameterPickerTest, TwoBindingsOfAProtocolOfferAMenu)
{
    waitForEntries(catalog.get());
    ParameterPicker picker(catalog.get(), 0, false);
    const int row = rowNamed(picker.model(), QStringLiteral("Drive"));
    // Drive has only NRPN bindings, so a CC request neither opens a menu nor accepts, and the
    // result stays at its initial Rejected.
    picker.chooseBinding(row, QStringLiteral("CC"));
    EXPECT_EQ(picker.findChild<QMenu *>(), nullptr) << "no CC binding: nothing happens";
    EXPECT_EQ(picker.result(), int(QDialog::Rejected));

    // Two bindings of the chosen protocol open "bindingMenu" instead of choosing; each entry reads
    // as protocol, MSB:LSB and resolution.
    picker.chooseBinding(row, QStringLiteral("NRPN"));
    auto *menu = picker.findChild<QMenu *>(QStringLiteral("bindingMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{"NRPN 1:8 (14)", "NRPN 1:9 (7_msb)"}));
    // Triggering the second entry accepts the dialog with that binding, LSB 9 and resolution
    // 7_msb.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(picker.result(), int(QDialog::Accepted));
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("lsb")).toInt(), 9);
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("resolution")).toString(), QStringLiteral("7_msb"));
}

TEST_F(ParameterPickerTest, AChipChoosesOnlyWhenPressAndReleaseMeetOnIt)
{
    waitForEntries(catalog.get());
    ParameterPicker picker(catalog.get(), 1, false);
    picker.show();
    QListView *results = resultList(picker);
    const int row = rowNamed(picker.model(), QStringLiteral("Cutoff"));
    // Two protocols give two chips, so chipRect is asked for chip 0 of 2 and chip 1 of 2 within
    // the row's rectangle.
    ASSERT_EQ(BindingDelegate::rowProtocols(picker.model()->index(row, 0)), (QStringList{"CC", "NRPN"}));
    const QRect rowRect = results->visualRect(picker.model()->index(row, 0));
    QStyleOptionViewItem option;
    option.font = results->font();
    const QPoint cc = BindingDelegate::chipRect(option, rowRect, 0, 2).center();
    const QPoint nrpn = BindingDelegate::chipRect(option, rowRect, 1, 2).center();
    // The release must fall inside the viewport, or it would miss the list and the test would
    // prove nothing.
    ASSERT_TRUE(results->viewport()->rect().contains(nrpn));

    QTest::mousePress(results->viewport(), Qt::LeftButton, {}, cc);
    // Press on CC and release on NRPN: the chips differ, so nothing is chosen and the dialog stays
    // open.
    QTest::mouseRelease(results->viewport(), Qt::LeftButton, {}, nrpn);
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(picker.chosenBinding().isEmpty());

    // A press outside every chip forgets the pressed chip.
    QTest::mousePress(results->viewport(), Qt::LeftButton, {}, cc);
    // A press at 20,10 from the row's corner falls outside both chips and clears the remembered
    // press, so the later release on CC does not count.
    QTest::mousePress(results->viewport(), Qt::LeftButton, {}, rowRect.topLeft() + QPoint(20, 10));
    QTest::mouseRelease(results->viewport(), Qt::LeftButton, {}, cc);
    EXPECT_TRUE(picker.chosenBinding().isEmpty());

    QTest::mousePress(results->viewport(), Qt::LeftButton, {}, cc);
    // A press and a release on the same chip accept at once with Cutoff's CC 74 binding, which
    // hides the dialog.
    QTest::mouseRelease(results->viewport(), Qt::LeftButton, {}, cc);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.result(), int(QDialog::Accepted));
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("msb")).toInt(), 74);
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("type")).toString(), QStringLiteral("CC"));
}

TEST_F(ParameterPickerTest, ReturnInTheListOpensTheProtocolMenuOfTheCurrentRow)
{
    waitForEntries(catalog.get());
    ParameterPicker picker(catalog.get(), 0, false);
    picker.show();
    // Making the dialog active lets the simulated key clicks reach the focused widgets.
    QApplication::setActiveWindow(&picker);
    auto *search = picker.findChild<QLineEdit *>(QStringLiteral("parameterSearch"));
    QTest::keyClicks(search, QStringLiteral("cutoff acme"));
    // Return in the search line only runs the search; the list then holds the single matching row.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(statusText(picker), QStringLiteral("1 parameters"));
    QListView *results = resultList(picker);
    results->setFocus();
    // Cutoff has CC and NRPN bindings, so Return on its row opens "protocolMenu" rather than
    // choosing either one.
    QTest::keyClick(results, Qt::Key_Return);
    auto *menu = picker.findChild<QMenu *>(QStringLiteral("protocolMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{"CC", "NRPN"}));
    // Choosing NRPN accepts with Cutoff's single NRPN binding, whose LSB is 8.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(picker.result(), int(QDialog::Accepted));
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("type")).toString(), QStringLiteral("NRPN"));
    EXPECT_EQ(picker.chosenBinding().value(QLatin1String("lsb")).toInt(), 8);
}

TEST_F(ParameterPickerTest, TheDevicePopupSearchesAndPreselectsTheFirstMatch)
{
    waitForEntries(catalog.get());
    ParameterPicker picker(catalog.get(), 0, false);
    picker.show();
    DeviceFilter *filter = picker.deviceFilter();
    QTest::mouseClick(filter, Qt::LeftButton);
    ASSERT_TRUE(filter->popup()->isVisible());
    EXPECT_EQ(filter->popup()->objectName(), QStringLiteral("devicePopup"));
    // The popup is as wide as the filter button, but at least 360 pixels.
    EXPECT_EQ(filter->popup()->width(), std::max(filter->width(), 360));
    EXPECT_EQ(filter->resultList()->currentIndex().row(), 0) << "the current device";

    // Whitespace alone matches every device; the preselection then skips the all-devices row and
    // lands on row 1.
    QTest::keyClicks(filter->searchLine(), QStringLiteral("  "));
    EXPECT_EQ(filter->proxy()->rowCount(), 4) << "all devices, RPN and two products";
    EXPECT_EQ(filter->resultList()->currentIndex().row(), 1);

    filter->searchLine()->clear();
    // Matching ignores case and searches aliases, so "LEAD four" finds Lead 4, while the
    // all-devices row stays at the top.
    QTest::keyClicks(filter->searchLine(), QStringLiteral("LEAD four"));
    ASSERT_EQ(filter->proxy()->rowCount(), 2) << "all devices stays; the alias finds Lead 4";
    EXPECT_EQ(filter->resultList()->currentIndex().data().toString(), QStringLiteral("Nordwerk / Lead 4"));
    // Return commits Lead 4, product 5, which narrows the list to that product's four parameters
    // and enables the clear button.
    QTest::keyClick(filter->searchLine(), Qt::Key_Return);
    EXPECT_FALSE(filter->popup()->isVisible());
    EXPECT_EQ(filter->deviceId(), 5);
    EXPECT_EQ(picker.model()->rowCount(), 4);
    EXPECT_EQ(statusText(picker), QStringLiteral("4 parameters"));
    EXPECT_TRUE(picker.findChild<QToolButton *>(QStringLiteral("clearDevice"))->isEnabled());

    // Clearing returns the filter to -1 (all devices) and restores the full count of 7.
    QTest::mouseClick(picker.findChild<QToolButton *>(QStringLiteral("clearDevice")), Qt::LeftButton);
    EXPECT_EQ(filter->deviceId(), -1);
    EXPECT_EQ(statusText(picker), QStringLiteral("7 parameters"));
    EXPECT_FALSE(picker.findChild<QToolButton *>(QStringLiteral("clearDevice"))->isEnabled());

    // Escape in the search line closes the popup and keeps the device.
    QTest::mouseClick(filter, Qt::LeftButton);
    // Escape closes the popup without committing the preselected row.
    QTest::keyClick(filter->searchLine(), Qt::Key_Escape);
    EXPECT_FALSE(filter->popup()->isVisible());
    EXPECT_EQ(filter->deviceId(), -1);
}

TEST_F(ParameterPickerTest, TheProductIsPreselectedOnceTheEntriesAreLoaded)
{
    // The gated catalog holds back the load until open() is called, so this picker is built while
    // its entries are still missing.
    GatedCatalog gated(catalog->path());
    ParameterPicker picker(&gated, 5, false);
    const std::shared_ptr<PickerPreloadState> state = pickerPreloadState(&gated);
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(picker.model()->isLoading());
    EXPECT_EQ(statusText(picker), QStringLiteral("Loading parameters..."));
    // While the entries are loading, the list, the device filter and the clear button are all
    // disabled.
    EXPECT_FALSE(resultList(picker)->isEnabled());
    EXPECT_FALSE(picker.deviceFilter()->isEnabled());
    EXPECT_FALSE(picker.findChild<QToolButton *>(QStringLiteral("clearDevice"))->isEnabled());
    // Product 5 cannot be preselected yet, because the filter knows only its two fixed rows.
    EXPECT_EQ(picker.deviceFilter()->deviceId(), -1) << "no products before the entries";
    EXPECT_EQ(picker.deviceFilter()->proxy()->rowCount(), 2);

    gated.open();
    state->future.waitForFinished();
    // The future finishing is not enough; the queued delivery must run before the model stops
    // loading.
    deliverFinishedJobs(picker.model());
    ASSERT_FALSE(picker.model()->isLoading());
    EXPECT_TRUE(picker.deviceFilter()->isEnabled());
    EXPECT_TRUE(resultList(picker)->isEnabled());
    // Once loaded, the requested product is applied: device 5, the two fixed rows plus two
    // products, and four parameters.
    EXPECT_EQ(picker.deviceFilter()->deviceId(), 5);
    EXPECT_EQ(picker.deviceFilter()->proxy()->rowCount(), 4);
    EXPECT_TRUE(picker.findChild<QToolButton *>(QStringLiteral("clearDevice"))->isEnabled());
    EXPECT_EQ(statusText(picker), QStringLiteral("4 parameters"));
    // The filter is replaced when the entries arrive; deviceFilter() must return the new filter,
    // the only one that remains.
    EXPECT_EQ(picker.findChildren<DeviceFilter *>().size(), 1) << "the old filter is gone";

    // A product without entries leaves all devices.
    ParameterPicker other(&gated, 12, false);
    EXPECT_FALSE(other.model()->isLoading());
    EXPECT_EQ(other.deviceFilter()->deviceId(), -1);
}

TEST_F(ParameterPickerTest, TheGeometrySavedOnCancelComesBack)
{
    waitForEntries(catalog.get());
    {
        ParameterPicker picker(catalog.get(), 0, false);
        picker.show();
        // The resize is stored when the dialog is rejected; the picker's scope ends so that it is
        // destroyed before the second one reads the geometry back.
        picker.resize(600, 410);
        picker.reject();
    }
    ParameterPicker again(catalog.get(), 0, false);
    EXPECT_EQ(again.size(), QSize(600, 410));
}

TEST_F(ParameterPickerTest, WithoutSavedGeometryThePickerFillsMostOfItsWindow)
{
    waitForEntries(catalog.get());
    QMainWindow window;
    window.setGeometry(100, 50, 1000, 800);
    ParameterPicker picker(catalog.get(), 0, false, &window);
    // With no saved geometry the size is 80% of the 1000 by 800 window, that is 800 by 640,
    // centred on the window.
    EXPECT_EQ(picker.geometry().size(), QSize(800, 640));
    EXPECT_EQ(picker.geometry().center(), window.geometry().center());
}

TEST_F(ParameterPickerTest, TheInstalledPickerRunsThroughTheDialogSeam)
{
    // Clears any picker left installed, so that installParameterPicker starts from nothing.
    setParameterPicker(nullptr);
    installParameterPicker();
    ASSERT_NE(parameterPicker(), nullptr);
    ScriptedDialogs dialogs;
    QString shownDevices;
    // Stands in for exec(): any other dialog is rejected, and the picker is driven to choose a
    // binding exactly as a user would.
    dialogs.answerExec([&](QDialog *dialog) {
        auto *picker = qobject_cast<ParameterPicker *>(dialog);
        if (!picker)
            return int(QDialog::Rejected);
        // Built with this catalog, the picker shares its preload, so the lambda waits on the same
        // job and delivers it before filtering.
        pickerPreloadState(catalog.get())->future.waitForFinished();
        deliverFinishedJobs(picker->model());
        picker->model()->setFilter(QStringLiteral("pan fine"), -1);
        shownDevices = picker->deviceFilter()->text();
        // Row 0 of "pan fine" is Pan Fine; choosing CC accepts, and the result is what exec()
        // appears to return.
        picker->chooseBinding(0, QStringLiteral("CC"));
        return picker->result();
    });
    // A controller number: the CC-only list, the LSB of a 7-bit LSB binding.
    EXPECT_EQ(runControllerNumberPicker(catalog.get(), nullptr), 42);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogTitle, QStringLiteral("Parameter Browser"));
    EXPECT_EQ(shownDevices, QStringLiteral("All devices \u02C5"));

    // Cancelled: no binding.
    dialogs.answerExec(int(QDialog::Rejected));
    QJsonObject binding;
    // A rejected exec makes pick return false and leaves the binding object empty.
    EXPECT_FALSE(parameterPicker()->pick(catalog.get(), 5, IParameterPicker::ChooseBinding, nullptr, false, &binding));
    EXPECT_TRUE(binding.isEmpty());
    // Uninstalls the picker again, so later tests start with none.
    setParameterPicker(nullptr);
}

} // namespace

} // namespace file_parameterpicker_test
