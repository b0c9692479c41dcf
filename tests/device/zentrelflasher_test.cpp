// The firmware flasher over a simulated hub on an in-process port: the whole update (backup file
// and image kept in memory, restart into the bootloader, the search on a virtual clock, erase,
// flash, restart, restore), its progress and phase lines, and each way it fails with its result
// code and final text.

#include "device/serialapi.h"
#include "device/zentrelflasher.h"
#include "firmwarefixture.h"
#include "flashrig.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <set>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelflasher_test {

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Time stands still but for the flasher's pauses, which move the hub's clock along.
class VirtualClock : public IFlasherClock
{
public:
    VirtualClock(std::shared_ptr<ManualSimClock> hubClock, std::shared_ptr<SimHubPort> port)
        : m_hubClock(std::move(hubClock)), m_port(std::move(port))
    {
    }
    int64_t nowMs() override { return m_now; }
    // The virtual time and the hub's clock advance by the same amount, so the flasher's waits and
    // the hub's delays, such as its 3000 ms reboot, stay in step.
    void pause(int ms) override
    {
        m_now += ms;
        // The hub's clock is moved inside withHub, the path every other access to the hub takes.
        m_port->withHub([&](SimHub &) { m_hubClock->advance(uint64_t(ms)); });
        ++pauses;
    }
    // Counts every pause; nothing else moves the virtual time.
    int pauses = 0;

private:
    int64_t m_now = 0;
    std::shared_ptr<ManualSimClock> m_hubClock;
    std::shared_ptr<SimHubPort> m_port;
};

// Keeps every exported image and writes its index as the "file"; reads it back from there.
class StashMemoryHandler : public IZentrelMemoryHandler
{
public:
    bool exportMemory(QIODevice *device, const ZentrelMemory &image) override
    {
        // Counts attempts first, so failExport matches the attempt's ordinal even when that
        // attempt fails.
        ++exports;
        if (exports == failExport)
            return false;
        stash.push_back(image);
        // The stored index is written as text, so the first export writes "ZTD-TEST 0" and the
        // second writes "ZTD-TEST 1".
        const QByteArray text = "ZTD-TEST " + QByteArray::number(qulonglong(stash.size() - 1));
        // Succeeds only if the whole text reached the device.
        return device->write(text) == text.size();
    }
    ZentrelMemory importMemory(QIODevice *device) override
    {
        ++imports;
        const QByteArray text = device->readAll();
        bool ok = false;
        // mid(9) skips the nine characters of "ZTD-TEST "; text without that prefix leaves ok
        // false.
        const qulonglong index = text.startsWith("ZTD-TEST ") ? text.mid(9).toULongLong(&ok) : 0;
        // A bad prefix, a number that does not parse, an index past the stash or invalidImport all
        // give a default ZentrelMemory.
        if (!ok || index >= stash.size() || invalidImport)
            return ZentrelMemory();
        return stash[index];
    }
    int restoreMemory(const ZentrelMemory &image, ZentrelSync *sync) override
    {
        restored.push_back(image);
        // A non-zero forcedMask is returned without touching the hub, so the flasher's handling of
        // restore issues can be tested.
        if (forcedMask != 0)
            return forcedMask;
        std::set<uint8_t> failedPresets;
        std::set<uint8_t> failedMicrotunings;
        // Otherwise the image goes to the hub through the sync object; the lists of failed presets
        // and microtunings are dropped and only the returned mask counts.
        return int(sync->importMemory(failedPresets, failedMicrotunings, image));
    }

    std::vector<ZentrelMemory> stash;
    std::vector<ZentrelMemory> restored;
    int exports = 0;
    int imports = 0;
    int failExport = 0; // the export of this number (1 the file, 2 the buffer) fails
    bool invalidImport = false;
    int forcedMask = 0;
};

QSharedPointer<HeapPipes> rowPreset(port_t port, int8_t semitones)
{
    // Holds only the pipes of one preset, edited in place through the editor below.
    auto heap = QSharedPointer<HeapPipes>::create(256, 512);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    pipe_t input{};
    input_init(&input, port);
    pipe_t transpose{};
    transpose_init(&transpose, semitones);
    pipe_t output{};
    // The output port wraps at 8; the slots 1, 2 and 6 that fillHub uses keep their own number.
    output_init(&output, port_t(port % 8));
    // Each addPipe result becomes the first argument of the next call, starting from 0, so the
    // pipes go in as input, transpose, output.
    editor.addPipe(editor.addPipe(editor.addPipe(0, input), transpose), output);
    return heap;
}

