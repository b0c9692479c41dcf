// The serial port layer's resync path under line noise: bytes of any kind arrive from the hub
// (stray bytes, frames cut short, lengths that promise more than comes), read in between with
// buffers of any size, and the port is resynchronised at any point. A resync must bring the
// receiver back to a frame start: a whole frame that the hub sends after it is read back exactly,
// whatever came before; it sends its 1024 zero bytes to the hub. No read returns more than its
// buffer holds or a packet whose frame failed its check.
//
// Input: steps of one control byte. Control % 4: 0 noise (the next (control >> 2) + 1 bytes
// arrive), 1 a read with a buffer size chosen by control >> 2, 2 a frame cut short (a packet of
// the next byte's length % 64 from the input, framed, its first next-byte % (length + 4) bytes
// arrive), 3 a resync followed by a whole frame of a packet from the input, which the next reads
// must return.

#include "device/serialapi.h"
#include "device/serialframe.h"
#include "tests/support/fakeserialbackend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> out;
        while (count-- > 0)
            out.push_back(byte());
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr uint32_t BUFFER_SIZES[] = {0, 1, 2, 8, 64, 255, 1023, 1024};

std::vector<uint8_t> framed(const std::vector<uint8_t> &packet)
{
    std::vector<uint8_t> frame;
    appendSerialFrame(frame, packet.data(), uint32_t(packet.size()));
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto *backend = new FakeSerialBackend;
    backend->ports = {FakeSerialBackend::usbPort("/dev/ttyACM0", "ZT-0000001")};
    const auto device = backend->device("/dev/ttyACM0");
    SerialAPI api{std::unique_ptr<ISerialBackend>(backend)};
    if (!api.open(1))
        std::abort();
    std::vector<uint8_t> buffer(1024);

    Input input(data, size);
    for (int step = 0; step < 256 && !input.empty(); ++step) {
        const uint8_t control = input.byte();
        switch (control % 4) {
        case 0:
            device->feed(input.bytes(size_t(control >> 2) + 1));
            break;
        case 1: {
            const uint32_t bufferSize = BUFFER_SIZES[(control >> 2) % std::size(BUFFER_SIZES)];
            const int32_t n = api.read(1, buffer.data(), bufferSize);
            if (n < -1 || (n > 0 && uint32_t(n) > bufferSize))
                std::abort();
            if (n > 0) {
                const std::vector<uint8_t> frame = framed(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
                if (fletcher16(frame.data() + 2, frame.size() - 2) != 0)
                    std::abort();
            }
            break;
        }
        case 2: {
            const std::vector<uint8_t> frame = framed(input.bytes(input.byte() % 64 + 1));
            const size_t kept = input.byte() % frame.size();
            device->feed(std::vector<uint8_t>(frame.begin(), frame.begin() + ptrdiff_t(kept)));
            break;
        }
        default: {
            {
                std::lock_guard<std::mutex> lock(device->mutex);
                device->output.clear();
            }
            if (!api.resync(1))
                std::abort();
            {
                std::lock_guard<std::mutex> lock(device->mutex);
                if (device->output != std::vector<uint8_t>(SerialAPI::RESYNC_ZERO_BYTES, 0))
                    std::abort();
            }
            // The hub's next frame is read whole, and nothing else before it.
            const std::vector<uint8_t> packet = input.bytes(input.byte() % 64 + 2);
            device->feed(framed(packet));
            int32_t n = 0;
            for (int reads = 0; reads < 4 && n == 0; ++reads)
                n = api.read(1, buffer.data(), uint32_t(buffer.size()));
            if (n != int32_t(packet.size()) || !std::equal(packet.begin(), packet.end(), buffer.begin()))
                std::abort();
            break;
        }
        }
    }
    return 0;
}
