// Firmware updates from the window: the firmware file checks, the file path through the flasher,
// the bootloader path that writes straight to a hub in its bootloader, and the automatic update
// that downloads from a local server first.

#include "app/applicationpaths.h"
#include "app/firmwarefile.h"

#include "device/firmwarefixture.h"
#include "device/flashrig.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "hubwindowrig.h"
#include "scripteddialogs.h"
#include "webhost/fakewebhost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_window_firmware_test {
namespace {

// Drives the editor window's firmware update paths against a simulated hub and a local web host.
// ScriptedDialogs answers each message box, file dialog and update window the window opens, and
// records them for the checks. HubWindowRig owns the window, the simulated port and the telemetry
// log; tests clear that log before the step they measure, so the fw_up_start and fw_up_done counts
// cover only that step. The helpers build firmware images from FirmwareImageLayout, write them to
// temporary folders and serve them over HTTP or TLS. kSignalWaitMs bounds each wait for an update
// window to close, so a hung update fails the test instead of blocking it.
constexpr int kSignalWaitMs = 20000; // an upper bound only

QByteArray imageBytes(const FirmwareImageLayout &layout = FirmwareImageLayout())
{
    // The image is copied into a QByteArray, the type readFirmwareFile returns, so a test can
    // compare what was written with what was read back.
    const std::vector<uint8_t> image = makeFirmwareImage(layout);
    return QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
}

QString writeImage(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value; a failed open is recorded and the path is still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A host that answers the firmware path with that status and body.
std::unique_ptr<zttest::FakeWebHost> firmwareHost(int status, const QByteArray &body,
                                                  zttest::TestCertificateAuthority *authority = nullptr)
{
    // With an authority the host serves TLS under a certificate from it; without one it answers
    // plain HTTP.
    auto host = std::make_unique<zttest::FakeWebHost>(
        authority ? zttest::FakeWebHost::Transport::Tls : zttest::FakeWebHost::Transport::Plain, authority);
    zttest::WebAnswer answer;
    answer.status = status;
    answer.body = body.toStdString();
    // Only /fw.vfw is answered; firmwareUrl builds the URL from the same path, so the two must
    // stay equal.
    host->answer("/fw.vfw", answer);
    return host;
}

QString firmwareUrl(const zttest::FakeWebHost &host)
{
    return QString::fromStdString(host.url("/fw.vfw"));
}

int eventsNamed(const SeamLog &log, const char *name)
{
    int n = 0;
    // Each comparison adds 1 or 0, so repeated events are all counted, which lets tests catch a
    // second fw_up_start.
    for (const TelemetryEvent &e : log.events)
        n += e.name == QLatin1String(name);
    return n;
}

// Lets the update window "run": it is shown and the test waits until it closes.
int runUntilClosed(QDialog *dialog)
{
    // The spy is attached before show() so a finished() emitted while the window opens is not
    // lost; if it already fired, no wait happens. The dialog's result is what the exec answer
    // returns.
    QSignalSpy closed(dialog, &QDialog::finished);
    dialog->show();
    if (closed.isEmpty())
        closed.wait(kSignalWaitMs);
    return dialog->result();
}

TEST(WindowFirmware, FirmwareFileChecks)
{
    QTemporaryDir dir;
    FirmwareImageLayout newer;
    // The expected text ties 0x011101 to 1.17.1; the image asking for 0x011100 is read back
    // unchanged with no message box.
    newer.minimumEditorVersion = 0x011101;
    FirmwareImageLayout same;
    same.minimumEditorVersion = 0x011100;
    FirmwareImageLayout otherDevice;
    otherDevice.deviceCode = 2;
    struct Case { const char *name; QByteArray bytes; QString error; };
    const Case cases[] = {
        {"editor 1.17.1", imageBytes(newer), QStringLiteral("This firmware requires Zentrel Editor 1.17.1 or newer.")},
        {"editor 1.17.0", imageBytes(same), QString()},
        {"other device", imageBytes(otherDevice), QStringLiteral("This firmware is for a different device.")},
        {"short image", imageBytes().left(12), QStringLiteral("Invalid or unsupported firmware file.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ScriptedDialogs per case keeps the message-box count at zero or one for that
        // case alone.
        ScriptedDialogs boxes;
        const QString path = writeImage(dir, QStringLiteral("fw.vfw"), c.bytes);
        // With a null parent the error boxes are still caught by ScriptedDialogs.
        const QByteArray read = readFirmwareFile(nullptr, path);
        if (c.error.isEmpty()) {
            EXPECT_EQ(read, c.bytes);
            EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
        } else {
            EXPECT_TRUE(read.isEmpty());
            ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
            EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::MessageBox).message.title, QStringLiteral("Error"));
            EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::MessageBox).message.text, c.error);
        }
    }
    ScriptedDialogs boxes;
    const QString missing = dir.filePath(QStringLiteral("none.vfw"));
    // A file that cannot be opened gives an empty result and a box naming the path with native
    // separators.
    EXPECT_TRUE(readFirmwareFile(nullptr, missing).isEmpty());
    EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(missing)));
}

