#pragma once

// Files that are no regular files, for the tests of the readers of user-chosen paths: a named
// pipe, a Unix socket, a link to the pipe, and the null device, in a folder of the test's own.
//
// A reader that opens the named pipe would block its test for good. A PipeWatch on the pipe
// releases such a reader: it tries again and again to open the pipe's writing end without
// blocking, which succeeds only while a reader waits in open; it then closes it at once (the
// reader sees an empty file) and counts the release. A test of a reader that must refuse the
// pipe expects no release. Nothing sleeps for a fixed time: the watch polls until it is stopped.

#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

class SpecialFiles
{
public:
    // Makes the pipe, the socket and the link in `folder` (which exists).
    explicit SpecialFiles(const QString &folder)
        : fifo(folder + QStringLiteral("/pipe.ztp")), socket(folder + QStringLiteral("/socket.ztp")),
          fifoLink(folder + QStringLiteral("/link.ztp"))
    {
        m_ok = ::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0;
        m_ok = ::symlink(fifo.toLocal8Bit().constData(), fifoLink.toLocal8Bit().constData()) == 0 && m_ok;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = socket.toLocal8Bit();
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_ok = m_socket >= 0 && size_t(path.size()) < sizeof address.sun_path && m_ok;
        if (m_ok) {
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
            m_ok = ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    ~SpecialFiles()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SpecialFiles(const SpecialFiles &) = delete;
    SpecialFiles &operator=(const SpecialFiles &) = delete;

    bool ok() const { return m_ok; }

    const QString fifo;
    const QString socket;
    const QString fifoLink;
    const QString device = QStringLiteral("/dev/null");

private:
    bool m_ok = false;
    int m_socket = -1;
};

class PipeWatch
{
public:
    explicit PipeWatch(const QString &fifo) : m_path(fifo.toLocal8Bit().toStdString()), m_thread([this] { run(); }) {}
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    // How many readers waited in open and were released.
    int releases() const { return m_releases; }

private:
    void run()
    {
        while (!m_stop) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                ++m_releases;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a poll interval, not a wait for a result
        }
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_releases{0};
    std::thread m_thread;
};
