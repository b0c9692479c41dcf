#pragma once

// The range lists of the range filters as RangeValue entries, and their text. The note and
// controller range filters keep a packed list (a single value in one byte with bit 7 clear, a range
// low..high in two bytes, low with bit 7 set, then high) and a count of the bytes in use; the
// channel range filter keeps a 16-bit set (bit c = channel c+1). Entries are (low, high) pairs, a
// single value having low equal to high. Record bytes are outside input: every reader here walks at
// most the nine packed bytes or the sixteen channel bits. GUI thread only (the note texts read the
// application's naming style).

#include "pipecore/pipe.h"
#include "pipes/valuetypes.h"

#include <QString>

#include <cstdint>
#include <vector>

using RangeEntries = std::vector<RangeValue::Entry>;

// The packed bytes of a list, in entry order, also past the ninth (the caller refuses a list that
// does not fit). Values are taken as 7 bits, as the record layer stores them.
std::vector<uint8_t> packRangeList(const RangeEntries &entries);

// The entries of the first `count` packed bytes (a count above 9 reads 9). A range start in the last
// counted byte gives no entry.
RangeEntries unpackRangeList(const uint8_t *bytes, int count);
// The entries of a note or controller range filter record.
RangeEntries unpackRangeList(const pipe_t &pipe);

// One entry (c+1, d+1) for each run of set bits c..d, lowest first: channels 1-16.
RangeEntries channelMaskToRanges(uint16_t mask);
// Bits low-1..high-1 for each entry; channels outside 1-16 are left out, a pair given high first
// counts as the sorted pair.
uint16_t channelRangesToMask(const RangeEntries &entries);

// "None" for no entries; else the entries joined by ", ", a single value as itself and a range as
// "low-high". With `notes` each value is a note text in the application's naming style (a value
// above 127 shows as 127), else a decimal number.
QString rangeListText(const RangeEntries &entries, bool notes);