class FlasherRig : public FlashRig
{
public:
    // FlashRig is built first, so its clock and port already exist when the virtual clock takes
    // them; the handler is declared before the flasher and so exists when the flasher is given its
    // address.
    FlasherRig(const SimHubConfig &config = regularHub())
        : FlashRig(config, flasherTimeouts()), virtualClock(clock, port),
          flasher(sync.get(), api.get(), &handler)
    {
        flasher.setClock(&virtualClock);
        // With the hub restarting after 3000 ms, the bootloader search reports 0s, 1s and 2s
        // before it finds the hub.
        withHub([](SimHub &h) { h.setRebootDelay(3000); });
        // As the window finds it.
        ZentrelFinder finder(api.get());
        finder.findHubs(true);
        // If no hub is found, device stays default-constructed and is still handed to the flasher.
        if (!finder.hubs().empty())
            device = finder.hubs().front();
        flasher.setDevice(&device);
        image = makeFirmwareImage(imageSpec(300, 5000));
        // The flasher is given a copy of the image's bytes; image keeps the original for
        // comparison.
        flasher.setFirmwareImage(QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
    }

    static FirmwareImageLayout imageSpec(uint32_t section, uint32_t data)
    {
        FirmwareImageLayout layout;
        layout.sectionLength = section;
        layout.dataLength = data;
        return layout;
    }

    // Stored presets in slots 1, 2 and 6, names and a description, put on the hub as a restore
    // would; the hub's presets afterwards.
    std::vector<SimPreset> fillHub()
    {
        ZentrelMemory memory;
        memory.valid = 1;
        memory.presetFormat = 278;
        // All eight slots are filled in, so slot indexes match hub slots; only 1, 2 and 6 hold
        // pipes and texts.
        for (int s = 0; s < 8; ++s) {
            ZentrelMemory::Preset preset;
            if (s == 1 || s == 2 || s == 6) {
                preset.pipes = rowPreset(port_t(s), int8_t(s));
                preset.description = QStringLiteral("Slot %1").arg(s);
                preset.portNames[3] = QStringLiteral("Keys %1").arg(s);
            }
            memory.presets.push_back(preset);
        }
        memory.settings.storedPresetSlot = 2;
        memory.deviceName = QStringLiteral("Stage");
        std::set<uint8_t> failedPresets;
        std::set<uint8_t> failedMicrotunings;
        // The memory is written through a real connection, and the sync object is left
        // disconnected for the flasher to connect itself.
        EXPECT_EQ(connect(1), ZentrelSync::CONNECT_OK);
        EXPECT_EQ(sync->importMemory(failedPresets, failedMicrotunings, memory), 0u);
        sync->disconnectDevice();
        // The hub's presets as they stand now, for comparison after the flash.
        return withHub([](SimHub &h) { return h.state().presets; });
    }

    std::vector<std::string> lines(const QSignalSpy &spy)
    {
        std::vector<std::string> texts;
        // The first argument of each captured signal, as text.
        for (const QList<QVariant> &call : spy)
            texts.push_back(call.at(0).toString().toStdString());
        return texts;
    }

    VirtualClock virtualClock;
    StashMemoryHandler handler;
    ZentrelFlasher flasher;
    ZentrelFinder::Zentrel device;
    std::vector<uint8_t> image;
};

std::vector<int> ints(const QSignalSpy &spy)
{
    std::vector<int> values;
    for (const QList<QVariant> &call : spy)
        values.push_back(call.at(0).toInt());
    return values;
}

TEST(ZentrelFlasher, BackupFileName)
{
    // Zero-padded fields, with dots between the date parts and between the time parts, and a
    // ".ztd" ending.
    EXPECT_EQ(ZentrelFlasher::backupFileName(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("Zentrel Backup 2025.03.05 14.07.09.ztd"));
}

TEST(ZentrelFlasher, AFullUpdateBacksUpFlashesAndRestoresTheHub)
{
    FlasherRig rig;
    const std::vector<SimPreset> before = rig.fillHub();
    QSignalSpy status(&rig.flasher, &ZentrelFlasher::statusTextChanged);
    QSignalSpy maximum(&rig.flasher, &ZentrelFlasher::maximumChanged);
    QSignalSpy progress(&rig.flasher, &ZentrelFlasher::progressChanged);
    QSignalSpy finished(&rig.flasher, &ZentrelFlasher::finished);
    // What the hub holds once its firmware was erased.
    std::vector<SimPreset> erased;
    // Snapshots the hub's presets when the flashing phase is announced, which follows the erase,
    // to show the erase cleared them.
    QObject::connect(&rig.flasher, &ZentrelFlasher::statusTextChanged, [&rig, &erased](const QString &text) {
        if (text == QStringLiteral("Flashing firmware..."))
            erased = rig.withHub([](SimHub &h) { return h.state().presets; });
    });
    rig.flasher.flash();

    ASSERT_EQ(erased.size(), 8u);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](const SimPreset &p) { return p.isEmpty() && p.description.empty(); }));
    EXPECT_EQ(rig.flasher.result(), 0);
    EXPECT_EQ(rig.flasher.statusText(), QStringLiteral("Success!"));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(rig.sync->isConnected());
    EXPECT_EQ(rig.sync->firmwareVersion(), version_info_t(1, 16, 9));

    // The backup file in the user's data folder, named by the time.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QFileInfo backup(rig.flasher.backupPath());
    EXPECT_EQ(backup.absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(backup.exists());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Zentrel Backup \\d{4}\\.\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.ztd$"))
                    .match(backup.fileName())
                    .hasMatch());
    QFile file(rig.flasher.backupPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the stash index of the first export, which is the one the flasher reads back
    // and restores.
    EXPECT_EQ(file.readAll(), QByteArray("ZTD-TEST 0"));
    // Saved twice (file, buffer), read back once, and that image restored.
    EXPECT_EQ(rig.handler.exports, 2);
    EXPECT_EQ(rig.handler.imports, 1);
    ASSERT_EQ(rig.handler.restored.size(), 1u);
    EXPECT_EQ(rig.handler.restored[0].presets.size(), 8u);
    EXPECT_EQ(rig.handler.restored[0].presets[6].description, QStringLiteral("Slot 6"));

    // The erase lost the presets; the restore brought them back.
    const std::vector<SimPreset> after = rig.withHub([](SimHub &h) { return h.state().presets; });
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < before.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(after[s].pipes, before[s].pipes);
        EXPECT_EQ(after[s].heads, before[s].heads);
        EXPECT_EQ(after[s].description, before[s].description);
        EXPECT_EQ(after[s].portNames, before[s].portNames);
    }
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().value(SimKey::StoredPresetSlot); }), 2u);
    EXPECT_EQ(rig.flash().image(), paddedData(5000, 2048));
    EXPECT_EQ(rig.flash().section(), sectionBytes(300));

    // The phase lines, the search counting its seconds while the hub restarts (3 s).
    const std::vector<std::string> expected = {
        "Connecting to Zentrel...",
        "Making a backup of Zentrel's memory contents...",
        "Rebooting to bootloader...",
        "Looking for Zentrel in bootloader mode... 0s / 60s",
        "Looking for Zentrel in bootloader mode... 1s / 60s",
        "Looking for Zentrel in bootloader mode... 2s / 60s",
        "Erasing firmware...",
        "Flashing firmware...",
        "Restarting to newly flashed firmware...",
        "Importing saved memory contents...",
    };
    EXPECT_EQ(rig.lines(status), expected);
    // One maximum for each of four phases, as the flasher announces them; 1000 is the maximum for
    // flashing.
    EXPECT_EQ(ints(maximum), std::vector<int>({100, 1000, 100, 100}));
    // Erasing answered at once, then the flash's four steps fill the bar; then 99, and 100 at
    // the end (the restore's own progress counts as a full bar of 1000, past the maximum of 100).
    const std::vector<int> values = ints(progress);
    const std::vector<int> flashSteps = {250, 500, 750, 1000, 99};
    ASSERT_GE(values.size(), 6u);
    EXPECT_EQ(values.front(), 0);
    // The flash steps and the following 99 must appear as one unbroken run somewhere among the
    // values.
    EXPECT_NE(std::search(values.begin(), values.end(), flashSteps.begin(), flashSteps.end()), values.end());
    EXPECT_EQ(values.back(), 100);
}

