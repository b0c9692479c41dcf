/*
 * Translates between what the user sees and loomcrate::QueryParams. One direction parses
 * search-box text into category, author, time and free-text parameters; the other writes
 * parameters back as box text. Sort orders are indices in which each pair shares a field,
 * descending at even and ascending at odd indices. applyOrder, the stored setting names and the
 * combo labels all derive from that index.
 */
#include "loomcrate/browser/loomcratesearch.h"

#include "loomcrate/client/textcodec.h"

#include <QStringList>

#include <string>
#include <vector>

namespace {

// Stored setting names in OrderBy index order, one descending/ascending pair per field.
const char *const kOrderNames[OB_COUNT] = {
    "modified_desc",       "modified_asc",       "view_count_desc", "view_count_asc",
    "download_count_desc", "download_count_asc", "like_count_desc", "like_count_asc",
};

// One label per field, picked by order / 2.
const char *const kOrderLabels[OB_COUNT / 2] = {"Modified", "Views", "Downloads", "Likes"};

const QLatin1String kCategoryPrefix("category:");
const QLatin1String kAuthorPrefix("author:");
const QLatin1String kBeforePrefix("before:");
const QLatin1String kAfterPrefix("after:");

int validOrder(int orderBy)
{
    // Any out-of-range index becomes OB_MODIFIED_DESC, which keeps every table lookup in bounds.
    return orderBy >= 0 && orderBy < OB_COUNT ? orderBy : OB_MODIFIED_DESC;
}

// The time of a "before:" or "after:" word; false when unreadable.
bool readTime(const QString &text, int64_t &seconds)
{
    const std::string utf8 = text.toStdString();
    // parseTimestamp signals success with 0. Any other result leaves the word without effect.
    return loomcrate::parseTimestamp(utf8.data(), utf8.size(), seconds) == 0;
}

} // namespace

loomcrate::QueryParams parseSearchText(const QString &text, const LoomcrateIdsBySlug &slugToId)
{
    std::vector<int> categories;
    std::vector<int> authors;
    QStringList freeText;
    bool hasBefore = false;
    bool hasAfter = false;
    int64_t before = 0;
    int64_t after = 0;

    // A slug found joins its list; one not found is free text (a prefix alone names nothing).
    auto term = [&](const QString &rest, std::vector<int> &ids) {
        if (rest.isEmpty())
            return;
        const auto found = slugToId.constFind(rest);
        if (found != slugToId.cend())
            ids.push_back(found.value());
        else
            freeText.append(rest);
    };

    // Split on single spaces with empty parts skipped. There is no quoting, so a slug or time
    // cannot contain a space.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // Prefixes are matched case-sensitively. A later "before:" or "after:" word replaces an
        // earlier one, and an unreadable time drops its word.
        if (word.startsWith(kCategoryPrefix)) {
            term(word.mid(kCategoryPrefix.size()), categories);
        } else if (word.startsWith(kAuthorPrefix)) {
            term(word.mid(kAuthorPrefix.size()), authors);
        } else if (word.startsWith(kBeforePrefix)) {
            int64_t seconds = 0;
            if (readTime(word.mid(kBeforePrefix.size()), seconds)) {
                before = seconds;
                hasBefore = true;
            }
        } else if (word.startsWith(kAfterPrefix)) {
            int64_t seconds = 0;
            if (readTime(word.mid(kAfterPrefix.size()), seconds)) {
                after = seconds;
                hasAfter = true;
            }
        } else {
            freeText.append(word);
        }
    }

    loomcrate::QueryParams params;
    if (!categories.empty())
        params.setCategories(categories);
    if (!authors.empty())
        params.setAuthors(authors);
    if (hasBefore)
        params.setBefore(before);
    if (hasAfter)
        params.setAfter(after);
    // Example: "category:bass warm pad" with bass → 12 gives categories {12} and search "warm
    // pad". An unknown slug "category:xyz" joins the search as "xyz".
    if (!freeText.isEmpty())
        params.setSearch(freeText.join(QLatin1Char(' ')).toStdString());
    return params;
}

QString searchTextFor(const loomcrate::QueryParams &params, const LoomcrateTermsById &idToTaxonomy)
{
    QStringList words;
    // Output order is free text, times, authors, categories, tags. Ids missing from the map are
    // left out.
    if (params.isSet(loomcrate::KEY_SEARCH))
        words.append(QString::fromStdString(params.search()));
    auto time = [&](loomcrate::QueryKey key, const char *prefix, int64_t seconds) {
        std::string text;
        if (params.isSet(key) && loomcrate::formatTimestamp(seconds, text) == 0)
            words.append(QLatin1String(prefix) + QString::fromStdString(text));
    };
    time(loomcrate::KEY_BEFORE, "before:", params.before());
    time(loomcrate::KEY_AFTER, "after:", params.after());
    auto terms = [&](loomcrate::QueryKey key, const char *prefix) {
        if (!params.isSet(key))
            return;
        for (int id : params.ids(key)) {
            const auto found = idToTaxonomy.constFind(id);
            if (found != idToTaxonomy.cend())
                words.append(QLatin1String(prefix) + QString::fromStdString(found->slug));
        }
    };
    terms(loomcrate::KEY_AUTHOR, "author:");
    terms(loomcrate::KEY_CATEGORIES, "category:");
    terms(loomcrate::KEY_TAGS, "tag:");
    return words.join(QLatin1Char(' '));
}

void applyOrder(loomcrate::QueryParams &params, int orderBy)
{
    static const loomcrate::OrderByField kFields[OB_COUNT / 2] = {
        loomcrate::ORDER_BY_MODIFIED, loomcrate::ORDER_BY_VIEW_COUNT, loomcrate::ORDER_BY_DOWNLOAD_COUNT,
        loomcrate::ORDER_BY_LIKE_COUNT};
    const int order = validOrder(orderBy);
    // Example: index 5 → kFields[2] (download count), and 5 % 2 = 1 gives ascending.
    params.setOrderBy(kFields[order / 2]);
    params.setOrder(order % 2 == 0 ? loomcrate::ORDER_DESC : loomcrate::ORDER_ASC);
}

QString orderBySettingName(int orderBy)
{
    return QLatin1String(kOrderNames[validOrder(orderBy)]);
}

int orderByFromSettingText(const QString &text)
{
    for (int order = 0; order < OB_COUNT; ++order) {
        // Prefix match in table order. Text that matches no name gives OB_MODIFIED_DESC.
        if (text.startsWith(QLatin1String(kOrderNames[order])))
            return order;
    }
    return OB_MODIFIED_DESC;
}

QString orderByItemText(int orderBy)
{
    const int order = validOrder(orderBy);
    // "˅" (U+02C5) for the descending orders, "˄" (U+02C4) for the ascending ones.
    const QChar arrow(order % 2 == 0 ? 0x02C5 : 0x02C4);
    // Example: index 2 → "Views" followed by the descending arrow.
    return QStringLiteral("%1 %2").arg(QLatin1String(kOrderLabels[order / 2])).arg(arrow);
}
