// The transports over a real pseudo-terminal: the reader thread, the ring and the writer.

#include "device/commtransport.h"
#include "device/devicetimeouts.h"
#include "device/outtransport.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_commtransport_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Short reader waits keep the reader's start, stop and retry cycles brief, so the tests that wait
// on the reader finish quickly.
DeviceTimeouts shortTimeouts()
{
    DeviceTimeouts t;
    t.serialIoMs = 2000;
    t.readerWaitMs = 20;
    t.readerRetryMs = 10;
    return t;
}

// Each byte depends on the seed and its index, wrapping at 256. Seed 1 gives 31, 32, 33 and so on,
// so packets of different seeds differ and a reordered or shifted byte shows.
Bytes packet(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed * 31 + i);
    return bytes;
}

// Opens port 1 of a SerialAPI over the pseudo-terminal and builds a CommTransport that reads and
// writes through that same port.
class CommTransportPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        pty.listAs("ZT-0000001");
        api = std::make_unique<SerialAPI>(std::make_unique<PosixTtyBackend>(pty.listFile()));
        ASSERT_TRUE(api->open(1)) << api->lastError(1);
        // After open, the device side holds RESYNC_ZERO_BYTES bytes. Draining them here means
        // every later pty.receive sees only the frames the transport writes.
        ASSERT_EQ(pty.receive(SerialAPI::RESYNC_ZERO_BYTES).size(), SerialAPI::RESYNC_ZERO_BYTES);
        transport = std::make_unique<CommTransport>(api.get(), 1, api.get(), 1);
    }

    void TearDown() override
    {
        transport.reset(); // the reader stops before the layer goes
        api.reset();
    }

    // The buffer shrinks to the count that receive returns, so a timeout or a dropped packet comes
    // back as an empty vector.
    Bytes receive(uint32_t size = 2048, int timeoutMs = 5000)
    {
        Bytes buffer(size);
        buffer.resize(transport->receive(buffer.data(), size, timeoutMs));
        return buffer;
    }

    // Declared first, so the short waits are in force before the pty and the port exist. Members
    // are destroyed in reverse order, so the waits also stay until after those go.
    ScopedDeviceTimeouts timeouts{shortTimeouts()};
    PtyPair pty;
    std::unique_ptr<SerialAPI> api;
    std::unique_ptr<CommTransport> transport;
};

// All five frames are written before any read. The ring holds them, and each receive returns one
// whole packet in the order sent.
TEST_F(CommTransportPty, PacketsArriveInOrder)
{
    EXPECT_EQ(transport->readerPort(), CommPortRef(api.get(), 1));
    EXPECT_EQ(transport->writerPort(), CommPortRef(api.get(), 1));
    for (uint8_t i = 0; i < 5; ++i)
        pty.sendFrame(packet(3 + i, i));
    for (uint8_t i = 0; i < 5; ++i)
        EXPECT_EQ(receive(), packet(3 + i, i));
}

// Each 1024-byte packet takes 1026 bytes of ring, as the waits below count. Three take 3078 of
// 4096. After one is read, a fourth still fits by wrapping, but a fifth would need 4104, so the
// ring grows to 8192.
TEST_F(CommTransportPty, BurstOfLargestPacketsGrowsTheRingAcrossTheWrap)
{
    ASSERT_EQ(transport->ringSize(), 4096u);
    for (uint8_t i = 0; i < 3; ++i)
        pty.sendFrame(packet(1024, i));
    ASSERT_TRUE(transport->waitForQueuedBytes(3 * 1026, 5000));
    EXPECT_EQ(receive(), packet(1024, 0));

    // The fourth record wraps around the end of the 4096-byte ring.
    pty.sendFrame(packet(1024, 3));
    ASSERT_TRUE(transport->waitForQueuedBytes(3 * 1026, 5000));
    EXPECT_EQ(transport->ringSize(), 4096u);

    // The fifth does not fit: the ring doubles with the records in order.
    pty.sendFrame(packet(1024, 4));
    ASSERT_TRUE(transport->waitForQueuedBytes(4 * 1026, 5000));
    EXPECT_EQ(transport->ringSize(), 8192u);
    for (uint8_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(int(i));
        EXPECT_EQ(receive(), packet(1024, i));
    }
    EXPECT_EQ(transport->queuedBytes(), 0u);
}

