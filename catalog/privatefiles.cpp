#include "catalog/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolderMode = S_IRWXU;
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

} // namespace

bool makePrivateFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList missing;
    for (QString level = folder; !QFileInfo::exists(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    // From the top down; whatever the process's mask, a level made here is the user's alone.
    // Another process making a level at the same time is no failure.
    for (const QString &level : missing) {
        const QByteArray name = QFile::encodeName(level);
        if (::mkdir(name.constData(), kPrivateFolderMode) == 0)
            ::chmod(name.constData(), kPrivateFolderMode);
        else if (errno != EEXIST)
            return false;
    }
    const QByteArray name = QFile::encodeName(folder);
    struct stat info = {};
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 07777) != kPrivateFolderMode)
        ::chmod(name.constData(), kPrivateFolderMode);
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool restrictToOwner(const QByteArray &path)
{
    // Not by opening the file: that descriptor's close would release this process's locks on it.
    return ::fchmodat(AT_FDCWD, path.constData(), kPrivateFileMode, AT_SYMLINK_NOFOLLOW) == 0;
}

bool createPrivateFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        struct stat info = {};
        return errno == EEXIST && ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
    }
    const bool restricted = ::fchmod(fd, kPrivateFileMode) == 0;
    return ::close(fd) == 0 && restricted;
}

bool restrictDatabaseFiles(const QByteArray &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        if (!restrictToOwner(path + suffix) && errno != ENOENT)
            return false;
    }
    return true;
}
