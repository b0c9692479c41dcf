// The patch browser's search box: any text typed (or pasted) there is read by parseSearchText over
// the terms seen in the results. For any input the reading ends, and the text written back for the
// parameters (searchTextFor) reads again as the same categories, authors and free text; "before:"
// and "after:" are left out of the comparison (their written form is a date the reader takes as too
// short). The sort order's stored text is read too: any text gives one of the eight orders, whose
// own name reads back as it.
// Input: the search text's bytes, UTF-8 (at most 4 KiB are used); the same bytes as the stored
// order text.

#include "loomcrate/browser/loomcratesearch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kMaxInput = 4096;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Terms
{
    LoomcrateTermsById byId;
    LoomcrateIdsBySlug bySlug;

    Terms()
    {
        const struct
        {
            int id;
            const char *slug;
        } known[] = {{12, "arp"}, {14, "bass"}, {41, "bob"}, {9, "warm"}, {3, "a"}, {77, "category:arp"}};
        for (const auto &k : known) {
            byId.insert(k.id, loomcrate::TaxonomyInline{k.id, k.slug, k.slug});
            bySlug.insert(QString::fromLatin1(k.slug), k.id);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    static const Terms terms;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const loomcrate::QueryParams params = parseSearchText(text, terms.bySlug);
    const loomcrate::QueryParams again = parseSearchText(searchTextFor(params, terms.byId), terms.bySlug);
    check(params.categories() == again.categories());
    check(params.authors() == again.authors());
    check(params.search() == again.search());
    check(params.isSet(loomcrate::KEY_SEARCH) == again.isSet(loomcrate::KEY_SEARCH));
    check(!params.isSet(loomcrate::KEY_TAGS) && !params.isSet(loomcrate::KEY_PLATFORMS));

    const int order = orderByFromSettingText(text);
    check(order >= 0 && order < OB_COUNT);
    check(orderByFromSettingText(orderBySettingName(order)) == order);
    loomcrate::QueryParams sorted;
    applyOrder(sorted, order);
    check(sorted.isSet(loomcrate::KEY_ORDER) && sorted.isSet(loomcrate::KEY_ORDER_BY));
    return 0;
}
