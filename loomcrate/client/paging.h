#pragma once

// The paging headers of the service's listings and searches ("X-WP-Total": records in all,
// "X-WP-TotalPages": pages of them) and what the client accepts of them. Pure functions, any
// thread.

#include "document/loomcraterecords.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace loomcrate {

// Records per page of the taxonomy listings.
inline constexpr int kListingPageSize = 30;

struct PagingTotals
{
    int total = 0;
    int totalPages = 0;
};

// The header's leading decimal digits (after blanks) as an unsigned number, 0 when it has none;
// a value past 32 bits comes back as UINT32_MAX + 1.
uint64_t readPagingValue(std::string_view text);

// A taxonomy listing's first page (headers null when missing): -1 when either header is missing;
// -4 when either value is 0, lies beyond 32 signed bits, or the pages are more than the records
// need at kListingPageSize per page; else 0 with out filled.
result_t readListingTotals(const std::string *totalHeader, const std::string *pagesHeader, PagingTotals &out);

// A search page: -1 when either header is missing; -4 unless both are 0 or both are not, or when
// either lies beyond 32 signed bits; else 0 with out filled.
result_t readSearchTotals(const std::string *totalHeader, const std::string *pagesHeader, PagingTotals &out);

} // namespace loomcrate
