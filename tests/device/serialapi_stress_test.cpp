// The reader thread against close, reopen and rescans of its port, on a real pseudo-terminal. Run
// under the sanitizers: a port's event set, handle or receive buffer freed under a running wait or
// read shows up here.

#include "device/commtransport.h"
#include "device/devicetimeouts.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_serialapi_stress_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A packet whose bytes follow from its first one, so that a torn packet can be told apart.
Bytes patterned(uint8_t seed, size_t length)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i * 3);
    return bytes;
}

bool isPatterned(const Bytes &bytes) { return !bytes.empty() && bytes == patterned(bytes[0], bytes.size()); }

// Plays a hub that talks all the time: sends patterned frames and swallows whatever arrives,
// waiting only on the pty itself.
class ChattyHub
{
public:
    explicit ChattyHub(int master) : m_master(master), m_thread([this] { run(); }) {}
    ~ChattyHub()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        std::mt19937 random(7);
        Bytes pending;
        while (!m_stop) {
            if (pending.empty()) {
                const Bytes packet = patterned(uint8_t(random()), 1 + random() % 300);
                appendSerialFrame(pending, packet.data(), uint32_t(packet.size()));
            }
            pollfd fd = {m_master, POLLIN | POLLOUT, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            if (fd.revents & POLLIN) {
                uint8_t sink[4096];
                [[maybe_unused]] const ssize_t n = ::read(m_master, sink, sizeof sink);
            }
            if (fd.revents & POLLOUT) {
                const ssize_t n = ::write(m_master, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(pending.begin(), pending.begin() + n);
            }
        }
    }

    int m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

DeviceTimeouts stressTimeouts()
{
    DeviceTimeouts t;
    t.serialIoMs = 500;
    t.readerWaitMs = 5;
    t.readerRetryMs = 1;
    return t;
}

TEST(SerialApiStress, ReaderAgainstCloseAndRescan)
{
    ScopedDeviceTimeouts timeouts(stressTimeouts());
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.listAs("ZT-0000001");
    auto api = std::make_unique<SerialAPI>(std::make_unique<PosixTtyBackend>(pty.listFile()));
    ASSERT_TRUE(api->open(1));
    auto transport = std::make_unique<CommTransport>(api.get(), 1, api.get(), 1);
    int good = 0;
    {
        ChattyHub hub(pty.master());
        std::mt19937 random(11);
        const Bytes ping = {0x01, 0x01};
        Bytes buffer(1024);
        for (int step = 0; step < 600; ++step) {
            switch (random() % 9) {
            case 0:
                api->close(1);
                break;
            case 1:
            case 2:
                api->open(1);
                break;
            case 3:
                pty.writeList("");
                api->refreshPorts();
                break;
            case 4:
                pty.listAs("ZT-0000001");
                api->refreshPorts();
                break;
            case 5:
                pty.listAs("FW_ZT-0000001");
                api->refreshPorts();
                break;
            case 6:
                transport->send(ping.data(), uint8_t(ping.size()));
                break;
            case 7:
                transport->attachReader(api.get(), 1);
                break;
            default:
                break;
            }
            for (;;) {
                const uint32_t n = transport->receive(buffer.data(), uint32_t(buffer.size()), 0);
                if (n == 0)
                    break;
                good += isPatterned(Bytes(buffer.begin(), buffer.begin() + n)) ? 1 : 0;
            }
        }
        // Let the hub be heard once more on a port that stays open.
        pty.listAs("ZT-0000001");
        api->refreshPorts();
        ASSERT_TRUE(api->open(1));
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (good == 0 && Clock::now() < deadline) {
            const uint32_t n = transport->receive(buffer.data(), uint32_t(buffer.size()), 100);
            if (n > 0)
                good += isPatterned(Bytes(buffer.begin(), buffer.begin() + n)) ? 1 : 0;
        }
        transport->stopReader();
    }
    EXPECT_GT(good, 0);
    transport.reset();
    api.reset();
}

// A rescan that unplugs the port, and a close, end the reader's wait instead of sitting it out.
TEST(SerialApiStress, UnplugAndCloseWakeTheReadersWait)
{
    DeviceTimeouts t = stressTimeouts();
    t.readerWaitMs = 60000;
    ScopedDeviceTimeouts timeouts(t);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.listAs("ZT-0000001");
    SerialAPI api(std::make_unique<PosixTtyBackend>(pty.listFile()));
    ASSERT_TRUE(api.open(1));
    ASSERT_EQ(pty.receive(SerialAPI::RESYNC_ZERO_BYTES).size(), SerialAPI::RESYNC_ZERO_BYTES);
    CommTransport transport(&api, 1, &api, 1);

    // The reader is in its long wait once it has delivered a packet and found nothing more.
    pty.sendFrame({0x81, 0x01});
    uint8_t buffer[16];
    ASSERT_EQ(transport.receive(buffer, sizeof buffer, 5000), 2u);

    auto begin = Clock::now();
    api.close(1);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(30));

    ASSERT_TRUE(api.open(1));
    ASSERT_EQ(pty.receive(SerialAPI::RESYNC_ZERO_BYTES).size(), SerialAPI::RESYNC_ZERO_BYTES);
    pty.sendFrame({0x81, 0x02});
    ASSERT_EQ(transport.receive(buffer, sizeof buffer, 5000), 2u);

    pty.writeList("");
    begin = Clock::now();
    api.refreshPorts();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(30));
    EXPECT_FALSE(api.hasHandle(1));
    transport.stopReader();
}

} // namespace

} // namespace file_serialapi_stress_test
