// The main window's settings: the first start's arrangement, the restore of a stored layout and
// preferences, what a close writes, the default directory, the properties columns and the
// telemetry identity. The store is the platform's native one, an INI file in the test program's
// private XDG config folder; the tests read the file back.

#include "windowrig.h"

#include "uicommon/displayflags.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace app_test {
namespace {

// The settings file as a file of its own, read afresh.
QVariant storedValue(const QString &key)
{
    // The default store's file name is reopened as an explicit INI file, so the value is read as
    // the file holds it under its full key path, such as "mainwindow/zoom", and not through the
    // window's own QSettings object.
    const QString path = QSettings().fileName();
    return QSettings(path, QSettings::IniFormat).value(key);
}

// Reads the file the same way as storedValue, but tells an absent key apart from one stored as
// false or empty; value() alone would give an invalid or false result for both.
bool storedContains(const QString &key)
{
    return QSettings(QSettings().fileName(), QSettings::IniFormat).contains(key);
}

// Writes each pair under its key in the default store and syncs, so a window built afterwards
// reads them; a repeated key keeps the later value.
void store(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QSettings settings;
    for (const auto &[key, value] : values)
        settings.setValue(QLatin1String(key), value);
    settings.sync();
}

// A patch browser that records whether the window handed it the store.
struct BrowserLog
{
    // The tests expect no restore on a first start, one restore on a second start and one save per
    // close.
    int restores = 0;
    int saves = 0;
};

// Overrides only the two settings hooks and ignores the QSettings they get, so a test sees whether
// and how often the window calls them, not what a browser would keep.
class RecordingBrowser final : public LoomcrateBrowser
{
public:
    RecordingBrowser(QWidget *parent, BrowserLog &log) : LoomcrateBrowser(parent), m_log(log) {}
    void restoreSettings(QSettings &) override { ++m_log.restores; }
    void saveSettings(QSettings &) override { ++m_log.saves; }

private:
    // The log lives in SettingsRig, whose destructor resets the window before the rig's members
    // are destroyed.
    BrowserLog &m_log;
};

// The rig's seams with the recording browser, and a window built over them.
struct SettingsRig
{
    // Declaration order matters: the logs are built before the seams and the window and destroyed
    // after them, so everything that reports into them goes first.
    SeamLog log;
    BrowserLog browser;
    ScopedSeams seams{log};
    // The seams in force before this rig; the destructor puts them back.
    EditorSeams previous;
    std::unique_ptr<SerialAPI> serial = simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    // uiTestMode is set as the application property "editorUiTestMode" before the window is built,
    // so the constructor sees it; the installation-id and telemetry tests pass false.
    explicit SettingsRig(bool uiTestMode = true)
    {
        // Copies the current seams and replaces only the patch browser factory; setEditorSeams
        // returns the seams it replaced, which are kept in previous.
        EditorSeams withBrowser = editorSeams();
        withBrowser.makePatchBrowser = [this](QWidget *parent) { return new RecordingBrowser(parent, browser); };
        previous = setEditorSeams(std::move(withBrowser));
        qApp->setProperty("editorUiTestMode", uiTestMode);
        // The window comes last, after the seam and the property, because its constructor reads
        // the store and makes the browser through the seam.
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~SettingsRig()
    {
        // The window goes first, so its teardown, including any settings it writes, still runs
        // under the rig's seams and mode.
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setEditorSeams(std::move(previous));
    }
    Ui::zentrel_editorClass &form() { return window->form(); }
};

// The note naming style and the tooltips switch are process-wide, so SetUp and TearDown both put
// them back to 2 and on and clear the store.
class WindowSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearSettings();
        setNoteNamingStyle(2);
        setTooltipsEnabled(true);
    }
    void TearDown() override
    {
        clearSettings();
        setNoteNamingStyle(2);
        setTooltipsEnabled(true);
    }
};

