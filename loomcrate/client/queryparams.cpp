/*
 * Builds the patch-search request path from QueryParams. Each setter stores its value and sets the
 * key's mask bit. path() then walks the keys in enum order, putting "?" before the first and "&"
 * before the rest, and encodes each value by its kind. The name tables are indexed by enum value,
 * so their order must follow QueryKey and OrderByField.
 */
#include "loomcrate/client/queryparams.h"

#include "loomcrate/client/textcodec.h"

#include <iterator>

namespace loomcrate {

namespace {

// Indexed by QueryKey; path() and loomcrateQueryKeyName look names up by key, so this order must
// match the enum.
constexpr const char *kKeyNames[KEY_COUNT] = {
    "per_page", "search",     "before",         "after",     "include",   "exclude",           "offset",
    "order",    "orderby",    "slug",           "author",    "author_exclude", "categories", "categories_exclude",
    "platforms", "platforms_exclude", "states", "states_exclude", "tags", "tags_exclude",
};

// Indexed by OrderByField value, in the enum's order.
constexpr const char *kOrderByNames[] = {"author",    "date",  "id",         "modified",       "relevance",
                                         "slug",      "title", "view_count", "download_count", "like_count"};

// This relies on KEY_AUTHOR through KEY_TAGS_EXCLUDE being contiguous in the enum; these keys and
// include/exclude are the ones whose values live in m_ids.
bool isIdListKey(int key)
{
    return key == KEY_INCLUDE || key == KEY_EXCLUDE || (key >= KEY_AUTHOR && key <= KEY_TAGS_EXCLUDE);
}

// "%2c" is a percent-encoded comma: {3, 4} gives "3%2c4", and an empty list sends an empty value.
std::string joinIds(const std::vector<int> &ids)
{
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            joined += "%2c";
        joined += std::to_string(ids[i]);
    }
    return joined;
}

std::string timestampValue(int64_t seconds)
{
    std::string text;
    formatTimestamp(seconds, text); // a time it cannot format is sent as an empty value
    return text;
}

} // namespace

std::string loomcrateQueryKeyName(int key)
{
    if (key < 0 || key >= KEY_COUNT)
        return {};
    return kKeyNames[key];
}

std::string orderByFieldName(int field)
{
    if (field < 0 || field >= int(std::size(kOrderByNames)))
        return "unknown";
    return kOrderByNames[field];
}

void QueryParams::setPerPage(unsigned perPage)
{
    m_perPage = perPage;
    mark(KEY_PER_PAGE);
}

void QueryParams::setSearch(const std::string &text)
{
    m_search = text;
    mark(KEY_SEARCH);
}

void QueryParams::setBefore(int64_t seconds)
{
    m_before = seconds;
    mark(KEY_BEFORE);
}

void QueryParams::setAfter(int64_t seconds)
{
    m_after = seconds;
    mark(KEY_AFTER);
}

void QueryParams::setInclude(const std::vector<int> &ids) { setIds(KEY_INCLUDE, ids); }
void QueryParams::setExclude(const std::vector<int> &ids) { setIds(KEY_EXCLUDE, ids); }

void QueryParams::setOffset(unsigned offset)
{
    m_offset = offset;
    mark(KEY_OFFSET);
}

void QueryParams::setOrder(Order order)
{
    m_order = order;
    mark(KEY_ORDER);
}

void QueryParams::setOrderBy(OrderByField field)
{
    m_orderBy = field;
    mark(KEY_ORDER_BY);
}

void QueryParams::setSlugs(const std::vector<std::string> &slugs)
{
    m_slugs = slugs;
    mark(KEY_SLUG);
}

