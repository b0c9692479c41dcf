// The hub mirror reading a hub whose answers come from the fuzz input: the connect sequence,
// monitor passes, microtuning reads and the records built from what the hub said (device record,
// settings record, memory image). Each request the mirror sends is answered by the next choice
// of the input: a well-formed answer with input bytes in its fields, a packet of raw input bytes
// under the request's id, a Status, or silence. When the input runs out the hub answers Status,
// so every run ends after a few requests. A run must not crash, read outside buffers or leak.

#include "device/devicetimeouts.h"
#include "device/icommapi.h"
#include "device/zentrelmemory.h"
#include "device/zentrelsync.h"
#include "hubfuzzharness.h"

#include <cstring>
#include <vector>

namespace {

// One port whose answers are made from the fuzz input as requests are written. The mirror's
// reader thread waits and reads; the GUI thread writes.
class FuzzHubApi : public FuzzAnswerPort
{
public:
    explicit FuzzHubApi(FuzzInput &input) : m_input(input) {}

private:
    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length) override
    {
        const uint8_t opcode = packet[0] & 0x7F;
        const uint8_t id = packet[1];
        std::vector<uint8_t> answer;
        if (m_input.empty())
            return {0x80, id, 2, 0}; // the hub gives up: Status 2
        const uint8_t choice = m_input.byte();
        if (choice >= 248)
            return {}; // silence
        if (choice >= 232)
            return {0x80, id, m_input.byte(), 0};
        if (choice >= 200) {
            answer = {uint8_t(0x80 | (m_input.byte() & 0x1F)), id};
            m_input.bytes(answer, m_input.byte() % 48);
            return answer;
        }
        const auto field = [&](uint32_t from, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                answer.push_back(from + i < length ? packet[from + i] : 0);
        };
        answer = {uint8_t(0x80 | opcode), id};
        switch (opcode) {
        case 1: // Handshake: the last id
            answer.push_back(id);
            break;
        case 3:  // GetValue
        case 29: // QueryValue answers as GetValue
            answer[0] = 0x83;
            if (choice < 16)
                m_input.bytes(answer, 2); // another key
            else
                field(2, 2);
            m_input.bytes(answer, 4);
            break;
        case 5: // GetPipe
            field(2, 1);
            m_input.bytes(answer, 12);
            break;
        case 7: // GetPipelineHead
            field(2, 1);
            answer.push_back(m_input.byte());
            break;
        case 11: { // GetData
            field(2, 2);
            const uint8_t count = uint8_t(m_input.byte() % 215);
            answer.push_back(count);
            m_input.bytes(answer, count);
            break;
        }
        case 19: // GetMapping
            field(2, 2);
            m_input.bytes(answer, 8);
            break;
        case 21: // GetKeyHead
            field(2, 1);
            m_input.bytes(answer, 2);
            break;
        case 25: // GetTuningEntry
            field(2, 2);
            m_input.bytes(answer, 16);
            break;
        case 26: { // GetIndexedData
            field(2, 4);
            const uint8_t count = uint8_t(m_input.byte() % 213);
            answer.push_back(count);
            m_input.bytes(answer, count);
            break;
        }
        default: // writes and commands are acknowledged
            answer[0] = 0x82;
            break;
        }
        return answer;
    }

    FuzzInput &m_input;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    makeFuzzApplication("fuzz_zentrelsync");
    setDeviceTimeouts(shortHubTimeouts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    FuzzHubApi api(input);
    ZentrelSync sync;
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef port(&api, 1);
    if (sync.connectDevice(hardware, firmware, mode, input.byte() & 1, port, port) == ZentrelSync::CONNECT_OK) {
        for (int pass = 0; pass < 3 && sync.isConnected(); ++pass) {
            uint32_t mask = 0;
            QMetaObject::invokeMethod(&sync, "monitor", Qt::DirectConnection, Q_RETURN_ARG(uint32_t, mask));
        }
        std::vector<float> values;
        sync.readMicrotuningValues(values, 0);
        sync.readMicrotuningName(1);
        sync.liveValue(3, 40);
    }
    // The records built from whatever the hub said.
    ZentrelMemory image;
    image.valid = 1;
    image.settings = sync.deviceSettings();
    image.deviceName = sync.deviceName();
    sync.defaultPortNames(image.defaultPortNames);
    for (uint8_t i = 0; i < sync.microtuningCount(); ++i) {
        if (const Microtuning *entry = sync.microtuning(i))
            image.microtunings.push_back({entry->values, entry->description});
    }
    const ZentrelMemory copy = image;
    if (!(copy.settings == image.settings))
        abort();
    sync.disconnectDevice();
    return 0;
}
