#pragma once

// Records of the Note Remap, Channel Remap and CC Remap kinds, and the range mapping they share.
// All three keep four bounds in bytes 0-3 (inLow, inHigh, outLow, outHigh); bytes 4-9 stay 0.

#include "pipecore/pipe.h"

// Bounds are masked on the way in: 7 bits for notes and controllers, 4 bits for channels (0-15).
void note_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
void channel_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
void cc_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);

// Four bounds in record order: inLow, inHigh, outLow, outHigh. Masked both ways.
void note_remap_get_ranges(const pipe_t *p, uint8_t out[4]);
void note_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]);
void channel_remap_get_ranges(const pipe_t *p, uint8_t out[4]);
void channel_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]);
// CC Remap reads its bounds unmasked with pipe_get_bytes0_3.
void cc_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]);

// Maps *value from the closed input range (either order) onto the output range, rounding half away
// from zero in single precision. Returns false and leaves *value alone when it lies outside the input
// range. A single-value range on either side maps everything to outLow.
bool range_remap_value(uint8_t *value, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);

// Maps every set channel bit (0-15) through range_remap_value; channels outside the input range drop out.
uint16_t remap_channel_mask(uint16_t mask, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
