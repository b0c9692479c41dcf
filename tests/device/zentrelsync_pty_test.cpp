// The hub mirror over a real pseudo-terminal: the simulated hub program's loop runs on a thread
// of this process, lists its pty in a port list file, and the mirror reaches it through the
// POSIX tty back-end of the real SerialAPI. Waits end on I/O, with a bound.

#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "device/zentrelsync.h"
#include "simhub/hubsimprogram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <streambuf>
#include <thread>
#include <unistd.h>

namespace {

// Writes what the program prints into a pipe, so that the test can wait for its first line.
class FdStreamBuf : public std::streambuf
{
public:
    explicit FdStreamBuf(int fd) : m_fd(fd) {}

protected:
    int overflow(int c) override
    {
        if (c == EOF)
            return 0;
        const char ch = char(c);
        return ::write(m_fd, &ch, 1) == 1 ? c : EOF;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override { return ::write(m_fd, s, size_t(n)); }

private:
    int m_fd;
};

class PtyHub
{
public:
    explicit PtyHub(const SimHubConfig &config)
    {
        char folder[] = "/tmp/zt-sync-pty-XXXXXX";
        if (!::mkdtemp(folder) || ::pipe(m_pipe) != 0)
            return;
        m_folder = folder;
        m_options.config = config;
        m_options.portList = m_folder + "/ports";
        m_options.readStdin = false;
        m_buf = std::make_unique<FdStreamBuf>(m_pipe[1]);
        m_out = std::make_unique<std::ostream>(m_buf.get());
        m_thread = std::thread([this] { runHubSim(m_options, *m_out, m_err, &m_stop); });
        // The first line is the pty's path; the port list is written before it.
        std::string line;
        for (;;) {
            pollfd p = {m_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            char c = 0;
            if (::read(m_pipe[0], &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        m_ready = !line.empty();
    }
    ~PtyHub()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        if (!m_folder.empty())
            std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    bool ready() const { return m_ready; }
    const std::string &portList() const { return m_options.portList; }

private:
    std::string m_folder;
    int m_pipe[2] = {-1, -1};
    HubSimOptions m_options;
    std::unique_ptr<FdStreamBuf> m_buf;
    std::unique_ptr<std::ostream> m_out;
    std::ostringstream m_err;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    bool m_ready = false;
};

TEST(ZentrelSyncPty, ConnectsReadsAndDisconnectsOverAPty)
{
    PtyHub hub(SimHubConfig{});
    ASSERT_TRUE(hub.ready());
    SerialAPI api(std::make_unique<PosixTtyBackend>(hub.portList()));
    api.refreshPorts();
    ASSERT_EQ(api.portIds().size(), 1u);
    const CommPortRef port = api.portIds().front();
    ZentrelSync sync;
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    ASSERT_EQ(sync.connectDevice(hardware, firmware, mode, 0, port, port), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(sync.status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(sync.capabilities(), 0x3Fu);
    EXPECT_EQ(firmware, version_info_t(1, 16, 8));
    EXPECT_STREQ(sync.serialNumber().text(), "ZT-0000001");
    ASSERT_TRUE(sync.storePreset(2, false));
    EXPECT_EQ(sync.storedPresetMask() & 0x04u, 0x04u);
    EXPECT_TRUE(sync.refreshValue(27));
    EXPECT_TRUE(sync.setButtonOutputPorts(0x05));
    EXPECT_EQ(sync.status(), ZentrelSync::STATUS_CONNECTED);
    sync.disconnectDevice();
    EXPECT_FALSE(api.isOpen(port.portId));
    EXPECT_EQ(sync.status(), ZentrelSync::STATUS_DISCONNECTED);
}

TEST(ZentrelSyncPty, OldFirmwareIsRefusedOverAPty)
{
    SimHubConfig config;
    config.firmwareVersion = simVersionWord(1, 11, 4);
    PtyHub hub(config);
    ASSERT_TRUE(hub.ready());
    SerialAPI api(std::make_unique<PosixTtyBackend>(hub.portList()));
    api.refreshPorts();
    ASSERT_EQ(api.portIds().size(), 1u);
    const CommPortRef port = api.portIds().front();
    ZentrelSync sync;
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    EXPECT_EQ(sync.connectDevice(hardware, firmware, mode, 0, port, port), ZentrelSync::CONNECT_FIRMWARE_INCOMPATIBLE);
    EXPECT_EQ(sync.status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_FALSE(api.isOpen(port.portId));
}

} // namespace
