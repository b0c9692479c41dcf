/*
 * Checks how a service base URL is parsed into a scheme, lower-cased host and port, whether a link
 * returned by the service may be requested as a path on that origin, and how paging totals are
 * read from header values. A URL with a path, user info, another scheme, a bad port or a bad host
 * yields a default ServiceOrigin, and a default origin gives no request target for any link.
 */
#include "loomcrate/client/paging.h"
#include "loomcrate/client/serviceurl.h"

#include <gtest/gtest.h>

using namespace loomcrate;

TEST(LoomcrateServiceUrl, BaseUrlsAreOriginsOnly)
{
    struct Case
    {
        const char *url;
        ServiceOrigin origin;
    };
    // Scheme and host are lower-cased, a lone trailing slash is allowed, IPv6 brackets are kept,
    // https without a port gets 443, and an explicit port must lie in 1 to 65535.
    const Case cases[] = {
        {"https://loomcrate.varnek.example", {"https", "loomcrate.varnek.example", 443}},
        {"https://Loomcrate.Varnek.Example/", {"https", "loomcrate.varnek.example", 443}},
        {"http://127.0.0.1:8080", {"http", "127.0.0.1", 8080}},
        {"HTTPS://[::1]:9443", {"https", "[::1]", 9443}},
        {"https://host.example/api", {}},
        {"https://user@host.example", {}},
        {"ftp://host.example", {}},
        {"https://host.example:0", {}},
        {"https://host.example:65536", {}},
        {"https://host.example:8x", {}},
        {"https://", {}},
        {"https://ho st.example", {}},
        {"host.example", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(parseServiceOrigin(c.url), c.origin);
    }
    EXPECT_EQ(parseServiceOrigin("https://lc.example:8443").schemeHostPort(), "https://lc.example:8443");
}

TEST(LoomcrateServiceUrl, OnlyAddressesOnTheServicesOriginGiveARequestTarget)
{
    const ServiceOrigin origin = parseServiceOrigin("https://host.example");
    struct Case
    {
        const char *url;
        std::optional<std::string> target;
    };
    // A link must match the scheme, the host ignoring case, and the effective port exactly. The
    // fragment is dropped, the query kept, and high bytes are percent-encoded in upper-case hex. A
    // host that merely starts with the service host, user info, an empty path, spaces or CR LF all
    // give no target.
    const Case cases[] = {
        {"https://host.example/media/a.png", "/media/a.png"},
        {"https://HOST.example:443/f?x=1#part", "/f?x=1"},
        {"https://host.example/caf\xc3\xa9.ztp", "/caf%C3%A9.ztp"},
        {"https://host.example.evil/media/a.png", std::nullopt},
        {"https://host.example@x/media/a.png", std::nullopt},
        {"https://host.example:8443/media/a.png", std::nullopt},
        {"http://host.example/media/a.png", std::nullopt},
        {"https://host.exampl/media/a.png", std::nullopt},
        {"https://host.example", std::nullopt},
        {"https://host.example?x=1", std::nullopt},
        {"https://host.example/a b", std::nullopt},
        {"https://host.example/a\r\nX-Injected: 1", std::nullopt},
        {"//host.example/a", std::nullopt},
        {"/media/a.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(serviceRequestTarget(origin, c.url), c.target);
    }
    EXPECT_EQ(serviceRequestTarget(ServiceOrigin(), "https://host.example/a"), std::nullopt);
}

TEST(LoomcratePaging, HeaderValuesAndTotals)
{
    // Leading spaces are skipped and reading stops at the first non-digit; text with no digits or
    // with a sign reads as 0, and overflow saturates at 2^32, a value above every 32-bit total.
    EXPECT_EQ(readPagingValue("45"), 45u);
    EXPECT_EQ(readPagingValue(" 7 pages"), 7u);
    EXPECT_EQ(readPagingValue("none"), 0u);
    EXPECT_EQ(readPagingValue("-3"), 0u);
    EXPECT_EQ(readPagingValue("99999999999999999999999"), uint64_t(UINT32_MAX) + 1);

    struct Case
    {
        const char *name;
        const char *total;
        const char *pages;
        result_t listing;
        result_t search;
    };
    // A missing header gives -1 for both readers. The listing reader rejects zero totals and more
    // pages than the total needs, while the search reader accepts both-zero and extra pages; both
    // reject totals beyond 2^31-1.
    const Case cases[] = {
        {"45 in 2", "45", "2", 0, 0},
        {"both 0", "0", "0", -4, 0},
        {"0 and 3", "0", "3", -4, -4},
        {"3 and 0", "3", "0", -4, -4},
        {"no total", nullptr, "2", -1, -1},
        {"no pages", "45", nullptr, -1, -1},
        {"more pages than records need", "45", "3", -4, 0},
        {"a million pages", "1", "1000000", -4, 0},
        {"beyond 32 bits", "4294967296", "1", -4, -4},
        {"beyond signed 32 bits", "2147483648", "1", -4, -4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string total = c.total ? c.total : "";
        const std::string pages = c.pages ? c.pages : "";
        PagingTotals totals;
        EXPECT_EQ(readListingTotals(c.total ? &total : nullptr, c.pages ? &pages : nullptr, totals), c.listing);
        EXPECT_EQ(readSearchTotals(c.total ? &total : nullptr, c.pages ? &pages : nullptr, totals), c.search);
    }
}
