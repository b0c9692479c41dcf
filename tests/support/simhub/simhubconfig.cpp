/*
 * Converts device version words to text and back, and orders them by major, then minor, then
 * patch, although a word keeps minor in its low byte and patch in the byte above it.
 */
#include "simhub/simhubconfig.h"

#include <cstdio>

int simCompareVersions(uint32_t a, uint32_t b)
{
    // Rebuilds the word as major, minor, patch from high to low byte and drops bit 31, so 1.16.8
    // (0x00010810) becomes 0x011008 and sorts below 1.17.0 (0x011100).
    const auto order = [](uint32_t w) { return (w >> 16 & 0xFF) << 16 | (w & 0xFF) << 8 | (w >> 8 & 0xFF); };
    return order(a) < order(b) ? -1 : order(a) > order(b) ? 1 : 0;
}

bool simParseVersion(const std::string &text, uint32_t *word)
{
    uint32_t parts[3] = {};
    size_t part = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c == '.') {
            // A dot needs at least one digit before it, and a third dot fails here.
            if (digits == 0 || ++part > 2)
                return false;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 3)
            return false;
        parts[part] = parts[part] * 10 + uint32_t(c - '0');
        if (parts[part] > 255)
            return false;
    }
    if (part != 2 || digits == 0)
        return false;
    *word = simVersionWord(parts[0], parts[1], parts[2]);
    return true;
}

std::string simVersionText(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u", word >> 16 & 0xFF, word & 0xFF, word >> 8 & 0xFF);
    return text;
}