TEST(ZentrelFlasher, EraseFillsHalfTheBarAndFlashingTheRest)
{
    FlasherRig rig;
    // The erase stays pending on the hub clock, which stands still, until the handler below moves
    // it.
    rig.withHub([](SimHub &h) { h.setEraseDelay(10000); });
    QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, [&rig](int value) {
        if (rig.flasher.phase() == ZentrelFlasher::PHASE_ERASE && value == 3) {
            // On the third progress report of the erase, the hub clock jumps past the erase delay
            // and the port is notified, so the waiting read sees the erase's answer.
            rig.clock->advance(10000);
            rig.port->notify();
        }
    });
    QSignalSpy progress(&rig.flasher, &ZentrelFlasher::progressChanged);
    rig.flasher.flash();
    ASSERT_EQ(rig.flasher.result(), 0) << rig.flasher.statusText().toStdString();
    // Three erase waits of twenty (a maximum of 40), then 1..4 of 4: 75 + 925 * p / 4.
    const std::vector<int> values = ints(progress);
    // The flash steps work out as 75 + 925 * 1 / 4 = 306, then 537, 768, and 75 + 925 = 1000.
    const std::vector<int> expected = {25, 50, 75, 306, 537, 768, 1000};
    // The run is located by its first value, 25, wherever the earlier progress values end.
    const auto at = std::find(values.begin(), values.end(), 25);
    ASSERT_NE(at, values.end());
    ASSERT_GE(size_t(values.end() - at), expected.size());
    EXPECT_EQ(std::vector<int>(at, at + ptrdiff_t(expected.size())), expected);
}

