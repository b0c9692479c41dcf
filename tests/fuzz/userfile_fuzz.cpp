// The window's handling of a file the user chose, before and around the preset readers: the path
// may name a regular file of any content, a named pipe (alone, or behind a link), a socket, a
// device, a directory or nothing, under any of the preset suffixes. Opening it (openUserFile)
// opens exactly the regular files and never waits (a named pipe that were opened would hold the
// run until libFuzzer's time-out), refuses the others with a reason, and what opens is read by
// the window's preset reader (preset JSON for a ".json" suffix in any case, else the binary
// preset stream) into a staging document, as Open and Insert from File do: it ends with a
// document or with false, a description never beyond the document's limit.
//
// Input: byte 0 the kind of file (% 8), byte 1 the file name's suffix (% 5), the rest the content
// of a regular file.

#include "app/presetfiles.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetjsonimport.h"
#include "pipes/valuetypes.h"
#include "uicommon/userfile.h"
#include "uicommon/utf8text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces; as in the other JSON targets, that is no finding of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kMaxContent = 64 * 1024;

QTemporaryDir *g_folder = nullptr;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "userfile: %s\n", what);
        std::abort();
    }
}

enum Kind { Regular, LinkToRegular, Pipe, LinkToPipe, Socket, Device, Folder, Missing };

// Makes the file of the kind at `path` (nothing there before); whether it is a regular file.
bool make(Kind kind, const QString &path, const QByteArray &content)
{
    const QByteArray local = QFile::encodeName(path);
    const QString target = path + QStringLiteral(".target");
    switch (kind) {
    case Regular: {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), "cannot write the file");
        return true;
    }
    case LinkToRegular: {
        QFile file(target);
        check(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), "cannot write the file");
        check(QFile::link(target, path), "cannot link");
        return true;
    }
    case Pipe:
        check(::mkfifo(local.constData(), 0600) == 0, "cannot make the pipe");
        return false;
    case LinkToPipe:
        check(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0, "cannot make the pipe");
        check(QFile::link(target, path), "cannot link");
        return false;
    case Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        check(fd >= 0 && size_t(local.size()) < sizeof address.sun_path, "cannot make the socket");
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", local.constData());
        check(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "cannot bind the socket");
        ::close(fd); // the socket file stays
        return false;
    }
    case Device:
        check(QFile::link(QStringLiteral("/dev/null"), path), "cannot link the device");
        return false;
    case Folder:
        check(QDir().mkdir(path), "cannot make the folder");
        return false;
    case Missing:
        return false;
    }
    return false;
}

void removeAll(const QString &path)
{
    QDir(path).removeRecursively();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".target"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_userfile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    registerValueTypes();
    g_folder = new QTemporaryDir;
    check(g_folder->isValid(), "no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > kMaxContent)
        return 0;
    static const char *const suffixes[] = {".ztp", ".json", ".JSON", ".json.ztp", ""};
    const Kind kind = Kind(data[0] % 8);
    const QString path = g_folder->filePath(QStringLiteral("chosen") + QLatin1String(suffixes[data[1] % 5]));
    removeAll(path);
    const bool regular = make(kind, path, QByteArray(reinterpret_cast<const char *>(data + 2), int(size - 2)));

    QFile file(path);
    QString reason;
    const bool opened = openUserFile(file, &reason);
    check(opened == regular, "a regular file did not open, or another kind did");
    check(opened || reason.isEmpty() == (kind == Folder || kind == Missing), "a refusal without its reason");
    check(specialFileReason(path) == (opened ? QString() : reason), "the reason before opening differs");
    if (opened) {
        QUndoStack stack;
        DummySync sync;
        PipelineModel staging(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
        staging.setCommentCapacity(1024);
        QString error;
        QStringList warnings;
        if (readPresetData(staging, file, hasJsonSuffix(path), nullptr, nullptr, &error, &warnings))
            check(fitsUtf8Budget(staging.description(), kPresetDescriptionLimit), "a description beyond the limit");
        stack.clear();
    }
    file.close();
    removeAll(path);
    return 0;
}
