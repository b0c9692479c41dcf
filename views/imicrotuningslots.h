#pragma once

// The hub's microtuning slots as the microtunings dialog reads and writes them. The hub mirror
// answers for a connected hub; tests give a fake. GUI thread only.

#include "pipes/microtuning.h"

#include <cstdint>
#include <vector>

class IMicrotuningSlots
{
public:
    virtual ~IMicrotuningSlots() = default;

    // The number of slots the hub has.
    virtual uint8_t microtuningCount() const = 0;
    // A slot's record, owned by the implementer and valid until the next write; null for an index
    // at or above the count.
    virtual const Microtuning *microtuning(uint8_t index) const = 0;
    // Writes a slot on the hub and the implementer's copy; `name` is UTF-8 and NUL-terminated.
    // False when the hub refuses it (a slot above 7, values of 512 bytes or more, a name longer
    // than 511 bytes) or the exchange fails.
    virtual bool writeMicrotuning(uint8_t slot, const std::vector<float> &values, const char *name) = 0;
};