TEST(ZentrelFlasher, AHubThatTakes61SecondsToRestartIsNotFound)
{
    FlasherRig rig;
    // 61 s is one second past the 60 s search, so the hub is still restarting when the search
    // gives up.
    rig.withHub([](SimHub &h) { h.setRebootDelay(61000); });
    QSignalSpy status(&rig.flasher, &ZentrelFlasher::statusTextChanged);
    rig.flasher.flash();
    EXPECT_EQ(rig.flasher.result(), ZentrelFlasher::RESULT_BOOTLOADER_SEARCH);
    EXPECT_EQ(rig.flasher.statusText(), QStringLiteral("Failed locating the Zentrel in bootloader mode!"));
    const std::vector<std::string> lines = rig.lines(status);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Looking for Zentrel in bootloader mode... 59s / 60s");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("Looking for", 0) == 0; }),
              60);
    // One pause a second, 60 in all, brings the virtual clock to exactly 60000 ms.
    EXPECT_EQ(rig.virtualClock.nowMs(), 60000);
    EXPECT_EQ(rig.flashCount("EraseFirmware"), 0);
}

// An image with a valid header that needs more pages than the hub's flash has (262,420 bytes; 120
// pages of 2,048 bytes): refused once the bootloader tells its layout, before anything is erased,
// and the hub is back in its own firmware with its memory as it was.
TEST(ZentrelFlasher, AnImageThatDoesNotFitChangesNothingOnTheHub)
{
    FlasherRig rig;
    const std::vector<SimPreset> before = rig.fillHub();
    // The data length is the total less 20 and the 300-byte section; the assertion below confirms
    // the image came out at 262,420 bytes.
    const std::vector<uint8_t> image = makeFirmwareImage(FlasherRig::imageSpec(300, 262420 - 20 - 300));
    ASSERT_EQ(image.size(), 262420u);
    rig.flasher.setFirmwareImage(QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
    // Clears the requests made while building the rig, so the counts below cover only this flash.
    rig.clearLog();
    QSignalSpy status(&rig.flasher, &ZentrelFlasher::statusTextChanged);
    rig.flasher.flash();

    EXPECT_EQ(rig.flasher.result(), ZentrelFlasher::RESULT_IMAGE_REFUSED);
    EXPECT_EQ(rig.flasher.statusText(),
              QStringLiteral("This firmware image doesn't fit Zentrel's flash memory. Zentrel was restarted with its "
                             "current firmware; its firmware and memory were not changed."));
    EXPECT_FALSE(rig.flasher.hubErased());
    EXPECT_EQ(rig.flashCount("EraseFirmware"), 0);
    EXPECT_EQ(rig.flashCount("BeginFirmware"), 0);
    EXPECT_EQ(rig.flashCount("Reboot 0"), 1);
    EXPECT_EQ(rig.flashCount("Reboot 2"), 1);
    EXPECT_FALSE(rig.flash().isErased());

    // Connected again, in its firmware, with every preset as it was and its installed version.
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().value(SimKey::Mode); }), 2u);
    EXPECT_EQ(rig.sync->firmwareVersion(), version_info_t(1, 16, 8));
    const std::vector<SimPreset> after = rig.withHub([](SimHub &h) { return h.state().presets; });
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < before.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(after[s].pipes, before[s].pipes);
        EXPECT_EQ(after[s].description, before[s].description);
    }
    // No restore ran, because the memory was never erased.
    EXPECT_EQ(rig.handler.restored.size(), 0u);
    const std::vector<std::string> lines = rig.lines(status);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Restarting Zentrel with its current firmware...");
}

