// The discovery file is read by other programs from a folder any process of the user may write:
// whatever bytes it holds, reading answers a record or false; a record that reads as valid is
// written back with the same fields, privately, and a second write of what was read gives the
// same bytes.
//
// Input: any bytes, as the content of current-editor.json.

#include "localapi/shared/discoveryfile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

char g_folder[] = "/tmp/fuzz_discoveryfile.XXXXXX";
QString g_file;

void removeFolder()
{
    QDir(QString::fromLocal8Bit(g_folder)).removeRecursively();
}

int modeOfFile()
{
    struct stat info = {};
    check(::stat(QFile::encodeName(g_file).constData(), &info) == 0);
    return int(info.st_mode & 07777);
}

QByteArray fileBytes()
{
    QFile file(g_file);
    check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // One private folder per run, in the temporary folder, removed at the end.
    check(mkdtemp(g_folder) != nullptr);
    std::atexit(removeFolder);
    qputenv("ZENTREL_MCP_STATE_DIR", QByteArray(g_folder) + "/state");
    g_file = discoveryFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(g_file);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    EditorDiscoveryRecord record;
    const bool valid = readDiscoveryFile(&record);
    check(valid == record.isValid());
    // A file larger than any record is not read at all.
    check(!valid || qint64(size) <= kMaxDiscoveryFileBytes);
    if (!valid)
        return 0;

    check(writeDiscoveryFile(record));
    check(modeOfFile() == 0600);
    const QByteArray first = fileBytes();
    EditorDiscoveryRecord back;
    check(readDiscoveryFile(&back));
    check(back == record);
    check(writeDiscoveryFile(back));
    check(fileBytes() == first);
    // No white space, no final newline.
    check(!first.contains('\n') && !first.endsWith(' '));

    // Only the run that wrote it removes it.
    check(removeDiscoveryFileIfOwned(record.ownerId + QStringLiteral("x")));
    check(QFile::exists(g_file));
    check(removeDiscoveryFileIfOwned(record.ownerId));
    check(!QFile::exists(g_file));
    return 0;
}
