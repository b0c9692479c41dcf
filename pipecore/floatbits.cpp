#include "pipecore/floatbits.h"

#include <cfloat>
#include <cmath>

uint32_t float_to_bits(float value)
{
    if (std::isnan(value))
        return 0x7F8004D2u;
    if (value == 0.0f)
        return 0;
    if (value > FLT_MAX)
        return 0x7F800000u;
    if (value < -FLT_MAX)
        return 0xFF800000u;

    uint32_t sign = 0;
    double m = value;
    if (m < 0) {
        sign = 0x80000000u;
        m = -m;
    }
    int e = 0;
    while (m >= 2.0) {
        m /= 2.0;
        ++e;
    }
    while (m < 1.0) {
        m *= 2.0;
        --e;
    }
    if (e >= -126)
        return sign | uint32_t(e + 127) << 23 | uint32_t((m - 1.0) * 8388608.0);
    // Subnormal: scale the mantissa down to exponent -126 and store exponent field 0.
    while (e < -126) {
        m /= 2.0;
        ++e;
    }
    return sign | uint32_t(m * 8388608.0);
}

float bits_to_float(uint32_t bits)
{
    const bool negative = bits & 0x80000000u;
    const int exponent = int((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 255) {
        if (mantissa != 0)
            return NAN;
        return negative ? -INFINITY : INFINITY;
    }
    double v;
    if (exponent == 0) {
        if (mantissa == 0)
            return 0.0f;
        v = std::ldexp(double(mantissa), -149);
    } else {
        v = std::ldexp(1.0 + double(mantissa) / 8388608.0, exponent - 127);
    }
    return float(negative ? -v : v);
}