// A first start is recognised by the missing "initialRunComplete" key; the zoom, note style,
// tooltips and column width stored here must all be ignored.
TEST_F(WindowSettings, FirstStartArrangesTheWindowAndReadsNoStoredLayout)
{
    // Keys a first start must not read: no "initialRunComplete" yet.
    store({{"mainwindow/zoom", 150u},
           {"mainwindow/note_style", 0u},
           {"mainwindow/showTooltips", false},
           {"propertieswindow/nameWidth", 77}});

    SettingsRig rig;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // 0.8f is widened to double before multiplying, so the product matches a float factor widened
    // the same way; an available area of 1920 by 1040 gives int(1536.00002) = 1536 by
    // int(832.00001) = 832, centred in that area.
    const QSize size(int(available.width() * double(0.8f)), int(available.height() * double(0.8f)));
    EXPECT_EQ(rig.window->geometry(), QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
    EXPECT_EQ(rig.window->geometry().center(), available.center());

    EXPECT_EQ(rig.window->zoomPercentage(), 100u);
    EXPECT_TRUE(rig.form().action100->isChecked());
    EXPECT_TRUE(rig.form().actionMiddleC_C4->isChecked());
    EXPECT_EQ(noteNamingStyle(), 2);
    EXPECT_TRUE(rig.form().actionShowTooltips->isChecked());
    EXPECT_TRUE(tooltipsEnabled());
    EXPECT_NE(rig.form().properties->columnWidth(0), 77);
    EXPECT_EQ(rig.browser.restores, 0);

    // The docks are laid out only after the window is shown and its events are processed, so their
    // geometry is read afterwards.
    rig.window->show();
    QApplication::processEvents();
    const QRect properties = rig.form().propertiesDockWidget->geometry();
    const QRect description = rig.form().descriptionDockWidget->geometry();
    const QRect help = rig.form().contextHelpDockWidget->geometry();
    EXPECT_GE(description.left(), properties.right()) << "Description beside Properties";
    EXPECT_EQ(help.left(), description.left()) << "Context Help below Description";
    EXPECT_GE(help.top(), description.bottom());

    // The first-start marker is written by the close, not by construction.
    EXPECT_FALSE(storedContains(QStringLiteral("initialRunComplete")));
    rig.window->close();
    EXPECT_TRUE(storedContains(QStringLiteral("initialRunComplete")));
    EXPECT_EQ(rig.browser.saves, 1);
}

TEST_F(WindowSettings, ASecondStartRestoresTheLayout)
{
    {
        // Scoped, so the first window has closed and been destroyed before the second one reads
        // the store.
        SettingsRig first;
        first.window->show();
        QApplication::processEvents();
        first.form().descriptionDockWidget->hide();
        first.window->resize(640, 480);
        first.window->zoom(150);
        first.window->setNoteValueDisplay(3);
        first.form().properties->setColumnWidth(0, 123);
        first.window->close();
    }
    // The first window set the process-wide style to 3; putting it back to 2 makes the 3 checked
    // below come from the store.
    setNoteNamingStyle(2);

    SettingsRig second;
    EXPECT_EQ(second.browser.restores, 1);
    EXPECT_TRUE(second.form().descriptionDockWidget->isHidden());
    EXPECT_EQ(second.window->size(), QSize(640, 480));
    EXPECT_EQ(second.window->zoomPercentage(), 150u);
    EXPECT_TRUE(second.form().action150->isChecked());
    EXPECT_FALSE(second.form().action100->isChecked());
    EXPECT_EQ(noteNamingStyle(), 3);
    EXPECT_TRUE(second.form().actionMiddleC_C3->isChecked());
    EXPECT_EQ(second.form().properties->columnWidth(0), 123);
    // Zoom feeds the process-wide effective DPI, as the view tests show, and this fixture's
    // TearDown does not put it back.
    second.window->zoom(100);
}

TEST_F(WindowSettings, AZoomTheMenuDoesNotOfferComesBackAt100)
{
    // 110 has no menu action, so the restore settles on 100 with action100 ticked.
    store({{"initialRunComplete", true}, {"mainwindow/zoom", 110u}});
    SettingsRig rig;
    EXPECT_EQ(rig.window->zoomPercentage(), 100u);
    EXPECT_TRUE(rig.form().action100->isChecked());
}

TEST_F(WindowSettings, StoredTooltipsOffAreRestored)
{
    store({{"initialRunComplete", true}, {"mainwindow/showTooltips", false}});
    SettingsRig rig;
    EXPECT_FALSE(tooltipsEnabled());
    EXPECT_FALSE(rig.form().actionShowTooltips->isChecked());
}

TEST_F(WindowSettings, ClosingMaximisedKeepsTheLastNormalPositionAndSize)
{
    SettingsRig rig;
    rig.window->show();
    rig.window->setGeometry(QRect(QPoint(30, 40), QSize(700, 520)));
    QApplication::processEvents();
    // Position and size are read back after processEvents rather than taken from the request,
    // because the platform may place the window elsewhere.
    const QPoint normalPos = rig.window->pos();
    const QSize normalSize = rig.window->size();
    // close only hides the window, so it can be shown maximised and closed again; each close
    // writes the store.
    rig.window->close();
    EXPECT_FALSE(storedValue(QStringLiteral("mainwindow/maximized")).toBool());
    EXPECT_EQ(storedValue(QStringLiteral("mainwindow/size")).toSize(), normalSize);

    rig.window->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(rig.window->isMaximized());
    rig.window->close();
    EXPECT_TRUE(storedValue(QStringLiteral("mainwindow/maximized")).toBool());
    // The stored size and position stay those of the normal window after a maximised close, with
    // only the maximised flag set.
    EXPECT_EQ(storedValue(QStringLiteral("mainwindow/size")).toSize(), normalSize);
    EXPECT_EQ(storedValue(QStringLiteral("mainwindow/pos")).toPoint(), normalPos);
    EXPECT_EQ(storedValue(QStringLiteral("mainwindow/zoom")).toUInt(), 100u);
    EXPECT_EQ(storedValue(QStringLiteral("mainwindow/note_style")).toUInt(), 2u);
    EXPECT_TRUE(storedValue(QStringLiteral("mainwindow/showTooltips")).toBool());
}

TEST_F(WindowSettings, AFailedGeometryFallsBackToPositionSizeAndMaximised)
{
    // The geometry blob cannot be restored, so the separate pos, size and maximized keys are used;
    // the state flag is checked because the window is never shown.
    store({{"initialRunComplete", true},
           {"mainwindow/geometry", QByteArray("not a geometry")},
           {"mainwindow/pos", QPoint(12, 34)},
           {"mainwindow/size", QSize(456, 345)},
           {"mainwindow/maximized", true}});
    SettingsRig rig;
    EXPECT_EQ(rig.window->pos(), QPoint(12, 34));
    EXPECT_EQ(rig.window->size(), QSize(456, 345));
    EXPECT_TRUE(rig.window->windowState() & Qt::WindowMaximized);
}

TEST_F(WindowSettings, TheDefaultDirectory)
{
    QTemporaryDir existing;
    ASSERT_TRUE(existing.isValid());
    // Absolute form, so it compares equal with what the window resolves.
    const QString documents =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath();
    // A stored "defaultDir" that is absent or names a path that no longer exists resolves to the
    // documents folder, and an existing path comes back absolute.
    const struct
    {
        const char *name;
        QVariant stored; // invalid: not stored
        QString expected;
    } cases[] = {
        {"missing", QVariant(), documents},
        {"empty", QString(), QDir::currentPath()},
        {"existing", existing.path(), QDir(existing.path()).absolutePath()},
        {"vanished", existing.path() + QStringLiteral("/gone"), documents},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store, because the previous case's window wrote its
        // resolved directory back.
        clearSettings();
        if (c.stored.isValid())
            store({{"defaultDir", c.stored}});
        SettingsRig rig;
        EXPECT_EQ(rig.window->defaultDirectory(), c.expected);
        // Writes back what defaultDirectory resolved, so a vanished path is replaced in the store
        // by the documents folder.
        rig.window->saveDefaultDirectory();
        EXPECT_EQ(storedValue(QStringLiteral("defaultDir")).toString(), c.expected);
    }
}

TEST_F(WindowSettings, NarrowStoredColumnsComeBackAtTheFontWidths)
{
    const struct
    {
        int name;
        int value;
    } cases[] = {{0, 200}, {3, 200}, {200, 0}, {200, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        clearSettings();
        store({{"initialRunComplete", true}, {"propertieswindow/nameWidth", c.name}, {"propertieswindow/valueWidth", c.value}});
        SettingsRig rig;
        QTreeView *tree = rig.form().properties;
        // As wide as the text in the tree's font, or the header's least section when that is wider.
        const auto fontWidth = [tree](const QString &text) {
            return std::max(QFontMetrics(tree->font()).horizontalAdvance(text), tree->header()->minimumSectionSize());
        };
        // Both columns come back at font widths even though the other stored width is a usable
        // 200, and column 2 is sized as well.
        EXPECT_EQ(tree->columnWidth(0), fontWidth(QStringLiteral("Manual Retrigger        ")));
        EXPECT_EQ(tree->columnWidth(1), fontWidth(QStringLiteral("AAAAAAAAAAAA   ")));
        EXPECT_EQ(tree->columnWidth(2), fontWidth(QStringLiteral("Map")));
        EXPECT_FALSE(tree->header()->sectionsMovable());
    }
    clearSettings();
    // Widths of 150 and 160 are kept as stored, unlike the narrow ones above.
    store({{"initialRunComplete", true}, {"propertieswindow/nameWidth", 150}, {"propertieswindow/valueWidth", 160}});
    SettingsRig rig;
    EXPECT_EQ(rig.form().properties->columnWidth(0), 150);
    EXPECT_EQ(rig.form().properties->columnWidth(1), 160);
}

TEST_F(WindowSettings, TheInstallationIdIsMadeOnceAndNotInUiTestMode)
{
    {
        // In UI test mode no "guid" key is written.
        SettingsRig rig(true);
        EXPECT_FALSE(storedContains(QStringLiteral("guid")));
    }
    QUuid first;
    {
        SettingsRig rig(false);
        // Outside that mode the first start writes a non-null UUID and the app-local data folder
        // exists; the next start keeps the same UUID.
        first = storedValue(QStringLiteral("guid")).toUuid();
        EXPECT_FALSE(first.isNull());
        EXPECT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).exists());
    }
    SettingsRig again(false);
    EXPECT_EQ(storedValue(QStringLiteral("guid")).toUuid(), first);
}