TEST(WindowFirmware, NothingWithoutAHubAndNoBootloaderPathOutsideIt)
{
    HubWindowRig rig;
    {
        ScriptedDialogs boxes;
        // Without a connected hub the file path returns before any dialog, so nothing at all is
        // recorded.
        rig.window->flashFirmwareEx();
        EXPECT_TRUE(boxes.shown().isEmpty());
    }
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ScriptedDialogs boxes;
    // flashFirmware is the bootloader path: with a hub connected normally it shows a critical
    // warning, and the file dialog is never opened.
    rig.window->flashFirmware();
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Warning!"));
    EXPECT_EQ(box.text, QStringLiteral("No connected device in bootloader mode was found!"));
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::OpenFile), 0);
    rig.sync().disconnectDevice();
}

TEST(WindowFirmware, RefusedUnsavedChangesStopTheFileUpdateAfterItsStartEvent)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("fw.vfw"), imageBytes());
    // Marking the window modified makes the update ask about unsaved changes; clearLog drops the
    // connection's events so the counts below cover this attempt only.
    rig.window->setWindowModified(true);
    rig.clearLog();

    ScriptedDialogs boxes; // the unsaved-changes question is closed without a choice
    boxes.answerFile(path);
    rig.window->flashFirmwareEx();
    // The file dialog comes first and offers only *.vfw files; the refusal follows it, after
    // fw_up_start was already logged, which is why one start and no done are expected.
    EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::OpenFile).filter, QStringLiteral("Zentrel Firmware (*.vfw)"));
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::Exec), 0);
    ASSERT_EQ(eventsNamed(rig.log, "fw_up_start"), 1);
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_done"), 0);
    // No Reboot request and a still-open connection show that the hub was left untouched.
    EXPECT_EQ(rig.countRequests("Reboot"), 0);
    EXPECT_TRUE(rig.sync().isConnected());
    rig.sync().disconnectDevice();
}

TEST(WindowFirmware, FileUpdateRunsTheFlasherAndReportsItsResult)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("fw.vfw"), imageBytes());
    // Connected without device selection, the window has no found-hub record: without its ports
    // the flasher cannot reach the hub and ends at its first step.
    ASSERT_TRUE(rig.window->currentDevice().inputPort.isEmpty());

    ScriptedDialogs boxes;
    boxes.answerFile(path);
    QString title;
    int closings = 0;
    // The exec answer records the title and runs the update window to its end. It then shows the
    // window once more, so the spy made here must have seen exactly one finished().
    boxes.answerExec([&](QDialog *d) {
        title = d->windowTitle();
        QSignalSpy closed(d, &QDialog::finished);
        const int result = runUntilClosed(d);
        // Shown again, the window starts no second update.
        d->show();
        // Two rounds of event processing give work queued by the second show time to run before
        // the closings are counted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        closings = closed.count();
        d->hide();
        return result;
    });
    rig.window->flashFirmwareEx();
    EXPECT_EQ(title, QStringLiteral("Firmware Upgrade..."));
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_start"), 1);
    ASSERT_EQ(eventsNamed(rig.log, "fw_up_done"), 1);
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Error!"));
    // The flasher fails at its first step on the empty input port. The text must start with that
    // error and its code must not be 0, so a failure reported without a code would not pass.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Couldn't open Zentrel's serial port!<br/><br/>Error code: ")))
        << box.text.toStdString();
    EXPECT_FALSE(box.text.endsWith(QStringLiteral("Error code: 0")));
    rig.sync().disconnectDevice();
}

