// Timestamp texts as the service may send them. For any input: parseTimestamp answers 0 or -4,
// -4 always with -1; a text of 21 characters or fewer is refused; and a read time that the
// formatter accepts comes back as twenty characters.

#include "loomcrate/client/textcodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int64_t seconds = 12345;
    const loomcrate::result_t result = loomcrate::parseTimestamp(reinterpret_cast<const char *>(data), size, seconds);
    if (result != 0 && result != -4)
        __builtin_trap();
    if (result == -4 && seconds != -1)
        __builtin_trap();
    if (size <= 21 && result != -4)
        __builtin_trap();
    if (result == 0 && seconds != 0) {
        std::string text;
        const loomcrate::result_t formatted = loomcrate::formatTimestamp(seconds, text);
        if ((formatted == 0) != (text.size() == 20))
            __builtin_trap();
    }
    return 0;
}