TEST_F(WindowSettings, SwitchingTelemetryIsStoredAtOnce)
{
    SettingsRig rig;
    QAction *action = rig.form().actionSendAnonymousTelemetry;
    // With an empty store the consent action starts ticked.
    EXPECT_TRUE(action->isChecked());
    action->setChecked(false);
    // Unticking stops the seam's sending and writes false at once, without a close.
    EXPECT_FALSE(rig.log.telemetrySending);
    EXPECT_FALSE(storedValue(QStringLiteral("sendAnonymousTelemetry")).toBool());
    // Needed because toBool on an absent key also gives false.
    EXPECT_TRUE(storedContains(QStringLiteral("sendAnonymousTelemetry")));
    action->setChecked(true);
    EXPECT_TRUE(storedValue(QStringLiteral("sendAnonymousTelemetry")).toBool());
}

TEST_F(WindowSettings, StoredTelemetryConsentAndNewsVersionAreRead)
{
    store({{"sendAnonymousTelemetry", false}, {"version3/lastMessageVersion", 7}, {"aiToolsEnabled", false}});
    // Outside UI test mode, the stored consent of false, news version 7 and AI tools switch are
    // all read at construction.
    SettingsRig rig(false);
    EXPECT_FALSE(rig.form().actionSendAnonymousTelemetry->isChecked());
    EXPECT_FALSE(rig.log.telemetrySending) << "the store is opened without consent";
    EXPECT_EQ(rig.window->lastMessageVersion(), 7);
    EXPECT_FALSE(rig.window->aiToolsEnabled());
}

} // namespace
} // namespace app_test
