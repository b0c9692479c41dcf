#pragma once

// A pseudo-terminal for tests of the serial layer: the test plays the hub on the master side; the
// port layer opens the slave path through PosixTtyBackend, listed in a port list file of a private
// temporary folder. The pair keeps its own slave descriptor open in raw mode, as the simulated hub
// does, so that nothing is echoed before the layer opens the port and the path stays valid while
// the layer closes and reopens it. Every wait is bounded and ends on a real I/O event.

#include "device/serialframe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        char name[128];
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        m_path = name;
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio;
        if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
            return;
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        char folder[] = "/tmp/zt-pty-XXXXXX";
        if (::mkdtemp(folder))
            m_folder = folder;
    }

    ~PtyPair()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
        if (!m_folder.empty()) {
            ::unlink(listFile().c_str());
            ::rmdir(m_folder.c_str());
        }
    }

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return m_master >= 0 && m_slave >= 0 && !m_folder.empty(); }
    const std::string &path() const { return m_path; }
    int master() const { return m_master; }
    std::string listFile() const { return m_folder + "/ports.list"; }

    // Rewrites the port list file with the given lines.
    void writeList(const std::string &text) const
    {
        std::ofstream out(listFile(), std::ios::trunc);
        out << text;
    }
    // The list naming this pty with one USB serial string.
    void listAs(const std::string &serial) const { writeList(m_path + " " + serial + "\n"); }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes bytes as the hub; all of them or fails the test.
    void send(const std::vector<uint8_t> &bytes, int timeoutMs = 5000) const
    {
        size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << "master write failed";
            pollfd fd = {m_master, POLLOUT, 0};
            ASSERT_GT(::poll(&fd, 1, remaining(deadline)), 0) << "master write timed out";
        }
    }

    void sendFrame(const std::vector<uint8_t> &packet) const { send(frameOf(packet)); }

    // Reads exactly count bytes the port layer wrote, or fewer when the time passes.
    std::vector<uint8_t> receive(size_t count, int timeoutMs = 5000) const
    {
        std::vector<uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            uint8_t chunk[4096];
            const size_t want = std::min(sizeof chunk, count - bytes.size());
            const ssize_t n = ::read(m_master, chunk, want);
            if (n > 0) {
                bytes.insert(bytes.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            pollfd fd = {m_master, POLLIN, 0};
            if (::poll(&fd, 1, remaining(deadline)) <= 0)
                break;
        }
        return bytes;
    }

    // Waits until the slave side holds at least count unread bytes (the hub's bytes have arrived).
    bool waitPending(int count, int timeoutMs = 5000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (pending() >= count)
                return true;
            pollfd fd = {m_slave, POLLIN, 0};
            if (::poll(&fd, 1, remaining(deadline)) <= 0 && remaining(deadline) == 0)
                return pending() >= count;
        }
    }

    // Unread bytes on the slave side.
    int pending() const
    {
        int n = 0;
        ::ioctl(m_slave, FIONREAD, &n);
        return n;
    }

    static std::vector<uint8_t> frameOf(const std::vector<uint8_t> &packet)
    {
        std::vector<uint8_t> frame;
        appendSerialFrame(frame, packet.data(), uint32_t(packet.size()));
        return frame;
    }

private:
    static int remaining(std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return left > 0 ? int(left) : 0;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::string m_folder;
};