TEST(ZentrelFlasher, ARestoreWithIssuesReportsItsMask)
{
    FlasherRig rig;
    rig.handler.forcedMask = 0x12;
    rig.flasher.flash();
    // The restore mask 0x12 is shifted up by eight bits above the low byte 0x0C, giving 0x120C;
    // the text prints the mask in hex as "12".
    EXPECT_EQ(rig.flasher.result(), 0x120C);
    EXPECT_EQ(rig.flasher.statusText(),
              QStringLiteral("There were issues importing the backed up memory contents, error mask: 12"));
}

TEST(ZentrelFlasher, FailuresEndTheSequenceWithTheirCodeAndText)
{
    struct Case
    {
        const char *name;
        std::function<void(FlasherRig &)> arrange;
        int32_t result;
        const char *text;
        bool erased; // the sequence got as far as erasing
    };
    const Case cases[] = {
        {"an image of another device",
         [](FlasherRig &rig) {
             FirmwareImageLayout layout = FlasherRig::imageSpec(0, 100);
             // A device code the hub does not have, so the image is refused before the hub is
             // contacted.
             layout.deviceCode = 2;
             const std::vector<uint8_t> image = makeFirmwareImage(layout);
             rig.flasher.setFirmwareImage(QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
         },
         -1, "This firmware is for a different device.", false},
        {"a first section longer than the bootloader takes",
         [](FlasherRig &rig) {
             // A first section of 70000 bytes, more than the bootloader takes, so the image is
             // refused as unsupported.
             const std::vector<uint8_t> image = makeFirmwareImage(FlasherRig::imageSpec(70000, 100));
             rig.flasher.setFirmwareImage(QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
         },
         -1, "Invalid or unsupported firmware file.", false},
        {"a port that does not open", [](FlasherRig &rig) { rig.withHub([](SimHub &h) { h.unplug(); }); }, -1,
         "Couldn't open Zentrel's serial port!", false},
        {"a hub that does not connect",
         [](FlasherRig &rig) {
             // GetValue requests fail, so the connection step fails with the code 1 << 8, which is
             // 256.
             rig.withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::GetValue), 5, 1000, 3); });
         },
         1 << 8, "Couldn't connect to Zentrel!", false},
        {"a backup that is not written", [](FlasherRig &rig) { rig.handler.failExport = 1; }, 2, nullptr, false},
        {"a backup that does not convert", [](FlasherRig &rig) { rig.handler.failExport = 2; }, 13,
         "Failed upgrading preset format!", false},
        {"a backup that does not read back", [](FlasherRig &rig) { rig.handler.invalidImport = true; }, 14,
         "Failed upgrading preset format!", false},
        {"a hub that reads incompletely",
         [](FlasherRig &rig) {
             rig.withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::QueryValue), 5, 3); });
         },
         2, nullptr, false},
        {"a bootloader that comes back as firmware",
         [](FlasherRig &rig) {
             rig.withHub([](SimHub &h) {
                 h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
                     // After the restart, mode 1 is told as 2.
                     if (request.size() == 4 && request[0] == 0x03 && request[3] == 13 && answer.size() == 8 && answer[7] == 1)
                         answer[7] = 2;
                 });
             });
         },
         4, "Failed locating the Zentrel in bootloader mode!", false},
        {"an erase the bootloader refuses",
         [](FlasherRig &rig) {
             // A refused erase gives result 7, and hubErased still reports true although the flash
             // itself stays unerased.
             rig.withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::EraseFirmware), 5, 1); });
         },
         7, "Failed erasing the firmware before flashing new version!", false},
        {"a flash the bootloader refuses",
         [](FlasherRig &rig) {
             rig.withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::BeginFirmware), 5, 3); });
         },
         8, "Failed flashing the firmware (stage 1, error 5)", true},
        {"new firmware that does not come back",
         [](FlasherRig &rig) {
             // The long reboot delay is set only once flashing starts, so the first restart into
             // the bootloader still works and only the return to the new firmware times out.
             QObject::connect(&rig.flasher, &ZentrelFlasher::statusTextChanged, [&rig](const QString &text) {
                 if (text.startsWith(QStringLiteral("Flashing")))
                     rig.withHub([](SimHub &h) { h.setRebootDelay(600000); });
             });
         },
         9, "Failed locating the Zentrel in regular mode!", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlasherRig rig;
        c.arrange(rig);
        QSignalSpy status(&rig.flasher, &ZentrelFlasher::statusTextChanged);
        QSignalSpy finished(&rig.flasher, &ZentrelFlasher::finished);
        // Captures the flasher's error output during the flash and discards it.
        CaptureStderr();
        rig.flasher.flash();
        GetCapturedStderr();
        EXPECT_EQ(rig.flasher.result(), c.result);
        if (c.text) {
            EXPECT_EQ(rig.flasher.statusText().toStdString(), c.text);
        }
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(rig.flash().isErased(), c.erased);
        // The hub counts as erased if its flash was erased or if the erase itself failed.
        EXPECT_EQ(rig.flasher.hubErased(), c.erased || c.result == ZentrelFlasher::RESULT_ERASE);
        if (c.result == -1) {
            EXPECT_EQ(rig.flashCount("Reboot"), 0) << "an image refused at once leaves the hub alone";
        }
        for (const std::string &line : rig.lines(status))
            EXPECT_EQ(line.find("Failed"), std::string::npos) << "failures are not phase lines";
    }
}

