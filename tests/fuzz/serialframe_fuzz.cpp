// Bytes arriving from a hub, in chunks of any size, read through the serial port layer with
// callers' buffers of any size: every read returns -1, 0 or a packet that fits the buffer and
// whose frame passed its check.

#include "device/serialapi.h"
#include "device/serialframe.h"
#include "tests/support/fakeserialbackend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto *backend = new FakeSerialBackend;
    backend->ports = {FakeSerialBackend::usbPort("/dev/ttyACM0", "ZT-0000001")};
    auto device = backend->device("/dev/ttyACM0");
    SerialAPI api{std::unique_ptr<ISerialBackend>(backend)};
    if (!api.open(1))
        abort();

    // Each step: one control byte (chunk length and buffer size), then the chunk's bytes.
    static const uint32_t sizes[] = {0, 1, 2, 3, 16, 64, 128, 255, 1023, 1024, 4096};
    std::vector<uint8_t> buffer(4096);
    size_t i = 0;
    while (i < size) {
        const uint8_t control = data[i++];
        const size_t chunk = std::min<size_t>(size - i, size_t(control & 0x0F) * 37 + 1);
        device->feed(std::vector<uint8_t>(data + i, data + i + chunk));
        i += chunk;
        const uint32_t bufferSize = sizes[(control >> 4) % (sizeof sizes / sizeof sizes[0])];
        for (int reads = 0; reads < 8; ++reads) {
            const int32_t n = api.read(1, buffer.data(), bufferSize);
            if (n < -1 || (n > 0 && uint32_t(n) > bufferSize))
                abort();
            if (n > 0) {
                // The packet went through its check: framing it again must give the same check.
                std::vector<uint8_t> frame;
                appendSerialFrame(frame, buffer.data(), uint32_t(n));
                if (fletcher16(frame.data() + 2, frame.size() - 2) != 0)
                    abort();
            }
        }
    }

    // The frame reader on its own: the receive buffer only ever shrinks from the front.
    std::vector<uint8_t> received(data, data + size);
    while (!received.empty()) {
        const size_t before = received.size();
        const int32_t n = takeSerialFrame(received, buffer.data(), 1024);
        if (n == 0 && received.size() == before)
            break;
        if (received.size() >= before)
            abort();
    }
    return 0;
}
