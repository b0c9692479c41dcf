#pragma once

// The texts of the patch-sharing service's requests and answers: percent-encoding of query values
// and the service's timestamps ("2021-03-04T10:20:30+02:00"). Pure functions, any thread.

#include "document/loomcraterecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace loomcrate {

// Every byte that is a space, one of "#$%&'+,/:;<=>?@[\]^`{|}~ or 0x80 and above becomes "%" and
// two lowercase hexadecimal digits; every other byte is copied.
std::string urlEncode(std::string_view text);

// Reads "YYYY-MM-DDTHH:MM:SS" as UTC, corrected by a following "+HH:MM" or "-HH:MM" offset (an
// unreadable offset leaves it uncorrected; any other character after the seconds ends the text).
// out is -1 first; 0 with out set, or -4 for a text of 21 characters or fewer, an unreadable time
// or one that comes out as -1.
result_t parseTimestamp(const char *text, size_t length, int64_t &out);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; 0 gives "9999-12-31T:23:59:59Z". -4 with out empty for a time
// that does not give exactly 20 characters (years outside 1000 to 9999).
result_t formatTimestamp(int64_t seconds, std::string &out);

} // namespace loomcrate
