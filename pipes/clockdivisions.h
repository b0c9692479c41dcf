#pragma once

// The lists of clock counts (MIDI clock messages, 24 per quarter note) that the synchronised kinds
// offer for a rate, a period or a length, and the choice values over them. A stored count that is
// not in a list still shows its own text (tempoDivisionText); the choice then selects the first
// entry not below it. Pure functions; GUI thread only like the rest of the pipe model.

#include "pipecore/records_arpeggiator.h"
#include "pipes/valuetypes.h"

#include <cstdint>
#include <span>

// The 22 divisions from "1/32T" (2) to "16 bars" (1536): CC LFO synced rates, Note Repeater and
// Arpeggiator time divisions and quantized note lengths, synced Note Length lengths, synced Delay
// times. The engine's mapped values step through the same table.
inline constexpr std::span<const uint16_t, 22> kClockDivisions{note_repeater_clock_table};

// The 19 periods from "1/64" (1) to "64 bars" (6144) of the synchronised Chance gate.
inline constexpr uint16_t kClockPeriodTable[19] = {1,  2,  3,  4,   6,   8,   12,   16,   24,  32,
                                                   48, 64, 96, 192, 384, 768, 1536, 3072, 6144};
inline constexpr std::span<const uint16_t, 19> kClockPeriods{kClockPeriodTable};

// The position of the first count not below `clocks`; -1 when every count is below it.
int32_t clockIndexAtOrAbove(std::span<const uint16_t> counts, uint32_t clocks);

// The position of the count nearest to `clocks` (the higher one of two as near); -1 for no counts.
int32_t clockIndexNearest(std::span<const uint16_t> counts, uint32_t clocks);

// A choice over the counts: labels their tempoDivisionText, tokens their tempoDivisionKey, selected
// clockIndexAtOrAbove(clocks). When `clocks` is none of the counts, `nearest` is
// clockIndexNearest(clocks): the option that pipe JSON writes in its place.
ComboValue clockChoice(std::span<const uint16_t> counts, uint32_t clocks);

// The count at a choice's selected option; false when the selection lies outside the list.
bool clockAtChoice(std::span<const uint16_t> counts, const ComboValue &choice, uint16_t *clocks);
