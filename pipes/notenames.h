#pragma once

// The name tables of note texts, shared by the text form of note values and the parsers of typed
// note text. Latin-1 literals of the program.

#include <cstdint>

// Pitch classes 0-11.
inline constexpr const char *kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Scale degrees 0-12; the last is the octave.
inline constexpr const char *kDegreeNames[13] = {"I",  "I#", "II",  "II#", "III", "IV", "IV#",
                                                 "V",  "V#", "VI",  "VI#", "VII", "I^"};
// Roman numerals 1-15, at index 0-14.
inline constexpr const char *kRomanNumerals[15] = {"I",  "II", "III", "IV",  "V",    "VI",  "VII", "VIII",
                                                   "IX", "X",  "XI",  "XII", "XIII", "XIV", "XV"};

// The octave shift of a note naming style: the octave number of a note is value / 12 - shift - 1.
// Style 1 (middle C is C5) gives -1, style 3 (middle C is C3) gives +1, every other style 0.
constexpr int32_t noteOctaveShift(int32_t style)
{
    return (style >= 1 && style <= 3) ? style - 2 : 0;
}
