// The hub mirror erasing and flashing a bootloader whose answers come from the fuzz input: the
// flash layout it reports (page size, page count, chunk size, bootloader version), and for every
// request an acknowledgement, a Status, a malformed packet or silence. The image's section and
// data lengths come from the input too. A run must not crash, read outside the image or its
// staging buffers, allocate by what the hub says, or leave the mirror upgrading.

#include "device/devicetimeouts.h"
#include "device/firmwareimage.h"
#include "device/icommapi.h"
#include "device/zentrelsync.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t word(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | byte();
        return value;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A bootloader on one port; the GUI thread writes requests, the mirror's reader thread reads.
class FuzzBootloaderApi : public ICommAPI
{
public:
    explicit FuzzBootloaderApi(FuzzInput &input) : m_input(input) {}

    IListener *listener() const override { return nullptr; }
    void setListener(IListener *) override {}
    void refreshPorts() override {}
    std::vector<CommPortRef> portIds() override { return {CommPortRef(this, 1)}; }
    bool open(int32_t id) override { return id == 1 && (m_open = true); }
    void close(int32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_answers.clear();
        m_cond.notify_all();
    }
    int32_t kind(int32_t) const override { return 3; }
    bool isOpen(int32_t id) const override { return id == 1 && m_open; }
    bool hasHandle(int32_t id) const override { return id == 1; }
    const char *portName(int32_t) const override { return "fuzz"; }
    const char *lastError(int32_t) const override { return ""; }
    bool resync(int32_t) override { return true; }

    int32_t write(int32_t, const uint8_t *packet, uint32_t length) override
    {
        if (length < 2)
            return -1;
        std::vector<uint8_t> answer = makeAnswer(packet, length);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!answer.empty())
            m_answers.push_back(std::move(answer));
        m_cond.notify_all();
        return int32_t(length);
    }
    int32_t read(int32_t, uint8_t *buffer, uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_answers.empty())
            return 0;
        std::vector<uint8_t> answer = std::move(m_answers.front());
        m_answers.pop_front();
        const uint32_t n = std::min<uint32_t>(size, uint32_t(answer.size()));
        std::memcpy(buffer, answer.data(), n);
        return int32_t(n);
    }
    bool wait(int32_t, int32_t ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_answers.empty() || !m_open; });
        return true;
    }

private:
    uint32_t layoutValue(uint16_t key)
    {
        // Mostly small, sometimes any word.
        if (m_input.byte() < 24)
            return m_input.word(4);
        switch (key) {
        case 1:
            return m_input.byte() & 1 ? 0x00010000 : 0x00010100 | m_input.byte();
        case 14:
            return m_input.word(2);
        case 15:
            return m_input.byte();
        case 41:
            return m_input.word(2) % 1100;
        default:
            return m_input.word(1);
        }
    }

    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length)
    {
        const uint8_t opcode = packet[0] & 0x7F;
        const uint8_t id = packet[1];
        if (m_input.empty())
            return {0x80, id, 2, 0};
        const uint8_t choice = m_input.byte();
        if (choice >= 250)
            return {};
        if (choice >= 236)
            return {0x80, id, m_input.byte(), 0};
        if (choice >= 228) {
            std::vector<uint8_t> answer = {uint8_t(0x80 | (m_input.byte() & 0x1F)), id};
            for (uint8_t n = m_input.byte() % 24; n > 0; --n)
                answer.push_back(m_input.byte());
            return answer;
        }
        const uint16_t key = length >= 4 ? uint16_t(packet[2] << 8 | packet[3]) : 0;
        switch (opcode) {
        case 1: // Handshake
            return {0x81, id, id};
        case 3: { // GetValue: a bootloader's identity, its layout from the input
            uint32_t value = 0;
            switch (key) {
            case 0:
                value = 0x00010000;
                break;
            case 3:
            case 13:
                value = 1;
                break;
            default:
                value = layoutValue(key);
                break;
            }
            return {0x83, id, uint8_t(key >> 8), uint8_t(key), uint8_t(value >> 24), uint8_t(value >> 16),
                    uint8_t(value >> 8), uint8_t(value)};
        }
        case 11: { // GetData: the serial number
            std::vector<uint8_t> answer = {0x8B, id, uint8_t(key >> 8), uint8_t(key), 10};
            for (const char c : {'Z', 'T', '-', '0', '0', '0', '0', '0', '0', '1'})
                answer.push_back(uint8_t(c));
            return answer;
        }
        default: // writes, firmware steps
            return {0x82, id};
        }
    }

    FuzzInput &m_input;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::vector<uint8_t>> m_answers;
    bool m_open = false;
};

std::vector<uint8_t> makeImage(FuzzInput &input)
{
    const uint32_t section = input.byte() % 200;
    const uint32_t data = 1 + input.word(2) % 2500;
    std::vector<uint8_t> image;
    const uint32_t words[5] = {FIRMWARE_IMAGE_MAGIC, 2, 1, section, 0};
    for (const uint32_t word : words) {
        for (int i = 0; i < 4; ++i)
            image.push_back(uint8_t(word >> (8 * i)));
    }
    for (uint32_t i = 0; i < section + data; ++i)
        image.push_back(uint8_t(i * 31));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_firmwareflash";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    DeviceTimeouts timeouts;
    timeouts.requestMs = 20;
    timeouts.slowRequestMs = 20;
    timeouts.pingMs = 10;
    timeouts.requestRetries = 0;
    timeouts.readerWaitMs = 5;
    timeouts.eraseWaitMs = 1;
    timeouts.eventSliceMs = 5;
    setDeviceTimeouts(timeouts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const std::vector<uint8_t> bytes = makeImage(input);
    // Exactly the image's size, so that a read past it is caught.
    uint8_t *image = static_cast<uint8_t *>(std::malloc(bytes.size()));
    std::memcpy(image, bytes.data(), bytes.size());

    FuzzBootloaderApi api(input);
    ZentrelSync sync;
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef port(&api, 1);
    if (sync.connectDevice(hardware, firmware, mode, 1, port, port) == ZentrelSync::CONNECT_OK) {
        sync.eraseFirmware();
        if (sync.status() == ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
            const bool flashed = sync.flashFirmware(image, uint32_t(bytes.size()));
            if (sync.isUpgradingFirmware() || (flashed && sync.status() != ZentrelSync::STATUS_DISCONNECTED))
                std::abort();
        }
    }
    sync.disconnectDevice();
    std::free(image);
    return 0;
}
