#pragma once

// The patch browser's small search syntax and its sort orders, as pure functions (any thread).
//
// A search text is split at spaces; "category:<slug>" and "author:<slug>" (prefixes as written,
// case-sensitive) name a term by its slug, "before:<time>" and "after:<time>" a modification time in
// the service's timestamp form ("2021-01-01T00:00:00+00:00"; a date alone is dropped); every other
// word, an unknown slug's included, is free text. searchTextFor writes parameters back as such a
// text, so that a click on a term shows what is searched for.

#include "document/loomcraterecords.h"
#include "loomcrate/client/queryparams.h"

#include <QHash>
#include <QString>

// Every category, tag and author seen in the results, by id and by slug (the three kinds share
// both maps; a later term with the same id or slug replaces the earlier one).
using LoomcrateTermsById = QHash<int, loomcrate::TaxonomyInline>;
using LoomcrateIdsBySlug = QHash<QString, int>;

// Fresh parameters from the search text: categories, author, before, after and search, each set
// only when the text gives it.
loomcrate::QueryParams parseSearchText(const QString &text, const LoomcrateIdsBySlug &slugToId);

// The search text of the parameters: the search text, "before:", "after:", then "author:",
// "category:" and "tag:" with the slug of each id found in the map (ids not found are left out).
QString searchTextFor(const loomcrate::QueryParams &params, const LoomcrateTermsById &idToTaxonomy);

// The sort orders, the index in the sort box.
enum LoomcrateOrderBy {
    OB_MODIFIED_DESC = 0,
    OB_MODIFIED_ASC = 1,
    OB_VIEW_COUNT_DESC = 2,
    OB_VIEW_COUNT_ASC = 3,
    OB_DOWNLOAD_COUNT_DESC = 4,
    OB_DOWNLOAD_COUNT_ASC = 5,
    OB_LIKE_COUNT_DESC = 6,
    OB_LIKE_COUNT_ASC = 7,
    OB_COUNT = 8,
};

// Sets order and orderby for the sort order (an index outside 0 to 7 counts as 0).
void applyOrder(loomcrate::QueryParams &params, int orderBy);
// The stored name of a sort order ("modified_desc" ... "like_count_asc"; outside 0 to 7 the first).
QString orderBySettingName(int orderBy);
// The first sort order whose stored name the text begins with; none: OB_MODIFIED_DESC.
int orderByFromSettingText(const QString &text);
// The sort box's item texts: "Modified ˅", "Modified ˄", ... "Likes ˄".
QString orderByItemText(int orderBy);