TEST(WindowFirmware, BootloaderModeAsksThenFlashesWithoutABackup)
{
    // Connecting with connectDevice on port 1 directly, without device selection, leaves the sync
    // in STATUS_FIRMWARE_UPGRADE, as asserted below.
    HubWindowRig rig(bootloaderHub(2048, 128, 120), flashTimeouts());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef ref(rig.window->commApi(), 1);
    ASSERT_EQ(rig.sync().connectDevice(hardware, firmware, mode, 1, ref, ref), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(rig.sync().status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("fw.vfw"), imageBytes());

    {
        SCOPED_TRACE("answered No");
        ScriptedDialogs boxes;
        // Answering No ends the path at the warning: no file dialog is opened.
        boxes.answerButton(QMessageBox::No);
        rig.window->flashFirmwareEx();
        ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, QStringLiteral("Warning"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Starting memory flash operation while Zentrel is in bootloader "
                                                       "mode will not save its memory contents automatically.")));
        EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::OpenFile), 0);
    }

    rig.clearLog();
    ScriptedDialogs boxes;
    // Yes, then the chosen file: the image is written without an update window (no exec), and the
    // only box is the question itself.
    boxes.answerButton(QMessageBox::Yes);
    boxes.answerFile(path);
    rig.window->flashFirmwareEx();
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1) << "no error after the question";
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::Exec), 0);
    // withHub runs the lambda against the simulated hub and returns its result, here each logged
    // request rendered as a line.
    const std::vector<std::string> lines = rig.port->withHub([](SimHub &h) {
        std::vector<std::string> out;
        for (const SimLogEntry &entry : h.requestLog())
            out.push_back(firmwareRequestLine(entry.request));
        return out;
    });
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EraseFirmware"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reboot 2"), lines.end());
    // Nothing was read for a backup.
    EXPECT_EQ(rig.countRequests("GetPipe"), 0);
    EXPECT_EQ(rig.countRequests("GetIndexedData"), 0);
    const TelemetryEvent *start = rig.log.lastEvent("fw_up_start");
    const TelemetryEvent *done = rig.log.lastEvent("fw_up_done");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(done, nullptr);
    // One start for this run alone; clearLog removed whatever the refused attempt logged.
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_start"), 1);
}

TEST(WindowFirmware, AutomaticUpdateFailures)
{
    HubWindowRig rig;
    // The digest is the image's SHA-256 in lowercase hex, the form toHex gives; the automatic
    // update checks the downloaded body against it.
    const QByteArray firmware = imageBytes();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex());
    // A default-constructed device and no connection: these cases fail in the download or its
    // check.
    ZentrelFinder::Zentrel device;

    // An image beyond the download's bound is not read further (whatever its digest).
    const QByteArray tooLarge = firmware + QByteArray(int(kMaxFirmwareDownloadBytes) + 1 - firmware.size(), '\xff');
    struct Case { const char *name; int status; QString sha; QString text; QByteArray body; };
    const Case cases[] = {
        {"download error", 404, digest, QStringLiteral("Firmware download failed with error 404!"), firmware},
        {"upper-case digest", 200, digest.toUpper(), QStringLiteral("Firmware validity check failed with error 1!"), firmware},
        {"other digest", 200, QString(64, QLatin1Char('0')), QStringLiteral("Firmware validity check failed with error 1!"), firmware},
        {"beyond the bound", 200, QString::fromLatin1(QCryptographicHash::hash(tooLarge, QCryptographicHash::Sha256).toHex()),
         QStringLiteral("Firmware download failed with error 7!"), tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events are cleared per case, so each case's single start and done are counted on their
        // own.
        rig.log.events.clear();
        const std::unique_ptr<zttest::FakeWebHost> server = firmwareHost(c.status, c.body);
        online_version_t version{QStringLiteral("1.18.0"), false, QString(), firmwareUrl(*server), c.sha};
        ScriptedDialogs boxes;
        boxes.answerExec(runUntilClosed);
        rig.window->performAutomaticFirmwareUpdate(device, version);
        // Every case makes exactly one request: a 404 is not retried, and the oversized body is
        // fetched only once.
        EXPECT_EQ(server->requestCount(), 1);
        ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, QStringLiteral("Error!"));
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(eventsNamed(rig.log, "fw_up_start"), 1);
        // A failed download or check still logs fw_up_done, pairing every start.
        EXPECT_EQ(eventsNamed(rig.log, "fw_up_done"), 1);
    }
}

