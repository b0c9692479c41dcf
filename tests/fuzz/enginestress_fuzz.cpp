// Stores, mapping records, events, ticks, editor operations and host step calls chosen by the
// fuzz input never make the hub model misbehave: no sanitizer report, no hang, no event left in
// the queue, and a store made through the editor alone always verifies.

#include "support/enginestress.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enginestress::ByteChoices choices(data, size);
    const std::string failure = enginestress::runWorld(choices, 4000);
    if (!failure.empty()) {
        std::fprintf(stderr, "enginestress: %s\n", failure.c_str());
        abort();
    }
    return 0;
}
