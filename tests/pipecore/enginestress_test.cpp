// The randomized stress of the hub model over a fixed set of seeds: random and nearly valid
// stores, mapping records, events, ticks and editor operations through the verifier and the
// engine. The sanitizers watch every step; the run itself checks what must hold for any store.
// `make fuzz` drives the same generator from fuzz input for longer.

#include "support/enginestress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(EngineStress, RandomWorldsStaySound)
{
    constexpr uint64_t kSeeds = 3000;
    constexpr uint32_t kStepsPerWorld = 200;
    enginestress::StressStats stats;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        enginestress::SeededChoices choices(seed * 0x2545F4914F6CDD1Dull);
        const std::string failure = enginestress::runWorld(choices, kStepsPerWorld, &stats);
        EXPECT_EQ(failure, "") << "seed " << seed;
    }
    // The generator reaches both sides of the verifier and drives the engine.
    EXPECT_EQ(stats.worlds, kSeeds);
    EXPECT_GT(stats.verifiedOk, kSeeds / 4);
    EXPECT_GT(stats.verifyRefused, kSeeds / 10);
    EXPECT_GT(stats.inputs, kSeeds * kStepsPerWorld / 4);
    EXPECT_GT(stats.outputs, 0u);
    EXPECT_GT(stats.edits, 0u);
    EXPECT_GT(stats.mappingEdits, 0u);
    RecordProperty("slowest_step_us", std::to_string(stats.slowestStepMicros));
}

} // namespace