TEST(WindowFirmware, AutomaticUpdateRefusedBeforeTheDownload)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    // The modified window brings up the unsaved-changes question before anything else.
    rig.window->setWindowModified(true);
    const std::unique_ptr<zttest::FakeWebHost> server = firmwareHost(200, imageBytes());
    online_version_t version{QStringLiteral("1.18.0"), false, QString(), firmwareUrl(*server), QString()};
    ScriptedDialogs boxes; // the unsaved-changes question is closed without a choice
    rig.window->performAutomaticFirmwareUpdate(ZentrelFinder::Zentrel(), version);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::Exec), 0);
    // Events are processed before the server count is read, so a download queued by the refused
    // update would have reached the host. Zero requests and no start event show that the refusal
    // comes first.
    QCoreApplication::processEvents();
    EXPECT_EQ(server->requestCount(), 0);
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_start"), 0);
    rig.sync().disconnectDevice();
}

// A hub that restarts at once, with the flash layout of the flasher's tests, found as device
// selection finds it and connected as the window connects a chosen hub.
std::unique_ptr<HubWindowRig> flashableHub()
{
    // The regular hub gets a name so that a later check can see the name come back from the
    // backup.
    SimHubConfig config = regularHub();
    config.deviceName = "Stage";
    auto rig = std::make_unique<HubWindowRig>(config, flasherTimeouts());
    // A zero reboot delay lets the hub's restarts complete without waiting.
    rig->port->withHub([](SimHub &h) { h.setRebootDelay(0); });
    ZentrelFinder::Zentrel found;
    {
        // The finder's record carries the hub's ports, and connectToDevice keeps it as
        // currentDevice; the file path needs those ports, which connectInSync does not set.
        ZentrelFinder finder(rig->window->commApi());
        finder.findHubs(true);
        EXPECT_FALSE(finder.hubs().empty());
        if (!finder.hubs().empty())
            found = finder.hubs().front();
    }
    version_info_t hardware, firmware;
    int mode = 0;
    EXPECT_EQ(rig->window->connectToDevice(found, false, false, hardware, firmware, mode), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig->window->currentDevice().serialNumber, found.serialNumber);
    // The status is set to in-sync by hand after connecting, the status the file and automatic
    // paths start from here.
    rig->sync().setStatus(ZentrelSync::STATUS_IN_SYNC);
    return rig;
}

// A finished update says so, with the version the hub now runs.
void expectSuccessMessage(const ScriptedDialogs &boxes)
{
    // The version in the text is the one the tests read back from the hub, as simVersionWord(1,
    // 16, 9), after flashing the default image.
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, QStringLiteral("Firmware Upgrade"));
    EXPECT_EQ(box.text, QStringLiteral("Zentrel's firmware was updated to version 1.16.9."));
}

// 262,420 bytes with a valid header: more pages than the hub's 120 of 2,048 bytes.
QByteArray oversizedImage()
{
    FirmwareImageLayout layout;
    layout.sectionLength = 300;
    // The data length makes 20 + 300 + data come to 262,420 bytes; 120 pages of 2,048 bytes hold
    // 245,760, so the image overflows by 16,660 bytes.
    layout.dataLength = 262420 - 20 - 300;
    return imageBytes(layout);
}

std::vector<SimPreset> hubPresets(HubWindowRig &rig)
{
    // A copy of every slot's preset, so a later state can be compared with an earlier one.
    return rig.port->withHub([](SimHub &h) { return h.state().presets; });
}

