// The main window with the real telemetry store and the fake collector: the window opens the store
// itself (the store in the test's private data folder), "launch" reaches the collector, unticking
// "Se&nd Anonymous Telemetry" delivers what was pending and then nothing, and closing the window
// while the collector holds every request ends at the upload's time-out.

#include "telemetryrig.h"

#include "app/windowrig.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace telemetry_test {
namespace {

// The window rig's stand-ins for every seam but telemetry, which is the real store sending to
// the rig's collector; the window opens it as the editor does (no UI test mode).
struct TelemetryWindowRig
{
    StoreRig store;
    app_test::SeamLog log;
    app_test::ScopedSeams seams{log};
    std::unique_ptr<SerialAPI> serial = app_test::simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    TelemetryWindowRig()
    {
        app_test::clearSettings();
        removeDatabase();
        EditorSeams withStore = editorSeams();
        withStore.makeTelemetry = [this](zentrel_editor *) -> std::unique_ptr<IEditorTelemetry> {
            return store.make();
        };
        setEditorSeams(std::move(withStore));
#ifdef ZT_APP_HELP_PAGES_DIR
        setDocumentationDirectory(QStringLiteral(ZT_APP_HELP_PAGES_DIR));
#endif
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~TelemetryWindowRig()
    {
        window.reset();
        app_test::clearSettings();
        removeDatabase();
    }

    // The window's own database, in the test program's private data folder.
    static QString databasePath()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .absoluteFilePath(QStringLiteral("EditorTelemetry.db"));
    }
    static void removeDatabase()
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(databasePath() + QLatin1String(suffix));
    }

    EditorTelemetry &telemetry() { return dynamic_cast<EditorTelemetry &>(window->telemetry()); }
};

std::vector<std::string> acceptedNames(const zttest::FakeTelemetryCollector &collector)
{
    std::vector<std::string> names;
    for (const zttest::CollectedEvent &event : collector.acceptedEvents())
        names.push_back(event.value.value("u", std::string()));
    return names;
}

TEST(WindowTelemetry, LaunchArrivesAndUntickingSendsWhatWasPendingThenNothing)
{
    TelemetryWindowRig rig;
    EditorTelemetry &telemetry = rig.telemetry();
    ASSERT_TRUE(telemetry.isInitialized());
    EXPECT_TRUE(telemetry.isSendingEnabled());
    telemetry.waitUntilIdle();
    StoreRig::upload(telemetry);
    std::vector<std::string> names = acceptedNames(rig.store.collector);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "launch");
    const zttest::CollectedEvent launch = rig.store.collector.acceptedEvents().front();
    EXPECT_EQ(launch.value["z"]["p"], "Windows");
    EXPECT_EQ(launch.value["z"]["t"], true);
    // The window's installation id is the one it keeps in the settings.
    const QUuid installation = QSettings().value(QStringLiteral("guid")).toUuid();
    EXPECT_EQ(launch.value["y"],
              installation.toRfc4122().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                  .toStdString());

    rig.window->telemetry().record(TelemetryEvent::msgShown(4, true));
    rig.window->form().actionSendAnonymousTelemetry->setChecked(false);
    EXPECT_FALSE(telemetry.isSendingEnabled());
    names = acceptedNames(rig.store.collector);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 2], "msg_shown");
    EXPECT_EQ(names.back(), "setting_change");
    EXPECT_EQ(rig.store.collector.acceptedEvents().back().value["z"]["t"], false);
    const int requests = rig.store.collector.requestCount();

    // Nothing after: neither a tick nor the last upload when the window closes.
    rig.window->telemetry().record(TelemetryEvent::msgShown(5, false));
    StoreRig::upload(telemetry);
    rig.window.reset();
    EXPECT_EQ(rig.store.collector.requestCount(), requests);
    EXPECT_FALSE(QSettings().value(QStringLiteral("sendAnonymousTelemetry")).toBool());
    // The window's events of after the switch stay on this machine until the next start drops them.
    DatabaseReader db(TelemetryWindowRig::databasePath().toUtf8());
    EXPECT_GE(db.count("telemetry"), 2);
}

// The window's data folder holds the telemetry database (and the account's and the loopback
// interface's folders): it is the user's alone, also when an earlier editor made it readable by
// others.
TEST(WindowTelemetry, TheDataFolderIsPrivateToTheUser)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    TelemetryWindowRig rig;
    ASSERT_TRUE(rig.telemetry().isInitialized());
    EXPECT_EQ(QFile::permissions(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST(WindowTelemetry, ClosingWhileTheCollectorHoldsEveryRequestEndsWithinTheTimeOut)
{
    TelemetryTimings timings;
    timings.connectTimeout = std::chrono::milliseconds(1000);
    timings.readTimeout = std::chrono::milliseconds(1000);
    ScopedTimings shortened(timings);
    TelemetryWindowRig rig;
    rig.store.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Hold);
    rig.telemetry().waitUntilIdle();
    rig.telemetry().triggerSending();
    ASSERT_TRUE(rig.store.collector.waitForRequests(1));

    QElapsedTimer closing;
    closing.start();
    rig.window.reset();
    // Held for up to two minutes, the uploads gave up at their read time-out; nothing was lost.
    EXPECT_LT(closing.elapsed(), 60000);
    EXPECT_GE(DatabaseReader(TelemetryWindowRig::databasePath().toUtf8()).count("telemetry"), 3);
}

} // namespace
} // namespace telemetry_test
