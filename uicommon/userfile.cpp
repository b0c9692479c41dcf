#include "uicommon/userfile.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("zentrel_editor", text);
}

#ifdef Q_OS_UNIX
// The reason for a file of this mode, or empty for a regular file or a directory.
QString reasonForMode(mode_t mode)
{
    if (S_ISREG(mode) || S_ISDIR(mode))
        return {};
    if (S_ISFIFO(mode))
        return tr("It is a named pipe, not a regular file.");
    if (S_ISSOCK(mode))
        return tr("It is a socket, not a regular file.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("It is a device, not a regular file.");
    return tr("It is not a regular file.");
}
#endif

void setReason(QString *out, const QString &reason)
{
    if (out)
        *out = reason;
}

} // namespace

QString specialFileReason(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return reasonForMode(info.st_mode);
#else
    Q_UNUSED(path);
    return {};
#endif
}

// The property that keeps the path of a file opened through its descriptor.
constexpr const char *kUserFilePathProperty = "userFilePath";

bool openUserFile(QFile &file, QString *reason, QIODevice::OpenMode extraMode)
{
    setReason(reason, QString());
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | extraMode;
    const QString path = file.fileName();
    const QString before = specialFileReason(path);
    if (!before.isEmpty()) {
        setReason(reason, before);
        return false;
    }
#ifdef Q_OS_UNIX
    // Opened without blocking, so that a named pipe put there since the look above cannot hold
    // the caller, and looked at again through the descriptor.
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false; // missing, or not readable
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A directory fails without a reason, as QFile's own open fails on one.
        if (::fstat(fd, &info) == 0)
            setReason(reason, reasonForMode(info.st_mode));
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    file.setProperty(kUserFilePathProperty, path);
    return true;
#else
    return file.open(mode);
#endif
}

QString userFilePath(const QFileDevice &file)
{
    const QString name = file.fileName();
    return name.isEmpty() ? file.property(kUserFilePathProperty).toString() : name;
}

QString userFileOpenErrorText(const QString &path, const QString &reason)
{
    const QString native = QDir::toNativeSeparators(path);
    if (reason.isEmpty())
        return tr("File %1 couldn't be opened for reading!").arg(native);
    return tr("File %1 couldn't be opened for reading:\n%2").arg(native, reason);
}
