#pragma once

// The parameter indexes of the two CC LFO kinds (the engine's parameter numbers), shared by their
// editor pipes.

#include <cstdint>

namespace lfoparams {

enum : int32_t {
    kCC = 1,
    kResolution = 2,
    kRate = 3,
    kPhase = 4,
    kDepth = 5,
    kWaveform = 6,
    kDutyCycle = 7,
    kStarted = 8,
    kOutputEnabled = 9,
    kMode = 10,            // modifier only
    kRetrigger = 11,       // modifier only
    kSyncToBpm = 12,       // modifier only
    kRetriggerOnSysCommon = 13, // modifier only
    kStartOnSysCommon = 14,     // modifier only
    kManualRetrigger = 15,
    kOneShot = 16,
    k14Bit = 17,
};

} // namespace lfoparams
