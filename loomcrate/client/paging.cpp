/*
 * Reads the two paging headers as plain numbers and checks them against what a taxonomy listing or
 * a search may announce. A listing must have records, pages within the count the records fill, and
 * values within int range. A search may be empty, but only with both values zero.
 */
#include "loomcrate/client/paging.h"

#include <limits>

namespace loomcrate {

namespace {

// The sentinel 2^32 is returned as soon as the digits pass 32 bits. Stopping there keeps the
// accumulation from overflowing on a long digit string.
constexpr uint64_t kBeyond32Bits = uint64_t(std::numeric_limits<uint32_t>::max()) + 1;

bool fitsInt(uint64_t value)
{
    return value <= uint64_t(std::numeric_limits<int32_t>::max());
}

} // namespace

uint64_t readPagingValue(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    uint64_t value = 0;
    // Reading stops at the first non-digit, so "12abc" reads 12, and "" or "abc" read 0.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + uint64_t(text[pos] - '0');
        if (value >= kBeyond32Bits)
            return kBeyond32Bits;
    }
    return value;
}

result_t readListingTotals(const std::string *totalHeader, const std::string *pagesHeader, PagingTotals &out)
{
    if (!totalHeader || !pagesHeader)
        return -1;
    const uint64_t total = readPagingValue(*totalHeader);
    const uint64_t pages = readPagingValue(*pagesHeader);
    if (total == 0 || pages == 0 || !fitsInt(total) || !fitsInt(pages))
        return -4;
    // A listing asks for its pages one by one: never more than the announced records fill.
    if (pages > (total + kListingPageSize - 1) / kListingPageSize)
        return -4;
    out.total = int(total);
    out.totalPages = int(pages);
    return 0;
}

result_t readSearchTotals(const std::string *totalHeader, const std::string *pagesHeader, PagingTotals &out)
{
    if (!totalHeader || !pagesHeader)
        return -1;
    const uint64_t total = readPagingValue(*totalHeader);
    const uint64_t pages = readPagingValue(*pagesHeader);
    // Unlike a listing, a search may return no results, so total 0 with pages 0 is accepted.
    if ((total == 0) != (pages == 0) || !fitsInt(total) || !fitsInt(pages))
        return -4;
    out.total = int(total);
    out.totalPages = int(pages);
    return 0;
}

} // namespace loomcrate
