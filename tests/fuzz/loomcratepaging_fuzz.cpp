// The paging headers X-WP-Total and X-WP-TotalPages as the service may send them (the input split
// at its first line feed; no line feed: the second header missing). For any input: a listing is
// accepted only with pages that its records need, a search only with totals that agree, and
// accepted totals fit in 32 signed bits.

#include "loomcrate/client/paging.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\n');
    const std::string total = input.substr(0, split);
    const std::string pages = split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::string *pagesHeader = split == std::string::npos ? nullptr : &pages;

    loomcrate::PagingTotals listing;
    const loomcrate::result_t listingResult = loomcrate::readListingTotals(&total, pagesHeader, listing);
    if (listingResult == 0) {
        if (listing.total <= 0 || listing.totalPages <= 0
            || int64_t(listing.totalPages) > (int64_t(listing.total) + loomcrate::kListingPageSize - 1)
                    / loomcrate::kListingPageSize)
            __builtin_trap();
    } else if (listingResult != -1 && listingResult != -4) {
        __builtin_trap();
    }
    if (!pagesHeader && listingResult != -1)
        __builtin_trap();

    loomcrate::PagingTotals search;
    const loomcrate::result_t searchResult = loomcrate::readSearchTotals(&total, pagesHeader, search);
    if (searchResult == 0) {
        if (search.total < 0 || search.totalPages < 0 || (search.total == 0) != (search.totalPages == 0))
            __builtin_trap();
    } else if (searchResult != -1 && searchResult != -4) {
        __builtin_trap();
    }
    return 0;
}
