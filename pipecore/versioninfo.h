#pragma once

// A version of the hub's firmware, bootloader or hardware as four bytes: major, minor, patch and a
// flag byte (0 or 1) that takes no part in comparisons and that the version texts do not print.
// Versions order by major, then minor, then patch; equal versions have equal first three bytes.
//
// On the wire a version is one 32-bit device value w: major = bits 16-23, minor = bits 0-7,
// patch = bits 8-15, flag = bit 31 (1.16.8 is 0x00010810).

#include <compare>
#include <cstdint>

struct version_info_t
{
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t flag = 0;

    constexpr version_info_t() = default;
    constexpr version_info_t(uint8_t major, uint8_t minor, uint8_t patch, uint8_t flag = 0)
        : major(major), minor(minor), patch(patch), flag(flag)
    {
    }

    static constexpr version_info_t fromWord(uint32_t w)
    {
        return version_info_t(uint8_t(w >> 16), uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 31));
    }
    constexpr uint32_t toWord() const
    {
        return uint32_t(major) << 16 | uint32_t(patch) << 8 | minor | uint32_t(flag & 1) << 31;
    }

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
