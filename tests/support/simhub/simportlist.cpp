#include "simhub/simportlist.h"

#include "device/posixttybackend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The first whitespace-separated field of a line.
std::string firstField(const std::string &line)
{
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const size_t end = line.find_first_of(" \t\r", begin);
    // A trailing '\r' ends the field too, so CRLF lines still match: "  /dev/ttyS1 ZT\r" gives
    // "/dev/ttyS1".
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

class FileLock
{
public:
    explicit FileLock(const std::string &path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // flock waits until the lock is free; if it fails, the descriptor is closed and ok()
        // reports false.
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

bool setSimPortListEntry(const std::string &file, const std::string &path, const std::optional<std::string> &usbSerial,
                         std::string *error)
{
    // Held until return, which covers the rename.
    FileLock lock(file + ".lock");
    if (!lock.ok()) {
        *error = "cannot lock " + file + ".lock: " + std::strerror(errno);
        return false;
    }

    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            text = content.str();
        } else if (::access(file.c_str(), F_OK) == 0) {
            // A missing file is an empty list; one that cannot be read is not.
            *error = "cannot read " + file;
            return false;
        }
    }
    if (text.size() > SERIAL_PORT_LIST_MAX_BYTES) {
        *error = file + " is larger than a port list may be";
        return false;
    }

    std::string kept;
    std::istringstream lines(text);
    // getline strips each '\n' and it is written back, so a last line without one gains it; every
    // line of `path`, duplicates included, is dropped.
    for (std::string line; std::getline(lines, line);) {
        if (firstField(line) != path)
            kept += line + "\n";
    }
    if (usbSerial)
        kept += path + " " + *usbSerial + "\n";

    // The process id keeps simulators from writing the same temporary file.
    const std::string temporary = file + ".new." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kept;
        out.flush();
        // The flush comes first so that write errors show in the stream state.
        if (!out) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        *error = "cannot replace " + file + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
