/*
 * Implements the xoshiro128** generator: setState loads four little-endian words, and next returns
 * a scrambled value from word 1 before advancing all four words.
 */
#include "pipecore/midirandom.h"

namespace {
inline uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
} // namespace

Xoshiro128StarStarRNG::Xoshiro128StarStarRNG() : m_s{0, 0, 0, 0} {}

void Xoshiro128StarStarRNG::setState(const uint8_t state[16])
{
    // Byte 4*i is the low byte of word i.
    for (int i = 0; i < 4; ++i)
        m_s[i] = uint32_t(state[4 * i]) | uint32_t(state[4 * i + 1]) << 8 | uint32_t(state[4 * i + 2]) << 16 |
                 uint32_t(state[4 * i + 3]) << 24;
}

uint32_t Xoshiro128StarStarRNG::next()
{
    const uint32_t result = rotl(m_s[1] * 5, 7) * 9;
    const uint32_t t = m_s[1] << 9;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 11);
    return result;
}
