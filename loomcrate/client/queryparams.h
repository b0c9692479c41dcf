#pragma once

// The parameters of a patch search and the request path they make. Every key has a value and a
// bit in a 32-bit mask (bit n for key n); a key is sent only when its bit is set, except per_page,
// which is always sent (10 when unset). A plain copyable value, any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace loomcrate {

enum Order : int {
    ORDER_ASC = 0,
    ORDER_DESC = 1,
};

// Sent by name; any other value is named "unknown".
enum OrderByField : int {
    ORDER_BY_AUTHOR = 0,
    ORDER_BY_DATE = 1,
    ORDER_BY_ID = 2,
    ORDER_BY_MODIFIED = 3,
    ORDER_BY_RELEVANCE = 4,
    ORDER_BY_SLUG = 5,
    ORDER_BY_TITLE = 6,
    ORDER_BY_VIEW_COUNT = 7,
    ORDER_BY_DOWNLOAD_COUNT = 8,
    ORDER_BY_LIKE_COUNT = 9,
};

// The keys in the order in which a request sends them.
enum QueryKey : int {
    KEY_PER_PAGE = 0,
    KEY_SEARCH,
    KEY_BEFORE,
    KEY_AFTER,
    KEY_INCLUDE,
    KEY_EXCLUDE,
    KEY_OFFSET,
    KEY_ORDER,
    KEY_ORDER_BY,
    KEY_SLUG,
    KEY_AUTHOR,
    KEY_AUTHOR_EXCLUDE,
    KEY_CATEGORIES,
    KEY_CATEGORIES_EXCLUDE,
    KEY_PLATFORMS,
    KEY_PLATFORMS_EXCLUDE,
    KEY_STATES,
    KEY_STATES_EXCLUDE,
    KEY_TAGS,
    KEY_TAGS_EXCLUDE,
    KEY_COUNT,
};

// The key's name in the query string ("per_page" ... "tags_exclude"); empty outside 0 to 19.
std::string loomcrateQueryKeyName(int key);
// "author" ... "like_count", or "unknown".
std::string orderByFieldName(int field);

class QueryParams
{
public:
    static constexpr unsigned kDefaultPerPage = 10;

    void setPerPage(unsigned perPage);
    void setSearch(const std::string &text);
    void setBefore(int64_t seconds); // sent only when not 0
    void setAfter(int64_t seconds);  // as before
    void setInclude(const std::vector<int> &ids);
    void setExclude(const std::vector<int> &ids);
    void setOffset(unsigned offset);
    void setOrder(Order order);
    void setOrderBy(OrderByField field);
    void setSlugs(const std::vector<std::string> &slugs);
    void setAuthors(const std::vector<int> &ids);
    void setAuthorsExclude(const std::vector<int> &ids);
    void setCategories(const std::vector<int> &ids);
    void setCategoriesExclude(const std::vector<int> &ids);
    void setPlatforms(const std::vector<int> &ids);
    void setPlatformsExclude(const std::vector<int> &ids);
    void setStates(const std::vector<int> &ids);
    void setStatesExclude(const std::vector<int> &ids);
    void setTags(const std::vector<int> &ids);
    void setTagsExclude(const std::vector<int> &ids);
    // Clears the key's bit; its value stays.
    void unset(QueryKey key);

    uint32_t mask() const { return m_mask; }
    bool isSet(QueryKey key) const;

    unsigned perPage() const { return isSet(KEY_PER_PAGE) ? m_perPage : kDefaultPerPage; }
    const std::string &search() const { return m_search; }
    int64_t before() const { return m_before; }
    int64_t after() const { return m_after; }
    unsigned offset() const { return m_offset; }
    Order order() const { return m_order; }
    OrderByField orderBy() const { return m_orderBy; }
    const std::vector<std::string> &slugs() const { return m_slugs; }
    // The ids of a list key (include, exclude, author ... tags_exclude); empty for other keys.
    const std::vector<int> &ids(QueryKey key) const;
    const std::vector<int> &include() const { return ids(KEY_INCLUDE); }
    const std::vector<int> &exclude() const { return ids(KEY_EXCLUDE); }
    const std::vector<int> &authors() const { return ids(KEY_AUTHOR); }
    const std::vector<int> &categories() const { return ids(KEY_CATEGORIES); }
    const std::vector<int> &platforms() const { return ids(KEY_PLATFORMS); }
    const std::vector<int> &states() const { return ids(KEY_STATES); }
    const std::vector<int> &tags() const { return ids(KEY_TAGS); }

    // "/api/alpha/patches/?per_page=10&search=x%20y&categories=3%2c4": each key to send, in the
    // keys' order, with its value encoded (texts percent-encoded, lists joined by "%2c").
    std::string path() const;

    bool operator==(const QueryParams &other) const = default;

private:
    void setIds(QueryKey key, const std::vector<int> &ids);
    void mark(QueryKey key) { m_mask |= uint32_t(1) << key; }

    uint32_t m_mask = 0;
    unsigned m_perPage = kDefaultPerPage;
    std::string m_search;
    int64_t m_before = 0;
    int64_t m_after = 0;
    unsigned m_offset = 0;
    Order m_order = ORDER_ASC;
    OrderByField m_orderBy = ORDER_BY_ID;
    std::vector<std::string> m_slugs;
    std::vector<int> m_ids[KEY_COUNT]; // used by the list keys only
};

} // namespace loomcrate