// The whole file update: the flasher reaches the hub through the connected hub's ports, saves
// its memory through the window's backup file codec, flashes, and restores it through the window.
TEST(WindowFirmware, FileUpdateBacksUpFlashesAndRestores)
{
    std::unique_ptr<HubWindowRig> hub = flashableHub();
    HubWindowRig &rig = *hub;
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("fw.vfw"), imageBytes());
    // Unlike the earlier file test, the window now holds the hub's input port, so the flasher can
    // reach the hub.
    ASSERT_FALSE(rig.window->currentDevice().inputPort.isEmpty());
    rig.clearLog();

    ScriptedDialogs boxes;
    boxes.answerFile(path);
    boxes.answerExec(runUntilClosed);
    rig.window->flashFirmwareEx();
    expectSuccessMessage(boxes);
    // The hub now reports the version that the success message names.
    EXPECT_EQ(rig.port->withHub([](SimHub &h) { return h.installedFirmwareVersion(); }), simVersionWord(1, 16, 9));
    const TelemetryEvent *done = rig.log.lastEvent("fw_up_done");
    ASSERT_NE(done, nullptr);
    // restores counts how often the window wrote the backup back; exactly one restore follows the
    // erase.
    EXPECT_EQ(rig.window->restores, 1);
    // Either kind of read shows that the backup came from the hub.
    EXPECT_GT(rig.countRequests("GetPipe") + rig.countRequests("GetIndexedData"), 0) << "the backup was read from the hub";
    // Erasing emptied the hub; its name came back from the backup.
    EXPECT_EQ(rig.sync().deviceName(), QStringLiteral("Stage"));
    rig.sync().disconnectDevice();
}

// Over https, trusting the CA bundle the window keeps (here the test CA's).
TEST(WindowFirmware, AutomaticUpdateDownloadsChecksAndFlashes)
{
    std::unique_ptr<HubWindowRig> hub = flashableHub();
    HubWindowRig &rig = *hub;
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    const QByteArray firmware = imageBytes();
    const std::unique_ptr<zttest::FakeWebHost> server = firmwareHost(200, firmware, &authority);
    ASSERT_TRUE(server->isRunning());
    const online_version_t version{
        QStringLiteral("1.16.9"), false, QString(), firmwareUrl(*server),
        QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex())};
    // The window's CA bundle path is saved and swapped for the test CA's, so the TLS download is
    // trusted. It is put back right after the call, before any ASSERT could return early and leave
    // it changed.
    const QString windowBundle = caBundlePath();
    setCaBundlePath(QString::fromStdString(authority.caCertificatePath()));

    ScriptedDialogs boxes;
    boxes.answerExec(runUntilClosed);
    // The current device from flashableHub gives the update the hub's ports.
    rig.window->performAutomaticFirmwareUpdate(rig.window->currentDevice(), version);
    setCaBundlePath(windowBundle);
    expectSuccessMessage(boxes);
    // One request: the body is downloaded once, then checked and flashed.
    EXPECT_EQ(server->requestCount(), 1);
    EXPECT_EQ(rig.port->withHub([](SimHub &h) { return h.installedFirmwareVersion(); }), simVersionWord(1, 16, 9));
    EXPECT_EQ(rig.window->restores, 1);
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_start"), 1);
    EXPECT_EQ(eventsNamed(rig.log, "fw_up_done"), 1);
    rig.sync().disconnectDevice();
}