TEST_F(CommTransportPty, ZeroTimeoutOnAnEmptyRingReturnsAtOnce)
{
    uint8_t buffer[16];
    EXPECT_EQ(transport->receive(buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(transport->receive(buffer, sizeof buffer, -5), 0u);
}

// The 40-byte packet is queued as 42 bytes. A 39-byte buffer cannot hold it, so receive returns
// nothing and discards it, and the next call with exactly 8 bytes gets the following packet.
TEST_F(CommTransportPty, PacketLargerThanTheBufferIsDropped)
{
    pty.sendFrame(packet(40, 1));
    pty.sendFrame(packet(8, 2));
    ASSERT_TRUE(transport->waitForQueuedBytes(42 + 10, 5000));
    EXPECT_EQ(receive(39), Bytes());
    EXPECT_EQ(receive(8), packet(8, 2));
}

TEST_F(CommTransportPty, StopReaderWakesABlockedReceive)
{
    // The promise only shows that the thread has started. stopReader must then make the 60-second
    // receive return 0 early.
    std::promise<void> started;
    auto result = std::async(std::launch::async, [&] {
        started.set_value();
        const auto begin = Clock::now();
        uint8_t buffer[16];
        const uint32_t n = transport->receive(buffer, sizeof buffer, 60000);
        return std::make_pair(n, Clock::now() - begin);
    });
    started.get_future().wait();
    transport->stopReader();
    // Waiting at most 30 seconds turns a receive that is never woken into a failure instead of a
    // 60-second hang.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [n, elapsed] = result.get();
    EXPECT_EQ(n, 0u);
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// Stopping and restarting the reader keeps queued records. Attaching a reader, even to the same
// port, empties the ring, and attaching none leaves later frames unread.
TEST_F(CommTransportPty, RingSurvivesStopAndStartButNotAttach)
{
    pty.sendFrame(packet(6, 1));
    ASSERT_TRUE(transport->waitForQueuedBytes(8, 5000));
    transport->stopReader();
    transport->startReader();
    EXPECT_EQ(receive(), packet(6, 1));

    pty.sendFrame(packet(6, 2));
    ASSERT_TRUE(transport->waitForQueuedBytes(8, 5000));
    transport->attachReader(api.get(), 1);
    EXPECT_EQ(transport->queuedBytes(), 0u);
    pty.sendFrame(packet(6, 3));
    EXPECT_EQ(receive(), packet(6, 3));

    transport->attachReader(nullptr, 0);
    EXPECT_TRUE(transport->readerPort().isEmpty());
    pty.sendFrame(packet(6, 4));
    // Timeout 0 so the check does not wait; with no reader the frame never reaches the ring.
    EXPECT_EQ(receive(64, 0), Bytes()) << "no reader: nothing is queued";
}

// The second open leaves the resync bytes on the device side again. They are drained before the
// frame so that only the packet comes back through the reader.
TEST_F(CommTransportPty, ReaderPicksUpAgainAfterThePortIsReopened)
{
    api->close(1);
    ASSERT_TRUE(api->open(1));
    ASSERT_EQ(pty.receive(SerialAPI::RESYNC_ZERO_BYTES).size(), SerialAPI::RESYNC_ZERO_BYTES);
    pty.sendFrame(packet(4, 9));
    EXPECT_EQ(receive(), packet(4, 9));
}

// A frame adds 4 bytes to its payload, as 255 bytes arriving as 259 show. sendLarge takes 1023
// bytes but refuses 1024. OutTransport writes through the port it is given, and its two frames
// arrive back to back.
TEST_F(CommTransportPty, SendsThroughTheWriterPort)
{
    const Bytes small = packet(255, 1);
    EXPECT_TRUE(transport->send(small.data(), 255));
    EXPECT_EQ(pty.receive(259), PtyPair::frameOf(small));

    const Bytes large = packet(1024, 2);
    EXPECT_TRUE(transport->sendLarge(large.data(), 1023));
    EXPECT_EQ(pty.receive(1027), PtyPair::frameOf(Bytes(large.begin(), large.begin() + 1023)));
    EXPECT_FALSE(transport->sendLarge(large.data(), 1024));

    OutTransport out(CommPortRef(api.get(), 1));
    EXPECT_TRUE(out.send(small.data(), 2));
    EXPECT_TRUE(out.sendLarge(large.data(), 600));
    Bytes expected = PtyPair::frameOf(Bytes(small.begin(), small.begin() + 2));
    const Bytes second = PtyPair::frameOf(Bytes(large.begin(), large.begin() + 600));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(pty.receive(expected.size()), expected);

    // A transport with no writer, an OutTransport with an empty port, and one whose port is closed
    // all fail to send.
    transport->setWriter(nullptr, 0);
    EXPECT_FALSE(transport->send(small.data(), 2));
    EXPECT_FALSE(OutTransport(CommPortRef()).send(small.data(), 2));
    api->close(1);
    EXPECT_FALSE(out.send(small.data(), 2));
}

// A layer whose one port is closed: every wait fails at once. Counts the waits.
class ClosedPortApi : public ICommAPI
{
public:
    IListener *listener() const override { return nullptr; }
    void setListener(IListener *) override {}
    void refreshPorts() override {}
    std::vector<CommPortRef> portIds() override { return {}; }
    bool open(int32_t) override { return false; }
    void close(int32_t) override {}
    int32_t kind(int32_t) const override { return 3; }
    bool isOpen(int32_t) const override { return false; }
    bool hasHandle(int32_t) const override { return true; }
    const char *portName(int32_t) const override { return "ZT-0000001"; }
    const char *lastError(int32_t) const override { return ""; }
    int32_t write(int32_t, const uint8_t *, uint32_t) override { return -1; }
    int32_t read(int32_t, uint8_t *, uint32_t) override { return -1; }
    // Counts each call under the mutex and wakes waitForWaits, then fails as if the port were
    // closed, so the test can time how often the reader retries.
    bool wait(int32_t, int32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++waits;
        changed.notify_all();
        return false;
    }
    bool resync(int32_t) override { return false; }

    bool waitForWaits(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waits >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int waits = 0;
};

// The reader starts when the transport is built with a port, since no startReader call comes
// before the waits are counted.
TEST(CommTransport, ReaderPausesWhileItsPortIsClosed)
{
    DeviceTimeouts t = shortTimeouts();
    t.readerRetryMs = 30;
    ScopedDeviceTimeouts timeouts(t);
    ClosedPortApi api;
    const auto begin = Clock::now();
    CommTransport transport(&api, 1, &api, 1);
    ASSERT_TRUE(api.waitForWaits(4, 10000));
    const auto elapsed = Clock::now() - begin;
    transport.stopReader();
    // Three pauses lie between the first and the fourth wait.
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
}

// A default transport has neither port. Starting and stopping the reader must not block, receive
// returns 0 at once, and send fails.
TEST(CommTransport, NoReaderWithoutAPort)
{
    CommTransport transport;
    EXPECT_TRUE(transport.readerPort().isEmpty());
    EXPECT_TRUE(transport.writerPort().isEmpty());
    transport.startReader();
    transport.stopReader();
    uint8_t buffer[4];
    EXPECT_EQ(transport.receive(buffer, sizeof buffer, 0), 0u);
    EXPECT_FALSE(transport.send(buffer, 1));
}

} // namespace

} // namespace file_commtransport_test
