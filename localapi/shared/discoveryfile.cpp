#include "localapi/shared/discoveryfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kStateDirVariable[] = "ZENTREL_MCP_STATE_DIR";
const char kStateSubdirectory[] = "Varnek/Zentrel Editor/mcp";
const char kDiscoveryFileName[] = "current-editor.json";

constexpr QFileDevice::Permissions kPrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

// The bytes of the discovery file, when it is a regular file (or a link to one) of at most
// kMaxDiscoveryFileBytes. Its kind is looked at before it is opened, it is opened without blocking
// and looked at again through the descriptor, so that a named pipe, a socket or a device put at its
// place (also one swapped in after the first look) is refused instead of holding the reader in its
// open or read.
bool readDiscoveryBytes(const QString &path, QByteArray &bytes)
{
    bytes.clear();
#ifdef Q_OS_UNIX
    // The kind is looked at first, so that such a file is not even opened (a writer waiting at a
    // named pipe would meet this reader), and again through the descriptor.
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxDiscoveryFileBytes;
    if (ok) {
        // One byte more than the bound is asked for, so that a file grown since fstat is seen.
        bytes.resize(int(kMaxDiscoveryFileBytes) + 1);
        qint64 filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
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
    }
    ::close(fd);
    return ok;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDiscoveryFileBytes)
        return false;
    bytes = file.read(kMaxDiscoveryFileBytes + 1);
    return bytes.size() <= kMaxDiscoveryFileBytes;
#endif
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

bool writeDiscoveryFile(const EditorDiscoveryRecord &record)
{
    if (!record.isValid())
        return false;
    // A new file renamed over the old one: readers never see it empty or half written. Its mode
    // is set before a byte of the token is in it, whatever the umask or the old file's mode.
    QSaveFile file(discoveryFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(kPrivateFile)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = QJsonDocument(discoveryRecordToJson(record)).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool readDiscoveryFile(EditorDiscoveryRecord *record)
{
    QByteArray bytes;
    if (!readDiscoveryBytes(discoveryFilePath(), bytes))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    return discoveryRecordFromJson(document.object(), record);
}

bool removeDiscoveryFileIfOwned(const QString &ownerId)
{
    EditorDiscoveryRecord record;
    if (!readDiscoveryFile(&record))
        return true;
    if (record.ownerId != ownerId)
        return true; // another editor run wrote it since
    return QFile::remove(discoveryFilePath());
}

bool isLoopbackBaseUrl(const QString &text)
{
    static const QString prefix = QStringLiteral("http://127.0.0.1:");
    if (!text.startsWith(prefix))
        return false;
    const QStringView port = QStringView(text).mid(prefix.size());
    if (port.isEmpty() || port.size() > 5 || port.front() == QLatin1Char('0'))
        return false;
    int value = 0;
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= 65535;
}