TEST(ZentrelFlasher, AFailedBackupExportRemovesTheFileAndAnUnwritableFolderIsReported)
{
    {
        FlasherRig rig;
        rig.handler.failExport = 1;
        rig.flasher.flash();
        EXPECT_EQ(rig.flasher.result(), ZentrelFlasher::RESULT_BACKUP_EXPORT);
        EXPECT_EQ(rig.flasher.statusText(),
                  QStringLiteral("Failed exporting backup to %1!").arg(QDir::toNativeSeparators(rig.flasher.backupPath())));
        // A failed export does not leave a partial backup file behind.
        EXPECT_FALSE(QFileInfo::exists(rig.flasher.backupPath()));
    }
    // The data folder's place taken by a file: nothing can be created there.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // With a plain file in the data folder's place, the backup folder cannot be created.
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    FlasherRig rig;
    rig.flasher.flash();
    // Deletes the blocking file right after the flash, so the data folder can be created again by
    // later rigs.
    QFile::remove(folder);
    EXPECT_EQ(rig.flasher.result(), ZentrelFlasher::RESULT_BACKUP_FILE);
    EXPECT_EQ(rig.flasher.statusText(), QStringLiteral("File %1 couldn't be opened for writing!")
                                            .arg(QDir::toNativeSeparators(rig.flasher.backupPath())));
    // The file cannot be opened, so no export is ever attempted.
    EXPECT_EQ(rig.handler.exports, 0);
}

} // namespace

} // namespace file_zentrelflasher_test
