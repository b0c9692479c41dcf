// The hub memory backup file reader over any bytes: backups are outside input. A file that reads
// as valid is written again and must read back as valid. A description or port name beyond the
// preset file's limits refuses the file with a reason, from its count alone: a refused file is
// never valid, and a reason comes only with a refusal.

#include "app/zentrelmemoryhandler.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString refused;
    const ZentrelMemory image = decodeMemoryFile(QByteArray(reinterpret_cast<const char *>(data), int(size)), &refused);
    if (!refused.isEmpty() && image.valid)
        abort();
    if (!image.valid)
        return 0;
    const QByteArray again = encodeMemoryFile(image);
    if (again.isEmpty() || !decodeMemoryFile(again).valid)
        abort();
    return 0;
}
