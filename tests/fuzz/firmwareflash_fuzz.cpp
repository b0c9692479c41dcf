// The hub mirror erasing and flashing a bootloader whose answers come from the fuzz input: the
// flash layout it reports (page size, page count, chunk size, bootloader version), and for every
// request an acknowledgement, a Status, a malformed packet or silence. The image's section and
// data lengths come from the input too. A run must not crash, read outside the image or its
// staging buffers, allocate by what the hub says, or leave the mirror upgrading.

#include "device/devicetimeouts.h"
#include "device/firmwareimage.h"
#include "device/icommapi.h"
#include "device/zentrelsync.h"
#include "hubfuzzharness.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A bootloader on one port; the GUI thread writes requests, the mirror's reader thread reads.
class FuzzBootloaderApi : public FuzzAnswerPort
{
public:
    explicit FuzzBootloaderApi(FuzzInput &input) : m_input(input) {}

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

    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length) override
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
    makeFuzzApplication("fuzz_firmwareflash");
    setDeviceTimeouts(deliveringHubTimeouts());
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
    api.deliverTo(&sync.transport());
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
