// A patch's full record as the service may send it, read on top of a listed record. For any
// input: the result is 0, -3 or -4; the listed fields never change; a failure leaves the output
// record as it was.

#include "loomcrate/client/mapping.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    loomcrate::Patch listed;
    listed.id = 12;
    listed.title = "Listed";
    listed.categories = {{3, "arp", "Arp"}};
    loomcrate::PatchExtended out;
    out.revision = "untouched";
    const loomcrate::PatchExtended before = out;
    const loomcrate::result_t result = loomcrate::readPatchExtended(body, listed, out);
    if (result != 0 && result != -3 && result != -4)
        __builtin_trap();
    if (result < 0 && !(out == before))
        __builtin_trap();
    if (result == 0 && !(static_cast<const loomcrate::Patch &>(out) == listed))
        __builtin_trap();
    return 0;
}
