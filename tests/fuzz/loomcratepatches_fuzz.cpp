// A search page's body as the patch-sharing service may send it, through the patch list reader.
// For any input: the result is 0, -3 or -4; on success every element of the array became a
// record, and a malformed body adds none.

#include "loomcrate/client/mapping.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    std::vector<loomcrate::Patch> patches;
    const loomcrate::result_t result = loomcrate::readPatchList(body, patches);
    if (result != 0 && result != -3 && result != -4)
        __builtin_trap();
    if (result == -3 && !patches.empty())
        __builtin_trap();
    if (result == 0) {
        const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (!document.is_array() || document.size() != patches.size())
            __builtin_trap();
    }
    return 0;
}
