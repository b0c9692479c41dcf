#include "localapi/shared/discoveryfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kStateDirVariable[] = "ZENTREL_MCP_STATE_DIR";
const char kStateSubdirectory[] = "Varnek/Zentrel Editor/mcp";
const char kDiscoveryFileName[] = "current-editor.json";

constexpr QFileDevice::Permissions kPrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr mode_t kDiscoveryFileMode = S_IRUSR | S_IWUSR;

// Creates the missing levels of an absolute, cleaned path from the top down, each private to the
// user; levels that exist keep their mode. Another process creating a level at the same time is
// not a failure.
void makePrivatePath(const QString &path)
{
    QStringList missing;
    QString level = path;
    while (!QFileInfo::exists(level)) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    QDir root;
    for (const QString &directory : missing) {
        if (!root.mkdir(directory))
            return; // the open that follows fails
        QFile::setPermissions(directory, kPrivateDirectory);
    }
}

// Other users may change a folder when it is theirs or its mode lets them.
bool othersMayChangeFolder(const struct stat &folderInfo)
{
    const bool ownFolder = folderInfo.st_uid == ::geteuid() || folderInfo.st_uid == 0;
    return !ownFolder || (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether the folder may hold the discovery file: one that only this user (and the system) can
// change, or a sticky folder of this user's or the system's (as /tmp), which keeps other users from
// replacing this user's files; there only this user's own file may be used. The writer and the
// reader both ask.
bool folderIsSafe(const struct stat &folderInfo)
{
    const bool ownFolder = folderInfo.st_uid == ::geteuid() || folderInfo.st_uid == 0;
    return !othersMayChangeFolder(folderInfo) || (ownFolder && (folderInfo.st_mode & S_ISVTX) != 0);
}

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool refuseWith(QString *refusal, const QString &text)
{
    if (refusal)
        *refusal = text;
    return false;
}

// The bytes of the discovery file in `folder`, when it is a regular file (or a link to one) of at
// most kMaxDiscoveryFileBytes that only this user can have written: the folder is one the writer
// would write into, and the name and the file it leads to are this user's own and not writable by
// others. Anything else may carry another user's record (and with it the token and the AI's edits
// to their listener), so it counts as no editor, with the reason in `refusal`; a missing or
// unreadable file has no reason. The kind is looked at before the file is opened, it is opened
// without blocking and looked at again through the descriptor, so that a named pipe, a socket or a
// device put at its place (also one swapped in after the first look) is refused instead of holding
// the reader in its open or read.
bool readDiscoveryBytes(const QString &folder, QByteArray &bytes, QString *refusal)
{
    bytes.clear();
    const QString path = QDir(folder).filePath(QString::fromLatin1(kDiscoveryFileName));
    // Every look below goes through this one open folder, so that the folder checked is the one
    // read from, whatever happens to its path meanwhile.
    const Descriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo = {};
    struct stat nameInfo = {};
    if (directory.get() < 0 || ::fstat(directory.get(), &folderInfo) != 0
        || ::fstatat(directory.get(), kDiscoveryFileName, &nameInfo, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!folderIsSafe(folderInfo))
        return refuseWith(refusal, QStringLiteral("The state folder %1 can be changed by other users; the discovery "
                                                  "file in it is not read.").arg(folder));
    const uid_t self = ::geteuid();
    if (nameInfo.st_uid != self)
        return refuseWith(refusal, QStringLiteral("%1 belongs to another user; it is not read.").arg(path));
    // The kind is looked at first, so that such a file is not even opened (a writer waiting at a
    // named pipe would meet this reader), and again through the descriptor.
    struct stat info = {};
    if (::fstatat(directory.get(), kDiscoveryFileName, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return false;
    int fd = -1;
    do {
        fd = ::openat(directory.get(), kDiscoveryFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const Descriptor file(fd);
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_uid != self)
        return refuseWith(refusal, QStringLiteral("%1 leads to a file of another user; it is not read.").arg(path));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuseWith(refusal, QStringLiteral("%1 can be written by other users; it is not read.").arg(path));
    if (info.st_size > kMaxDiscoveryFileBytes)
        return false;
    // One byte more than the bound is asked for, so that a file grown since fstat is seen.
    bytes.resize(int(kMaxDiscoveryFileBytes) + 1);
    qint64 filled = 0;
    bool ok = true;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        filled += got;
    }
    ok = ok && filled <= kMaxDiscoveryFileBytes;
    bytes.resize(ok ? int(filled) : 0);
    return ok;
}

} // namespace

bool EditorDiscoveryRecord::isValid() const
{
    return !ownerId.isEmpty() && !authToken.isEmpty() && !baseUrl.isEmpty();
}

QString mcpStateDirectory()
{
    QString directory;
    const QString fromEnvironment = qEnvironmentVariable(kStateDirVariable);
    if (!fromEnvironment.isEmpty()) {
        directory = QDir::cleanPath(QDir::current().absoluteFilePath(fromEnvironment));
    } else {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        directory = QDir::cleanPath(QDir::current().absoluteFilePath(
            QDir(base).filePath(QString::fromLatin1(kStateSubdirectory))));
    }
    makePrivatePath(directory);
    return directory;
}

QString discoveryFilePath()
{
    return QDir(mcpStateDirectory()).filePath(QString::fromLatin1(kDiscoveryFileName));
}

QJsonObject discoveryRecordToJson(const EditorDiscoveryRecord &record)
{
    QJsonObject object;
    object.insert(QStringLiteral("authToken"), record.authToken);
    object.insert(QStringLiteral("baseUrl"), record.baseUrl);
    object.insert(QStringLiteral("ownerId"), record.ownerId);
    object.insert(QStringLiteral("pid"), int(record.pid));
    object.insert(QStringLiteral("updatedAtMs"), QString::number(record.updatedAtMs));
    return object;
}

bool discoveryRecordFromJson(const QJsonObject &object, EditorDiscoveryRecord *record)
{
    record->ownerId = object.value(QStringLiteral("ownerId")).toString();
    record->authToken = object.value(QStringLiteral("authToken")).toString();
    record->baseUrl = object.value(QStringLiteral("baseUrl")).toString();
    bool converted = false;
    const qint64 updatedAtMs = object.value(QStringLiteral("updatedAtMs")).toString().toLongLong(&converted, 10);
    record->updatedAtMs = converted ? updatedAtMs : 0;
    record->pid = object.value(QStringLiteral("pid")).toInt(0);
    return record->isValid();
}

namespace {

bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

bool writeDiscoveryFile(const EditorDiscoveryRecord &record, QString *error)
{
    if (!record.isValid())
        return failWith(error, QStringLiteral("The discovery record is incomplete."));
    const QString folder = mcpStateDirectory();
    // Every step below works on this one open folder, so that the folder checked is the one
    // written to, whatever happens to its path meanwhile.
    const Descriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo = {};
    if (directory.get() < 0 || ::fstat(directory.get(), &folderInfo) != 0)
        return failWith(error, QStringLiteral("The state folder %1 cannot be opened.").arg(folder));

    if (!folderIsSafe(folderInfo))
        return failWith(error, QStringLiteral("The state folder %1 can be changed by other users; the discovery file "
                                              "is not written there.").arg(folder));
    struct stat fileInfo = {};
    if (othersMayChangeFolder(folderInfo)
        && ::fstatat(directory.get(), kDiscoveryFileName, &fileInfo, AT_SYMLINK_NOFOLLOW) == 0
        && fileInfo.st_uid != ::geteuid())
        return failWith(error, QStringLiteral("%1 in the shared state folder %2 belongs to another user; the "
                                              "discovery file is not written over it.")
                                   .arg(QString::fromLatin1(kDiscoveryFileName), folder));

    // A new file, made here and private before a byte of the token is in it, renamed over the
    // name: the rename replaces whatever has the name (a link included) and never follows it.
    QByteArray newName;
    int made = -1;
    for (int attempt = 0; attempt < 8 && made < 0; ++attempt) {
        newName = QByteArrayLiteral(".current-editor.json.") + QUuid::createUuid().toRfc4122().toHex().left(16);
        made = ::openat(directory.get(), newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kDiscoveryFileMode);
        if (made < 0 && errno != EEXIST)
            break;
    }
    if (made < 0)
        return failWith(error, QStringLiteral("No file can be made in the state folder %1.").arg(folder));
    const Descriptor file(made);
    const QByteArray bytes = QJsonDocument(discoveryRecordToJson(record)).toJson(QJsonDocument::Compact);
    const bool written = ::fchmod(file.get(), kDiscoveryFileMode) == 0 && writeAll(file.get(), bytes)
                         && ::fsync(file.get()) == 0;
    if (!written || ::renameat(directory.get(), newName.constData(), directory.get(), kDiscoveryFileName) != 0) {
        ::unlinkat(directory.get(), newName.constData(), 0);
        return failWith(error, QStringLiteral("The discovery file in %1 cannot be written.").arg(folder));
    }
    return true;
}

bool readDiscoveryFile(EditorDiscoveryRecord *record, QString *refusal)
{
    if (refusal)
        refusal->clear();
    QByteArray bytes;
    if (!readDiscoveryBytes(mcpStateDirectory(), bytes, refusal))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    return discoveryRecordFromJson(document.object(), record);
}

void reportDiscoveryRefusal(const char *program, const QString &refusal)
{
    static std::mutex mutex;
    static QString reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (refusal == reported)
        return;
    reported = refusal;
    if (refusal.isEmpty())
        return;
    QByteArray line = QByteArray(program) + ": " + refusal.toUtf8();
    // A folder's name may hold any byte; the line stays one line.
    for (char &c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool removeDiscoveryFileIfOwned(const QString &ownerId)
{
    // Only this user's own regular file is read and removed: a link, a named pipe or another user's
    // file in its place was not written by this code, and is left alone.
    const QString path = discoveryFilePath();
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return true;
    EditorDiscoveryRecord record;
    if (!readDiscoveryFile(&record))
        return true;
    if (record.ownerId != ownerId)
        return true; // another editor run wrote it since
    return QFile::remove(path);
}

int loopbackPort(const QString &text)
{
    static const QString prefix = QStringLiteral("http://127.0.0.1:");
    if (!text.startsWith(prefix))
        return 0;
    const QStringView port = QStringView(text).mid(prefix.size());
    if (port.isEmpty() || port.size() > 5 || port.front() == QLatin1Char('0'))
        return 0;
    int value = 0;
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= 65535 ? value : 0;
}

bool isLoopbackBaseUrl(const QString &text)
{
    return loopbackPort(text) != 0;
}
