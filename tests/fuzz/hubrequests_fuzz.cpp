// The hub mirror's remaining requests against a hub whose answers come from the fuzz input (the
// answers of zentrelsync_fuzz's hub): the settings writes, the device information, storing,
// loading and committing, MIDI learn and the probe slots, in the order and with the values the
// input chooses, after a connect. A call that reports success must have had its answer: a hub
// that answered anything but the response the request asks for (an Acknowledge for a write) has
// not done it, so a run whose hub never acknowledges may see no write succeed. A run must not
// crash, read outside buffers or leak, and the mirror ends disconnected when it is told to.
//
// Input: byte 0 (bit 0) the firmware-check flag of the connect, then the hub's answers and the
// calls interleaved: before each call one byte chooses it and the next bytes give its values; the
// hub's answers to its requests take the bytes after them.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"
#include "hubfuzzharness.h"

#include <QString>

#include <cstdlib>
#include <vector>

namespace {

// The hub's answers, watching whether any request was acknowledged since the last look.
class AckWatchingApi : public FuzzHubApi
{
public:
    explicit AckWatchingApi(FuzzInput &input) : FuzzHubApi(input) {}
    int acknowledgements = 0;

private:
    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length) override
    {
        std::vector<uint8_t> answer = FuzzHubApi::makeAnswer(packet, length);
        if (answer.size() == 2 && answer[0] == 0x82 && answer[1] == packet[1])
            ++acknowledgements;
        return answer;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    makeFuzzApplication("fuzz_hubrequests");
    setDeviceTimeouts(deliveringHubTimeouts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    AckWatchingApi api(input);
    ZentrelSync sync;
    api.deliverTo(&sync.transport());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef port(&api, 1);
    if (sync.connectDevice(hardware, firmware, mode, input.byte() & 1, port, port) == ZentrelSync::CONNECT_OK) {
        for (int call = 0; call < 24 && sync.isConnected() && !input.empty(); ++call) {
            const uint8_t choice = input.byte();
            const int before = api.acknowledgements;
            bool wrote = false;
            switch (choice % 12) {
            case 0: {
                const uint32_t action = input.byte() % 5;
                wrote = action != sync.buttonHoldAction() && sync.setButtonHoldAction(action);
                break;
            }
            case 1: {
                const uint8_t ports = input.byte();
                wrote = ports != sync.buttonOutputPorts() && sync.setButtonOutputPorts(ports);
                break;
            }
            case 2: {
                const uint8_t in = input.byte();
                wrote = in != sync.programChangeInput() && sync.setProgramChangeInput(in);
                break;
            }
            case 3:
                sync.setInitialPresetMode(input.byte());
                break;
            case 4: {
                std::vector<uint8_t> message;
                input.bytes(message, input.byte() % 220);
                sync.setButtonCustomMessage(message);
                break;
            }
            case 5:
                wrote = sync.storePreset(input.byte(), input.byte() & 1);
                break;
            case 6:
                wrote = sync.loadPreset(input.byte());
                break;
            case 7:
                wrote = sync.commitSettings();
                break;
            case 8: {
                QString names[DeviceRecord::PORT_NAME_COUNT];
                for (QString &name : names)
                    name = QString(int(input.byte() % 40), QChar(0x41 + input.byte() % 26));
                const QString description = QString::fromUtf8(QByteArray(input.byte() * 5, 'd'));
                sync.writeDeviceInfo(description, QStringLiteral("Stage"), input.word(4), names);
                break;
            }
            case 9: {
                uint32_t message = 0;
                if (sync.waitForLearnMessage(message) && message == 0)
                    std::abort(); // a learnt message is never the empty one
                break;
            }
            case 10:
                sync.setProbeSlotMode(input.byte() % 6, input.byte() % 4);
                break;
            default: {
                pipe_t pipe{};
                std::vector<uint8_t> bytes;
                input.bytes(bytes, sizeof pipe.bytes);
                std::copy(bytes.begin(), bytes.end(), pipe.bytes);
                sync.setProbeSlotPipe(input.byte() % 6, pipe);
                break;
            }
            }
            // A write, store, load or commit that reports success was acknowledged by the hub.
            if (wrote && api.acknowledgements == before)
                std::abort();
        }
    }
    sync.disconnectDevice();
    if (sync.status() != ZentrelSync::STATUS_DISCONNECTED || sync.isConnected())
        std::abort();
    return 0;
}