void QueryParams::setAuthors(const std::vector<int> &ids) { setIds(KEY_AUTHOR, ids); }
void QueryParams::setAuthorsExclude(const std::vector<int> &ids) { setIds(KEY_AUTHOR_EXCLUDE, ids); }
void QueryParams::setCategories(const std::vector<int> &ids) { setIds(KEY_CATEGORIES, ids); }
void QueryParams::setCategoriesExclude(const std::vector<int> &ids) { setIds(KEY_CATEGORIES_EXCLUDE, ids); }
void QueryParams::setPlatforms(const std::vector<int> &ids) { setIds(KEY_PLATFORMS, ids); }
void QueryParams::setPlatformsExclude(const std::vector<int> &ids) { setIds(KEY_PLATFORMS_EXCLUDE, ids); }
void QueryParams::setStates(const std::vector<int> &ids) { setIds(KEY_STATES, ids); }
void QueryParams::setStatesExclude(const std::vector<int> &ids) { setIds(KEY_STATES_EXCLUDE, ids); }
void QueryParams::setTags(const std::vector<int> &ids) { setIds(KEY_TAGS, ids); }
void QueryParams::setTagsExclude(const std::vector<int> &ids) { setIds(KEY_TAGS_EXCLUDE, ids); }

// Keys outside 0 to KEY_COUNT-1 are ignored, and the stored value is kept.
void QueryParams::unset(QueryKey key)
{
    if (key >= 0 && key < KEY_COUNT)
        m_mask &= ~(uint32_t(1) << key);
}

bool QueryParams::isSet(QueryKey key) const
{
    return key >= 0 && key < KEY_COUNT && (m_mask & (uint32_t(1) << key)) != 0;
}

const std::vector<int> &QueryParams::ids(QueryKey key) const
{
    // A static empty vector lets a reference be returned for keys that hold no ids.
    static const std::vector<int> none;
    return isIdListKey(key) ? m_ids[key] : none;
}

void QueryParams::setIds(QueryKey key, const std::vector<int> &ids)
{
    // Callers pass only list keys, and the key indexes m_ids without a bounds check.
    m_ids[key] = ids;
    mark(key);
}

std::string QueryParams::path() const
{
    std::string path = "/api/alpha/patches/";
    bool first = true;
    const auto add = [&](int key, const std::string &value) {
        path += first ? '?' : '&';
        first = false;
        path += kKeyNames[key];
        path += '=';
        path += value;
    };
    // per_page is the one key sent without its bit; perPage() gives 10 when it is unset.
    for (int key = 0; key < KEY_COUNT; ++key) {
        if (key != KEY_PER_PAGE && !isSet(QueryKey(key)))
            continue;
        switch (key) {
        case KEY_PER_PAGE:
            add(key, std::to_string(perPage()));
            break;
        case KEY_SEARCH:
            add(key, urlEncode(m_search));
            break;
        case KEY_BEFORE:
            // With the bit set but a value of 0, the key is sent not at all, not even empty.
            if (m_before != 0)
                add(key, timestampValue(m_before));
            break;
        case KEY_AFTER:
            if (m_after != 0)
                add(key, timestampValue(m_after));
            break;
        case KEY_OFFSET:
            add(key, std::to_string(m_offset));
            break;
        case KEY_ORDER:
            // Any value other than ORDER_ASC is sent as "desc".
            add(key, m_order == ORDER_ASC ? "asc" : "desc");
            break;
        case KEY_ORDER_BY:
            add(key, orderByFieldName(m_orderBy));
            break;
        case KEY_SLUG: {
            std::string joined;
            // Each slug is encoded on its own before joining, so the separators stay "%2c".
            for (size_t i = 0; i < m_slugs.size(); ++i) {
                if (i)
                    joined += "%2c";
                joined += urlEncode(m_slugs[i]);
            }
            add(key, joined);
            break;
        }
        // Every non-list key from 0 to 9 has its own case, so only the list keys (include,
        // exclude, author ... tags_exclude) arrive here.
        default:
            add(key, joinIds(m_ids[key]));
            break;
        }
    }
    return path;
}

} // namespace loomcrate
