#pragma once

// IEEE-754 single-precision bits computed arithmetically, so records carry the same bits on every host.

#include <cstdint>

uint32_t float_to_bits(float value);
float bits_to_float(uint32_t bits);
