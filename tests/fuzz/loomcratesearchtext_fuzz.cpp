// The patch browser's search box: any text typed (or pasted) there is read by parseSearchText over
// the terms seen in the results. For any input the reading ends; categories and authors are ids of
// known terms only; the free text is words joined by single spaces; and the text written back for the
// parameters (searchTextFor) reads again as the same categories, authors and free text whenever no
// free word itself begins with a prefix (the rest of an unknown "author:category:x" is such a word,
// which a second reading takes as a prefixed word). "before:" and "after:" are left out of the
// comparison: their written form is a date the reader takes as too short. The sort order's stored
// text is read too: any text gives one of the eight orders, whose own name reads back as it.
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
    for (int id : params.categories())
        check(terms.byId.contains(id));
    for (int id : params.authors())
        check(terms.byId.contains(id));
    check(!params.isSet(loomcrate::KEY_TAGS) && !params.isSet(loomcrate::KEY_PLATFORMS));
    const QString search = QString::fromStdString(params.search());
    check(params.isSet(loomcrate::KEY_SEARCH) == !search.isEmpty());
    check(!search.contains(QLatin1String("  ")) && !search.startsWith(QLatin1Char(' ')) &&
          !search.endsWith(QLatin1Char(' ')));

    bool prefixedFreeWord = false;
    for (const QString &word : search.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        for (const char *prefix : {"category:", "author:", "before:", "after:"})
            prefixedFreeWord = prefixedFreeWord || word.startsWith(QLatin1String(prefix));
    }
    if (!prefixedFreeWord) {
        const loomcrate::QueryParams again = parseSearchText(searchTextFor(params, terms.byId), terms.bySlug);
        check(params.categories() == again.categories());
        check(params.authors() == again.authors());
        check(params.search() == again.search());
        check(params.isSet(loomcrate::KEY_SEARCH) == again.isSet(loomcrate::KEY_SEARCH));
    }

    const int order = orderByFromSettingText(text);
    check(order >= 0 && order < OB_COUNT);
    check(orderByFromSettingText(orderBySettingName(order)) == order);
    loomcrate::QueryParams sorted;
    applyOrder(sorted, order);
    check(sorted.isSet(loomcrate::KEY_ORDER) && sorted.isSet(loomcrate::KEY_ORDER_BY));
    return 0;
}
