/*
 * POSIX file helpers for the configuration tools. They find per-user folders from environment
 * variables and HOME, check and create directories, and read only regular files without blocking.
 * Writes go through a temporary file and a rename that keeps the mode, owner and symbolic links.
 * makeBackup and writeTextFile both create their files with O_EXCL, so an existing backup or
 * temporary file is never overwritten.
 */
#include "mcpconfig/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <climits>
#include <mach-o/dyld.h>
#endif

namespace mcpconfig {

namespace {

// Only a leading slash counts, and an empty path is not absolute.
bool isAbsolute(const std::string &path)
{
    return !path.empty() && path[0] == '/';
}

// Directory part of a path for file operations: "." when there is no separator, "/" for a root entry.
std::string parentOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// With no separator the whole path is returned; a trailing slash gives an empty name.
std::string baseNameOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links (at most 40, like the kernel) so that a linked configuration file is replaced at
// its target and the link stays a link. A link to a missing target yields that target's path.
std::string resolveLinks(std::string path)
{
    // After 40 hops the path reached is returned even if it is still a link.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // st_size is the target's length. The buffer is one byte larger so that a read which fills
        // it is taken as possibly cut short; a size of zero starts at 256 bytes.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return path;
            // A result shorter than the buffer is complete; otherwise the buffer doubles and the
            // read is repeated.
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        // A relative target is taken from the link's folder: "conf/x.toml" pointing to
        // "../real.toml" becomes "conf/../real.toml". A link path with no slash keeps the target
        // as given, relative to the working directory.
        if (isAbsolute(target) || path.find('/') == std::string::npos)
            path = target;
        else
            path = parentOf(path) + "/" + target;
    }
    return path;
}

bool writeAll(int fd, const char *data, size_t size)
{
    // Loops over partial writes and retries on EINTR. Any other error returns false, possibly
    // after part of the data has been written.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t currentUmask()
{
    // Single-threaded program: reading the umask by setting it back at once is safe here.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The variable is used only when it is absolute. Otherwise the result is HOME plus the subfolder:
// with XDG_CONFIG_HOME unset and HOME=/home/u this gives "/home/u/.config". An empty HOME gives an
// empty result.
std::string dataFolderFrom(const char *variable, const char *homeSubdirectory)
{
    const std::string value = environmentValue(variable);
    if (isAbsolute(value))
        return value;
    const std::string home = getUserProfile();
    if (home.empty())
        return {};
    return home + homeSubdirectory;
}

} // namespace

std::string environmentValue(const char *variable)
{
    // An unset variable and an empty one both give an empty string.
    const char *value = std::getenv(variable);
    return value ? std::string(value) : std::string();
}

std::string getUserProfile()
{
    return environmentValue("HOME");
}

#if defined(__APPLE__)
std::string getAppData()
{
    const std::string home = getUserProfile();
    return home.empty() ? std::string() : home + "/Library/Application Support";
}

// On macOS both data folders are the same.
std::string getLocalAppData()
{
    return getAppData();
}
#else
// A relative XDG value is invalid by the base-directory rules and is ignored.
std::string getAppData()
{
    return dataFolderFrom("XDG_CONFIG_HOME", "/.config");
}

std::string getLocalAppData()
{
    return dataFolderFrom("XDG_DATA_HOME", "/.local/share");
}
#endif

// Unlike dataFolderFrom, any non-empty value is accepted, even a relative one. HOME=/home/u with
// ".codex" gives "/home/u/.codex".
std::string envDirOrProfileSubdir(const char *variable, const std::string &subdirectory)
{
    const std::string value = environmentValue(variable);
    if (!value.empty())
        return value;
    const std::string home = getUserProfile();
    if (home.empty())
        return {};
    return home + pathSeparator() + subdirectory;
}

std::string joinPath(const std::string &directory, const std::string &name)
{
    // An empty directory stays empty instead of becoming "/name", so a missing HOME never points
    // at the root folder.
    if (directory.empty())
        return {};
    return directory + pathSeparator() + name;
}

char pathSeparator()
{
    return '/';
}

std::string modulePath()
{
#if defined(__linux__)
    // The buffer doubles while readlink fills it, up to 1 MiB, and a relative result counts as
    // unknown.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return isAbsolute(buffer) ? buffer : std::string();
        }
        if (buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
#elif defined(__APPLE__)
    // The first call, with no buffer, only reports the size needed; realpath then resolves links
    // and dot segments.
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string raw(size + 1, '\0');
    if (_NSGetExecutablePath(raw.data(), &size) != 0)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(raw.c_str(), resolved))
        return {};
    return resolved;
#else
    return {};
#endif
}

std::string directoryOfProgram(const std::string &programPath)
{
    if (programPath.empty())
        return {};
    const auto slash = programPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return programPath.substr(0, slash);
}

std::string ownDirectory()
{
    return directoryOfProgram(modulePath());
}

bool directoryExists(const std::string &path)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool regularFileExists(const std::string &path)
{
    struct stat st {};
    // Anything that is not a folder passes, including devices, pipes and sockets.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool pathExists(const std::string &path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return true;
    // stat errors other than a missing entry, such as permission denied, count as existing, so an
    // unreachable path is not treated as free.
    return errno != ENOENT && errno != ENOTDIR;
}

bool createDirectories(const std::string &path, unsigned mode)
{
    if (path.empty())
        return false;
    std::string prefix;
    prefix.reserve(path.size());
    // mkdir runs on each prefix that ends at a slash and on the full path: "/a/b" makes "/a", then
    // "/a/b". EEXIST is tolerated even when the existing entry is a file; the final
    // directoryExists check catches that case.
    for (size_t i = 0; i < path.size(); ++i) {
        prefix += path[i];
        if (path[i] != '/' && i + 1 != path.size())
            continue;
        if (prefix == "/")
            continue;
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    return directoryExists(path);
}

bool ensureParentDirectory(const std::string &filePath)
{
    if (filePath.empty())
        return false;
    const auto slash = filePath.find_last_of('/');
    // A bare name or a file directly under root needs no folder to be created.
    if (slash == std::string::npos || slash == 0)
        return true;
    return createDirectories(filePath.substr(0, slash));
}

ReadStatus readFileStatus(const std::string &path, std::string &text)
{
    text.clear();
    if (path.empty())
        return ReadStatus::Missing;
    // Non-blocking open so that a named pipe in the file's place cannot hang the program; only regular
    // files are read (a folder or a device is "there but unreadable").
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadStatus::Failed;
    }
    // Reads the whole file in 64 KiB chunks and retries on EINTR; any other read error clears the
    // partial text.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            text.clear();
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ReadStatus::Ok;
}

bool readTextFile(const std::string &path, std::string &text)
{
    return readFileStatus(path, text) == ReadStatus::Ok;
}

bool isWritableFile(const std::string &path)
{
    struct stat st {};
    // stat follows links, so this tests the link's target.
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    // Root passes every access test, so the write bits are looked at as well.
    return (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool writeTextFile(const std::string &path, const std::string &text)
{
    if (path.empty())
        return false;
    // Links are resolved first so that the rename replaces the target and the link stays in place.
    const std::string target = resolveLinks(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    // An existing target that is not a regular file, or is not writable, is refused before any
    // temporary file is made.
    if (exists && (!S_ISREG(old.st_mode) || !isWritableFile(target)))
        return false;

    const std::string folder = parentOf(target);
    // The temporary file sits in the target's folder, so the rename stays within one filesystem.
    // Its name is hidden and carries the pid and an attempt number, such as
    // ".config.toml.zt-tmp-1234-0". EEXIST moves on to the next number, and any other error
    // aborts.
    const std::string stem = folder + "/." + baseNameOf(target) + ".zt-tmp-" + std::to_string(getpid()) + "-";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = stem + std::to_string(attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // An existing file's permission bits, including the special bits, are copied. A new file gets
    // 0666 minus the umask, so a umask of 022 gives 0644.
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    // The data is synced before the rename, so the target never holds a partly written file.
    bool ok = writeAll(fd, text.data(), text.size()) && fsync(fd) == 0 && fchmod(fd, mode) == 0;
    if (ok && exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
        // Keeps the owner when an administrator edits a user's file; refused for anyone else, which is fine.
        [[maybe_unused]] const int refused = fchown(fd, old.st_uid, old.st_gid);
    }
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temporary.c_str(), target.c_str()) != 0)
        ok = false;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename durable; a failure here is ignored because the new file
    // is already in place.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

std::string fileExtension(const std::string &path)
{
    // A dot inside a folder name does not count, so "/a.b/c" gives "". "x.toml" gives ".toml", and
    // ".bashrc" gives the whole name.
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && dot < slash)
        return {};
    return path.substr(dot);
}

std::string makeBackup(const std::string &clientId, const std::string &configPath, std::optional<int> index)
{
    return makeBackup(clientId, configPath, index, std::time(nullptr));
}

std::string makeBackup(const std::string &clientId, const std::string &configPath, std::optional<int> index,
                       std::time_t when)
{
    // An empty client id, an empty config path or a missing data folder gives an empty path, which
    // callers treat as failure.
    if (configPath.empty() || clientId.empty())
        return {};
    const std::string root = getLocalAppData();
    if (root.empty())
        return {};
    const std::string backups = root + "/Varnek/Zentrel Editor/mcp-backups";
    const std::string directory = backups + "/" + clientId;
    if (!createDirectories(directory, 0700))
        return {};
    // Backups may hold the user's secrets: keep the two folders that are ours alone private even when an
    // older release or another program made them wider.
    chmod(backups.c_str(), 0700);
    chmod(directory.c_str(), 0700);

    std::tm local {};
    // The name uses local time in a year-month-day T hour-minute-second form with dashes instead
    // of colons. An index of 0 adds the suffix "-01".
    if (!localtime_r(&when, &local))
        return {};
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local) == 0)
        return {};
    std::string name = stamp;
    if (index) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "-%02d", *index + 1);
        name += suffix;
    }
    const std::string extension = fileExtension(configPath);

    std::string content;
    // An unreadable config yields no backup, even though the folders have already been created.
    if (!readTextFile(configPath, content))
        return {};

    // O_EXCL never overwrites an existing backup. Backups made in the same second get "_2", "_3"
    // and so on before the extension, up to "_999".
    for (int copy = 1; copy < 1000; ++copy) {
        const std::string backupPath =
            directory + "/" + name + (copy == 1 ? std::string() : "_" + std::to_string(copy)) + extension;
        const int fd = open(backupPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool ok = writeAll(fd, content.data(), content.size()) && fsync(fd) == 0;
        if (close(fd) != 0 || !ok) {
            unlink(backupPath.c_str());
            return {};
        }
        return backupPath;
    }
    return {};
}

void appendUnique(std::vector<std::string> &list, const std::string &text)
{
    // Skips empty strings and duplicates, so the list keeps its first-seen order with no repeats.
    if (text.empty() || std::find(list.begin(), list.end(), text) != list.end())
        return;
    list.push_back(text);
}

} // namespace mcpconfig
