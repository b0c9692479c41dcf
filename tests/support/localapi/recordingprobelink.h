#pragma once

// A hub's four probe slots as the probe-slot routes reach them (IProbeSlotWriter), for their tests
// and fuzz target: targets, filters and the link's state are plain members, every write is
// recorded in order as "filter <slot> <incomingMask> <outgoingChannelMask>" or "target <slot>
// <target>", and either kind of write can be refused. Header-only, with no test framework.

#include "app/probeslots.h"

#include <string>
#include <vector>

namespace localapi_fakes {

class RecordingProbeLink final : public IProbeSlotWriter
{
public:
    uint8_t probeSlotMode(uint8_t slot) const override { return slot < 4 ? modes[slot] : 0; }
    // A made-up hub time for a slot that watches a pipe.
    uint32_t probeSlotValue(uint8_t slot) const override { return slot < 4 && modes[slot] ? 7000u + slot : 0; }
    bool applyProbeSlotMode(uint8_t slot, uint8_t mode) override
    {
        writes.push_back("target " + std::to_string(slot) + " " + std::to_string(mode));
        if (refuseTarget || slot >= 4)
            return false;
        modes[slot] = mode;
        return true;
    }
    ProbeFilter probeSlotFilter(uint8_t slot) const override { return slot < 4 ? filters[slot] : ProbeFilter(); }
    bool applyProbeSlotFilter(uint8_t slot, const ProbeFilter &filter) override
    {
        writes.push_back("filter " + std::to_string(slot) + " " + std::to_string(filter.incomingMask) + " " +
                         std::to_string(filter.outgoingChannelMask));
        if (refuseFilter || slot >= 4)
            return false;
        filters[slot] = filter;
        return true;
    }
    bool isLinkConnected() const override { return linkConnected; }
    bool isDeviceConnected() const override { return deviceConnected; }

    uint8_t modes[4] = {0, 0, 0, 0};
    ProbeFilter filters[4];
    bool linkConnected = true;
    bool deviceConnected = true;
    bool refuseFilter = false;
    bool refuseTarget = false;
    std::vector<std::string> writes;
};

} // namespace localapi_fakes
