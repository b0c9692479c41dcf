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

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    makeFuzzApplication("fuzz_zentrelsync");
    setDeviceTimeouts(deliveringHubTimeouts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    FuzzHubApi api(input);
    ZentrelSync sync;
    api.deliverTo(&sync.transport());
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
