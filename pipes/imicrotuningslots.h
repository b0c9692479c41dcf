#pragma once

// The hub's microtuning slots as the microtunings dialog reads and writes them. The hub mirror
// (ZentrelSync, device) answers for a connected hub; tests give a fake. It sits here, below both
// the device link and the views, so that the mirror can implement it and the dialog use it
// without either library depending on the other. GUI thread only.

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
    // Writes a slot (cent values, a UTF-8 NUL-terminated name or null) on the hub and the
    // implementer's copy. False, with nothing sent, for a slot above 7, more than 127 values, a
    // name longer than 511 bytes or a value the hub cannot hold (negative, not finite, too
    // large); false too when the exchange fails.
    virtual bool writeMicrotuning(uint8_t slot, const std::vector<float> &values, const char *name) = 0;
};
