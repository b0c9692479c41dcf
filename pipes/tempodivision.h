#pragma once

// A count of MIDI clock messages (24 per quarter note) as a musical division: the text the user
// sees ("1/16", "1/8T", "1/16•", "1 bar") and the key form that pipe JSON and parameter metadata
// use as an option token. Pure functions; texts are not translated.

#include <QString>

#include <cstdint>

// For a count of the division table, its text ("T" ends a triplet, "•" (U+2022) a dotted value);
// for any other count "1 / %1 clocks" with the count in decimal. A caller holding a wider integer
// passes its low 16 bits.
QString tempoDivisionText(uint16_t clocks);
// For a count of the division table, the same text as tempoDivisionText; else empty.
QString tempoDivisionKey(uint16_t clocks);
