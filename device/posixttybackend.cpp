/*
 * Serves serial ports that are terminal devices named in a list file. listPorts reads the file,
 * parseSerialPortList turns its lines into entries, and only entries naming character devices go
 * into a PosixTtyPortList. copyPort gives each caller its own closed PosixTtyPort, and every call
 * that touches the terminal fails until open succeeds. open sets raw, non-blocking mode; blocking
 * reads and writes then loop with poll until a deadline. A receive event set shares the port's
 * descriptor and polls its own eventfd beside it, so another thread can end a wait with interrupt.
 */
#include "device/posixttybackend.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int error) { return std::strerror(error); }

int remainingMs(Clock::time_point deadline)
{
    // Never negative, so once the deadline has passed poll only checks readiness and returns at
    // once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits until the port is readable or until interrupt writes the owned eventfd, which wait polls
// beside the port.
class PosixTtyEventSet : public ISerialEventSet
{
public:
    PosixTtyEventSet(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}
    ~PosixTtyEventSet() override { ::close(m_wakeFd); }

    bool wait(int milliseconds) override
    {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A negative wait polls once without blocking, where poll given -1 would wait for ever.
        const int result = ::poll(fds, 2, milliseconds < 0 ? 0 : milliseconds);
        // A signal counts as success, like a time-out; any other poll error fails the wait.
        if (result < 0)
            return errno == EINTR;
        // The eventfd is never read here, so after one interrupt it stays readable and every later
        // wait returns false too.
        if (fds[1].revents != 0)
            return false; // interrupted: the port is being closed
        // A hung-up terminal stays readable for ever (end of file): success would make callers
        // spin. Bytes that came before the hang-up are still offered.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            int waiting = 0;
            // Succeeds only while FIONREAD still reports unread bytes.
            return ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0;
        }
        return true; // bytes ready, or the time passed
    }

    void interrupt() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }

private:
    int m_fd;     // the port's descriptor, not owned
    int m_wakeFd; // owned eventfd
};

class PosixTtyPort : public ISerialPort
{
public:
    explicit PosixTtyPort(SerialPortInfo info) : m_info(std::move(info)) {}
    ~PosixTtyPort() override { close(); }

    const SerialPortInfo &info() const override { return m_info; }

    bool open() override
    {
        // A second open fails with EBUSY and keeps the descriptor already open.
        if (m_fd >= 0)
            return fail(EBUSY);
        // O_NONBLOCK makes read and write return at once, and transfer does the waiting with poll;
        // O_NOCTTY keeps the terminal from becoming the controlling terminal.
        const int fd = ::open(m_info.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        // Only a terminal: a list file naming an ordinary file must never get frames written into it.
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
            ::close(fd);
            return fail(ENOTTY);
        }
        termios tio;
        if (::tcgetattr(fd, &tio) != 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        ::cfmakeraw(&tio);
        // Raw mode passes bytes unchanged; CLOCAL ignores modem control lines and CREAD enables
        // the receiver.
        tio.c_cflag |= CLOCAL | CREAD;
        // With VMIN and VTIME at 0 a read returns whatever is waiting, possibly nothing.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        m_fd = fd;
        return true;
    }

    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Reset so that a second close, or the destructor, does not close the number again.
        m_fd = -1;
    }

    bool setNoFlowControl() override
    {
        termios tio;
        if (!getAttributes(tio))
            return false;
        // Clears both RTS/CTS hardware and XON/XOFF software flow control.
        tio.c_cflag &= ~tcflag_t(CRTSCTS);
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        return setAttributes(tio);
    }

    bool setBaudrate(int baudrate) override
    {
        // Any other rate fails with EINVAL before the terminal is touched.
        if (baudrate != 115200)
            return fail(EINVAL);
        termios tio;
        if (!getAttributes(tio))
            return false;
        if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0)
            return fail(errno);
        return setAttributes(tio);
    }

    std::unique_ptr<ISerialEventSet> newReceiveEventSet() override
    {
        if (m_fd < 0) {
            fail(EBADF);
            return nullptr;
        }
        // Each event set owns its own eventfd; the shared port descriptor stays owned by the port.
        const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            fail(errno);
            return nullptr;
        }
        return std::make_unique<PosixTtyEventSet>(m_fd, wakeFd);
    }

    int inputWaiting() override
    {
        int waiting = 0;
        if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
            return failCount(errno);
        return waiting;
    }

    int blockingRead(void *buffer, size_t count, unsigned timeoutMs) override
    {
        return transfer(static_cast<uint8_t *>(buffer), count, timeoutMs, false);
    }

    int nonblockingRead(void *buffer, size_t count) override
    {
        const ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0)
            return int(n);
        // No bytes ready, or a signal, reads as 0 bytes, not as a failure.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        return failCount(errno);
    }

    int blockingWrite(const void *data, size_t count, unsigned timeoutMs) override
    {
        return transfer(const_cast<uint8_t *>(static_cast<const uint8_t *>(data)), count, timeoutMs, true);
    }

    // fail runs only when tcflush fails, which stores the message and yields false.
    bool flushBoth() override { return ::tcflush(m_fd, TCIOFLUSH) == 0 || fail(errno); }

    bool drain() override
    {
        // tcdrain blocks until queued output has been sent; a signal restarts it.
        while (::tcdrain(m_fd) != 0) {
            if (errno != EINTR)
                return fail(errno);
        }
        return true;
    }

    std::string lastErrorMessage() const override { return m_lastError; }

