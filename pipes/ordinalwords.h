#pragma once

// "1st" to "8th": the words that number the eight like fields of a kind in parameter names and
// keys (the Harmonizer's intervals, the CC table's slots).

#include <QString>

#include <cstdint>

inline constexpr const char *kOrdinalWords[8] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};

// The word of position 1-8; empty for any other.
inline QString ordinalWord(int32_t position)
{
    return position >= 1 && position <= 8 ? QString::fromLatin1(kOrdinalWords[position - 1]) : QString();
}
