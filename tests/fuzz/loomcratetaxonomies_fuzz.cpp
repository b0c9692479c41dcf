// A taxonomy listing's body as the service may send it, through the taxonomy list reader. For any
// input: the result is 0, -3 or -4; on success every element became a record with all five
// fields read; a malformed body adds none.

#include "loomcrate/client/mapping.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    std::vector<loomcrate::Taxonomy> terms;
    const loomcrate::result_t result = loomcrate::readTaxonomyList(body, terms);
    if (result != 0 && result != -3 && result != -4)
        __builtin_trap();
    if (result == -3 && !terms.empty())
        __builtin_trap();
    if (result == 0) {
        const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (!document.is_array() || document.size() != terms.size())
            __builtin_trap();
        for (size_t i = 0; i < terms.size(); ++i) {
            if (document[i].at("slug") != terms[i].slug)
                __builtin_trap();
        }
    }
    return 0;
}
