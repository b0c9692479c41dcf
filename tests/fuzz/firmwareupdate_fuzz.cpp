// The whole firmware update sequence (ZentrelFlasher::flash) against a simulated hub whose
// answers the fuzz input may damage: the connect, the backup of the hub's memory, the restart
// into the bootloader and the search for it, erase, flash, the restart into the new firmware and
// the restore. Before each answer leaves the hub one input byte chooses: pass it, refuse with a
// Status of the next byte's code, drop it, or send input bytes under the request's id; the image
// and the flash layout come from the input too. Whatever happens, flash() ends with finished()
// once, with a result code of its list and a final text, and leaves the mirror not upgrading.
//
// Input: bytes 0-1 the image's section length, bytes 2-3 its data length, byte 4 the flash
// layout (page size and chunk size), then one choice per answer (at the end every answer passes).

#include "device/devicetimeouts.h"
#include "device/zentrelfinder.h"
#include "device/zentrelflasher.h"
#include "device/zentrelmemory.h"
#include "device/zentrelsync.h"
#include "simhubfuzzlink.h"
#include "tests/device/firmwarefixture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "firmwareupdate: %s\n", what);
        std::abort();
    }
}

// The input, read by the hub's answer rewriter (on whichever thread writes a request).
class Choices
{
public:
    Choices(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_at < m_size ? m_data[m_at++] : 0;
    }

private:
    std::mutex m_mutex;
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Time stands still but for the flasher's pauses, which move the hub's clock along.
class VirtualClock : public IFlasherClock
{
public:
    explicit VirtualClock(SimHub &hub) : m_hub(hub) {}
    int64_t nowMs() override { return m_now; }
    void pause(int ms) override
    {
        m_now += ms;
        m_hub.manualClock()->advance(uint64_t(ms));
        m_hub.poll();
    }

private:
    int64_t m_now = 0;
    SimHub &m_hub;
};

// Keeps the saved memory images in memory; the "file" holds the image's index.
class MemoryStash : public IZentrelMemoryHandler
{
public:
    bool exportMemory(QIODevice *device, const ZentrelMemory &image) override
    {
        m_images.push_back(image);
        const QByteArray text = QByteArray::number(qulonglong(m_images.size() - 1));
        return device->write(text) == text.size();
    }
    ZentrelMemory importMemory(QIODevice *device) override
    {
        bool ok = false;
        const qulonglong index = device->readAll().toULongLong(&ok);
        return ok && index < m_images.size() ? m_images[index] : ZentrelMemory();
    }
    int restoreMemory(const ZentrelMemory &image, ZentrelSync *sync) override
    {
        std::set<uint8_t> failedPresets;
        std::set<uint8_t> failedMicrotunings;
        return int(sync->importMemory(failedPresets, failedMicrotunings, image));
    }

private:
    std::vector<ZentrelMemory> m_images;
};

QTemporaryDir *g_home = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The flasher writes its backup file into the user's data folder: a private one here.
    g_home = new QTemporaryDir;
    check(g_home->isValid(), "no temporary folder");
    qputenv("XDG_DATA_HOME", g_home->path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "fuzz_firmwareupdate";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    DeviceTimeouts timeouts = deliveringHubTimeouts();
    timeouts.requestRetries = 2; // as the program has them: the flasher's restarts rely on them
    timeouts.probeAnswerMs = 0;
    timeouts.probeReplyMs = 1;
    timeouts.probePollMs = 1;
    setDeviceTimeouts(timeouts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    FirmwareImageLayout layout;
    layout.sectionLength = (uint32_t(data[0]) << 8 | data[1]) % 2048 + 1;
    // Up to 4 KB of data: past two pages of the largest page size, with a request per chunk.
    layout.dataLength = (uint32_t(data[2]) << 8 | data[3]) % 4096;
    const std::vector<uint8_t> image = makeFirmwareImage(layout);

    SimHubConfig config;
    config.presetCount = 2;
    config.microtuningCount = 1;
    config.pageSize = 256u << (data[4] & 3);
    config.chunkSize = 16u << ((data[4] >> 2) & 3);
    config.pageCount = 64;
    config.flashedFirmwareVersion = simVersionWord(1, 16, 9);
    FuzzSimHubLink link(config);
    SimHub &hub = link.port.hub;
    hub.setRebootDelay(100);
    Choices choices(data + 5, size - 5);
    hub.setAnswerRewriter([&choices](const SimBytes &request, SimBytes &answer) {
        const uint8_t choice = choices.byte();
        if (choice < 224 || request.size() < 2)
            return;
        if (choice < 236)
            answer = {0x80, request[1], choices.byte(), 0};
        else if (choice < 246)
            answer.clear();
        else {
            answer = {uint8_t(0x80 | (choices.byte() & 0x3F)), request[1]};
            for (int n = choices.byte() % 24; n > 0; --n)
                answer.push_back(choices.byte());
        }
    });
    ZentrelSync sync;
    link.port.deliverTo(&sync.transport());
    MemoryStash stash;
    VirtualClock virtualClock(hub);
    {
        ZentrelFlasher flasher(&sync, &link.port, &stash);
        flasher.setClock(&virtualClock);
        ZentrelFinder finder(&link.port);
        finder.findHubs(true);
        ZentrelFinder::Zentrel device;
        if (!finder.hubs().empty())
            device = finder.hubs().front();
        flasher.setDevice(&device);
        flasher.setFirmwareImage(QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
        int finished = 0;
        QObject::connect(&flasher, &ZentrelFlasher::finished, [&finished] { ++finished; });
        flasher.flash();
        check(finished == 1, "flash() did not end with finished() once");
        const int32_t result = flasher.result();
        check(result == ZentrelFlasher::RESULT_NOT_STARTED || (result >= 0 && (result & 0xFF) <= 14),
              "a result code that is not in the list");
        check(!flasher.statusText().isEmpty(), "no final text");
        check(!sync.isUpgradingFirmware(), "the mirror is left upgrading");
        if (!flasher.backupPath().isEmpty())
            QFile::remove(flasher.backupPath());
    }
    sync.disconnectDevice();
    return 0;
}