private:
    bool fail(int error)
    {
        m_lastError = errnoText(error);
        return false;
    }

    int failCount(int error)
    {
        m_lastError = errnoText(error);
        return -1;
    }

    bool getAttributes(termios &tio)
    {
        if (m_fd < 0)
            return fail(EBADF);
        return ::tcgetattr(m_fd, &tio) == 0 || fail(errno);
    }

    bool setAttributes(const termios &tio) { return ::tcsetattr(m_fd, TCSANOW, &tio) == 0 || fail(errno); }

    // Moves count bytes in one direction until all are done, the time passes or the terminal fails;
    // the number moved, or -1 when nothing was moved before a failure.
    int transfer(uint8_t *bytes, size_t count, unsigned timeoutMs, bool writing)
    {
        if (m_fd < 0)
            return failCount(EBADF);
        // One deadline covers the whole transfer, and each poll gets only the time left. A
        // timeoutMs of 0 therefore tries once and then polls without waiting.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < count) {
            const ssize_t n = writing ? ::write(m_fd, bytes + done, count - done) : ::read(m_fd, bytes + done, count - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            // For a read, 0 means end of file from a hung-up terminal; for a write, 0 falls
            // through to poll.
            if (n == 0 && !writing)
                break; // hung up
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return done > 0 ? int(done) : failCount(errno);
            pollfd fd = {m_fd, short(writing ? POLLOUT : POLLIN), 0};
            const int ready = ::poll(&fd, 1, remainingMs(deadline));
            if (ready < 0 && errno != EINTR)
                return done > 0 ? int(done) : failCount(errno);
            if (ready == 0)
                break; // time-out
            // Stops when poll reports only hang-up or error without the wanted readiness, which
            // would otherwise repeat at once.
            if ((fd.revents & (writing ? POLLOUT : POLLIN)) == 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
                break;
        }
        // Less than count after a time-out or hang-up, with no error recorded.
        return int(done);
    }

    SerialPortInfo m_info;
    std::string m_lastError;
    int m_fd = -1;
};

class PosixTtyPortList : public ISerialPortList
{
public:
    explicit PosixTtyPortList(std::vector<SerialPortInfo> infos) : m_infos(std::move(infos)) {}

    size_t size() const override { return m_infos.size(); }
    // at throws std::out_of_range for a bad index, while copyPort returns null.
    const SerialPortInfo &info(size_t index) const override { return m_infos.at(index); }
    std::unique_ptr<ISerialPort> copyPort(size_t index) const override
    {
        if (index >= m_infos.size())
            return nullptr;
        return std::make_unique<PosixTtyPort>(m_infos[index]);
    }

private:
    std::vector<SerialPortInfo> m_infos;
};

// stat follows symbolic links, so a link to a terminal device counts.
bool isCharacterDevice(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Splits at runs of spaces and tabs and never yields an empty field, so a blank line gives none.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

} // namespace

std::vector<SerialPortInfo> parseSerialPortList(std::string_view text)
{
    std::vector<SerialPortInfo> entries;
    size_t start = 0;
    // The limit counts accepted entries only; skipped lines do not count toward it.
    while (start < text.size() && entries.size() < SERIAL_PORT_LIST_MAX_ENTRIES) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A trailing carriage return is dropped so CRLF files parse the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string_view> fields = splitFields(line);
        // Fields are never empty, so front() is valid.
        if (fields.empty() || fields[0].front() == '#')
            continue;
        if (fields.size() < 2 || fields.size() > 3 || fields[0].front() != '/')
            continue;
        // A NUL inside a field would end the path early at c_str, so such lines are skipped.
        if (fields[0].find('\0') != std::string_view::npos || fields[1].find('\0') != std::string_view::npos)
            continue;
        SerialPortInfo info;
        info.name = std::string(fields[0]);
        if (fields[1] != "-")
            info.usbSerial = std::string(fields[1]);
        // With no third field the transport is usb; native and bluetooth leave usb false, and any
        // other word drops the line.
        const std::string_view transport = fields.size() == 3 ? fields[2] : std::string_view("usb");
        if (transport == "usb")
            info.usb = true;
        else if (transport != "native" && transport != "bluetooth")
            continue;
        entries.push_back(std::move(info));
    }
    return entries;
}

PosixTtyBackend::PosixTtyBackend(std::string listFile) : m_listFile(std::move(listFile)) {}

std::unique_ptr<ISerialPortList> PosixTtyBackend::listPorts()
{
    // The file is read anew at every call, so edits show at the next listing.
    const int fd = ::open(m_listFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file lists no ports; any other open error returns null.
        if (errno == ENOENT)
            return std::make_unique<PosixTtyPortList>(std::vector<SerialPortInfo>{});
        return nullptr;
    }
    std::string text;
    char chunk[4096];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Going over SERIAL_PORT_LIST_MAX_BYTES fails the listing rather than cutting the text, so
        // a truncated last line is never parsed.
        if (n < 0 || text.size() + size_t(n) > SERIAL_PORT_LIST_MAX_BYTES) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        text.append(chunk, size_t(n));
    }
    ::close(fd);
    if (failed)
        return nullptr;
    std::vector<SerialPortInfo> present;
    for (SerialPortInfo &info : parseSerialPortList(text)) {
        // Entries whose path is not now a character device are left out; open checks again that it
        // is a terminal.
        if (isCharacterDevice(info.name))
            present.push_back(std::move(info));
    }
    return std::make_unique<PosixTtyPortList>(std::move(present));
}
