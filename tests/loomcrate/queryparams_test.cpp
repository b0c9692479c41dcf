/*
 * Checks how QueryParams builds the patch list request path, tracks which keys are set in a bit
 * mask, and names its keys and ordering fields. Per-page is always written and defaults to 10.
 * Every other key appears only once it has been set, in key-index order, with list values joined
 * by commas and then URL-encoded.
 */
#include "loomcrate/client/queryparams.h"

#include <gtest/gtest.h>

using namespace loomcrate;

TEST(LoomcrateQueryParams, PathSendsPerPageAlwaysAndEveryOtherKeyOnlyWhenSet)
{
    struct Case
    {
        const char *name;
        QueryParams params;
        std::string path;
    };
    QueryParams search;
    search.setSearch("x y");
    QueryParams withCategories = search;
    withCategories.setCategories({3, 4});
    QueryParams everything;
    everything.setPerPage(5);
    everything.setSearch("synth & bass");
    everything.setBefore(1609459200);
    // Whether a key is sent also depends on its value: after set to 0 is left out, while the empty
    // category list below is still sent with an empty value.
    everything.setAfter(0); // set but 0: not sent
    everything.setInclude({1});
    everything.setExclude({2, 3});
    everything.setOffset(20);
    everything.setOrder(ORDER_DESC);
    everything.setOrderBy(ORDER_BY_LIKE_COUNT);
    everything.setSlugs({"a b", "c/d"});
    everything.setAuthors({10});
    everything.setAuthorsExclude({11});
    everything.setCategories({12});
    everything.setCategoriesExclude({13});
    everything.setPlatforms({7});
    everything.setPlatformsExclude({8});
    everything.setStates({1});
    everything.setStatesExclude({2});
    everything.setTags({100, 101});
    everything.setTagsExclude({102});
    QueryParams odd;
    odd.setOrder(Order(5));
    odd.setOrderBy(OrderByField(42));
    odd.setCategories({});
    // The year-10000 value cannot be formatted, so before is written with an empty value rather
    // than being dropped.
    odd.setBefore(253402300800); // cannot be formatted: an empty value

    const Case cases[] = {
        {"nothing set", QueryParams(), "/api/alpha/patches/?per_page=10"},
        {"search", search, "/api/alpha/patches/?per_page=10&search=x%20y"},
        {"search and categories", withCategories, "/api/alpha/patches/?per_page=10&search=x%20y&categories=3%2c4"},
        {"every key", everything,
         "/api/alpha/patches/?per_page=5&search=synth%20%26%20bass&before=2021-01-01T00:00:00Z&include=1"
         "&exclude=2%2c3&offset=20&order=desc&orderby=like_count&slug=a%20b%2cc%2fd&author=10&author_exclude=11"
         "&categories=12&categories_exclude=13&platforms=7&platforms_exclude=8&states=1&states_exclude=2"
         "&tags=100%2c101&tags_exclude=102"},
        {"odd values", odd, "/api/alpha/patches/?per_page=10&before=&order=desc&orderby=unknown&categories="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.params.path(), c.path);
    }
}

TEST(LoomcrateQueryParams, MaskHasOneBitPerKeyAndListsStayApart)
{
    QueryParams params;
    EXPECT_EQ(params.mask(), 0u);
    EXPECT_EQ(params.perPage(), 10u);
    EXPECT_EQ(params.orderBy(), ORDER_BY_ID);
    params.setPlatforms({7});
    params.setTags({1, 2});
    params.setPerPage(5);
    // Bits are indexed by key number, so three set keys give exactly these three bits.
    EXPECT_EQ(params.mask(), (1u << KEY_PLATFORMS) | (1u << KEY_TAGS) | (1u << KEY_PER_PAGE));
    EXPECT_EQ(params.platforms(), std::vector<int>({7}));
    EXPECT_EQ(params.tags(), std::vector<int>({1, 2}));
    EXPECT_TRUE(params.categories().empty());
    // ids on a key that holds text returns an empty list rather than failing.
    EXPECT_TRUE(params.ids(KEY_SEARCH).empty());
    params.unset(KEY_PER_PAGE);
    // Unsetting clears the bit, and perPage falls back to the default of 10.
    EXPECT_EQ(params.perPage(), 10u);
    const QueryParams copy = params;
    EXPECT_EQ(copy, params);
}

TEST(LoomcrateQueryParams, KeyAndOrderNames)
{
    const char *keys[] = {"per_page", "search",         "before",     "after",              "include",
                          "exclude",  "offset",         "order",      "orderby",            "slug",
                          "author",   "author_exclude", "categories", "categories_exclude", "platforms",
                          "platforms_exclude", "states", "states_exclude", "tags",          "tags_exclude"};
    // Names are indexed by key number 0 to 19; the numbers just outside that range give an empty
    // string.
    for (int key = 0; key < 20; ++key)
        EXPECT_EQ(loomcrateQueryKeyName(key), keys[key]);
    EXPECT_EQ(loomcrateQueryKeyName(20), "");
    EXPECT_EQ(loomcrateQueryKeyName(-1), "");
    const char *fields[] = {"author", "date", "id", "modified", "relevance", "slug", "title",
                            "view_count", "download_count", "like_count"};
    for (int field = 0; field < 10; ++field)
        EXPECT_EQ(orderByFieldName(field), fields[field]);
    // Field numbers just outside the range print as unknown, the same text the path uses for
    // OrderByField(42).
    EXPECT_EQ(orderByFieldName(10), "unknown");
    EXPECT_EQ(orderByFieldName(-1), "unknown");
}
