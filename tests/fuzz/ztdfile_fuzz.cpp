// The hub memory backup file reader over any bytes: backups are outside input. A file that reads
// as valid is written again and must read back as valid.

#include "app/zentrelmemoryhandler.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ZentrelMemory image = decodeMemoryFile(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!image.valid)
        return 0;
    const QByteArray again = encodeMemoryFile(image);
    if (again.isEmpty() || !decodeMemoryFile(again).valid)
        abort();
    return 0;
}