// An image that does not fit the hub's flash, chosen while the hub runs its firmware: refused
// before anything is erased; the hub runs its own firmware again with its stored preset, the window
// is back in step with it and says why.
TEST(WindowFirmware, AnImageThatDoesNotFitLeavesTheHubAsItWas)
{
    std::unique_ptr<HubWindowRig> hub = flashableHub();
    HubWindowRig &rig = *hub;
    {
        // A stored preset with a pipeline.
        pipe_t input = {};
        // A single input pipe makes the stored preset non-empty, which the ASSERT below requires
        // so that the later comparison means something.
        input_init(&input, 0);
        rig.window->document()->addPipe(input, QModelIndex(), false);
        // deviceSave writes the document to the hub's current preset slot.
        rig.window->deviceSave(rig.sync().currentPreset());
    }
    const std::vector<SimPreset> before = hubPresets(rig);
    ASSERT_FALSE(before.at(rig.sync().currentPreset()).isEmpty());
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("big.vfw"), oversizedImage());
    rig.clearLog();

    ScriptedDialogs boxes;
    boxes.answerFile(path);
    boxes.answerExec(runUntilClosed);
    rig.window->flashFirmwareEx();

    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Error!"));
    // The text is compared whole, so the restart notice, the unchanged-memory notice and code 15
    // must all be present.
    EXPECT_EQ(box.text, QStringLiteral("This firmware image doesn't fit Zentrel's flash memory. Zentrel was restarted "
                                       "with its current firmware; its firmware and memory were not changed."
                                       "<br/><br/>Error code: 15"));
    // No EraseFirmware request and no restore: the size check stops the run before erasing, so
    // there is nothing to write back.
    EXPECT_EQ(rig.countRequests("EraseFirmware"), 0);
    EXPECT_EQ(rig.window->restores, 0);
    EXPECT_EQ(rig.port->withHub([](SimHub &h) { return h.state().value(SimKey::Mode); }), 2u);
    const std::vector<SimPreset> after = hubPresets(rig);
    ASSERT_EQ(after.size(), before.size());
    // The pipes and heads of every slot match the copy taken before the update.
    for (size_t s = 0; s < before.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(after[s].pipes, before[s].pipes);
        EXPECT_EQ(after[s].heads, before[s].heads);
    }
    // The window took the hub's active preset again.
    EXPECT_EQ(rig.sync().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(rig.window->document()->pipeCount(), 2u);
    rig.sync().disconnectDevice();
}

// A failure once the hub was erased tells where its memory was saved.
TEST(WindowFirmware, AFailureAfterTheEraseNamesTheBackupFile)
{
    std::unique_ptr<HubWindowRig> hub = flashableHub();
    HubWindowRig &rig = *hub;
    // BeginFirmware requests are made to fail; the 5 given here is the error the expected message
    // reports.
    rig.port->withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::BeginFirmware), 5, 3); });
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("fw.vfw"), imageBytes());

    ScriptedDialogs boxes;
    boxes.answerFile(path);
    boxes.answerExec(runUntilClosed);
    rig.window->flashFirmwareEx();

    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Error!"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Backups matching the pattern are listed newest first (QDir::Time), so the first entry is the
    // one this update wrote.
    const QStringList backups = QDir(folder).entryList({QStringLiteral("Zentrel Backup *.ztd")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(backups.isEmpty());
    // The path uses native separators and is HTML-escaped, because the message is rich text with
    // <br/> breaks.
    const QString backup = QDir::toNativeSeparators(QDir(folder).filePath(backups.first()));
    EXPECT_EQ(box.text, QStringLiteral("Failed flashing the firmware (stage 1, error 5)<br/><br/>Zentrel's memory was "
                                       "saved before the update to %1. Device > Import Everything... writes it "
                                       "back.<br/><br/>Error code: 8")
                            .arg(backup.toHtmlEscaped()));
    rig.sync().disconnectDevice();
}

TEST(WindowFirmware, TheBootloaderPathErasesNothingForAnImageThatDoesNotFit)
{
    HubWindowRig rig(bootloaderHub(2048, 128, 120), flashTimeouts());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef ref(rig.window->commApi(), 1);
    ASSERT_EQ(rig.sync().connectDevice(hardware, firmware, mode, 1, ref, ref), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("big.vfw"), oversizedImage());
    rig.clearLog();

    ScriptedDialogs boxes;
    // flashFirmwareFile takes the path directly, with no question and no file dialog.
    rig.window->flashFirmwareFile(path);
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("This firmware image doesn't fit Zentrel's flash memory. Nothing was erased."));
    EXPECT_EQ(rig.countRequests("EraseFirmware"), 0);
    // The flash still holds its content and the status stays at firmware upgrade, matching
    // "Nothing was erased".
    EXPECT_FALSE(rig.port->withHub([](SimHub &h) { return h.flash().isErased(); }));
    EXPECT_EQ(rig.sync().status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    rig.sync().disconnectDevice();
}

} // namespace
} // namespace app_test::file_window_firmware_test
