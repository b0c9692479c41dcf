#pragma once

// Old binary preset streams (versions 256 to 277) hold pipe and mapping records in the layouts of
// their time; these functions turn one record read from such a stream into records of today's
// layout. An old record may become two (an old Filter split into a Channel Filter and a Filter) or be
// rebuilt as a fresh record of its kind whose parameter indexes moved; the mappings that targeted the
// old indexes follow through the parameter remap. Pure functions; any thread.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <cstdint>
#include <utility>
#include <vector>

// One record of today's layout and the parameter indexes (old -> new) that mappings of the old
// record must be moved by.
struct UpgradedPipe
{
    pipe_t record = {};
    std::vector<std::pair<int, int>> parameterRemap;
};

// The records one pipe entry of a stream of `version` becomes, in chain order: at least one (the
// record itself, changed where its kind's rules say so). A stream of the current version gives the
// record unchanged.
std::vector<UpgradedPipe> upgradePipeRecord(const pipe_t &record, int version);

// A mapping record of a stream of `version` in today's layout (streams up to 275 kept the value
// mode and trigger in other bits of byte 4).
mapping_t upgradeMappingRecord(const mapping_t &record, int version);

// The rate of an LFO synced to the tempo as streams after 274 count it (a rate not in the table is
// kept).
uint16_t upgradeSyncedLfoRate(uint16_t rate);
