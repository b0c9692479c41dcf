#pragma once

// A version of the hub's firmware, bootloader or hardware as four bytes: major, minor, patch and a
// flag byte (0 or 1) that takes no part in comparisons and that the version texts do not print.
// Versions order by major, then minor, then patch; equal versions have equal first three bytes.

#include <compare>
#include <cstdint>

struct version_info_t
{
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t flag = 0;

    friend constexpr std::strong_ordering operator<=>(const version_info_t &a, const version_info_t &b)
    {
        if (a.major != b.major)
            return a.major <=> b.major;
        if (a.minor != b.minor)
            return a.minor <=> b.minor;
        return a.patch <=> b.patch;
    }
    friend constexpr bool operator==(const version_info_t &a, const version_info_t &b)
    {
        return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
    }
};

static_assert(sizeof(version_info_t) == 4);
