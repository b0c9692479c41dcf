// The microtuning text of memory backup files over any bytes: backups are outside input. A parse
// gives no values or exactly its count of them, and what the formatter writes parses back to as
// many values.

#include "views/scalafile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const std::vector<float> values = parseMicrotuningValues(text);
    if (values.empty())
        return 0;
    const std::vector<float> back = parseMicrotuningValues(formatMicrotuningValues(values));
    if (back.size() != values.size())
        abort();
    return 0;
}
