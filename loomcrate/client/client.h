#pragma once

// The patch-sharing service's client (Loomcrate's read-only JSON REST interface): the four
// taxonomy listings fetched once by init, searches page by page (Query), the full record of one
// patch and downloads of the service's files. Every call blocks until its answer has arrived, so
// the editor makes them only from background tasks; a client or query is used by one thread at a
// time. Outcomes are result_t codes:
//   0 or more  success (listings and pages: the number of records)
//   -1 no response, a status other than 200 (downloads: other than 2xx), or a paging header missing
//   -2 an empty query handle
//   -3 a body that is not well-formed JSON
//   -4 an unexpected answer: wrong JSON shape, a record that does not map, paging totals that do
//      not agree, a listing short of its total, a body over 16 MiB, a file address outside the
//      service, a file answered 404
//   -5 a download with no response
//   -6 a download answered 503
// A call that takes a TransportFailure* fills it (when given) with why a -1, -5 or -6 came: the
// transport's cause, or the status the service answered; other outcomes leave it as None.
// Nothing is thrown, logged or retried here.

#include "document/loomcraterecords.h"
#include "loomcrate/client/httptransport.h"
#include "loomcrate/client/queryparams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace loomcrate {

// The calling application's version, shown in the User-Agent.
struct Version
{
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t patch = 0;
    std::string tag;

    // "major.minor.patch", then "-" and the tag when there is one; at most 18 characters (a
    // longer tag is cut).
    std::string text() const;
};

inline constexpr const char *kLibraryVersion = "0.9.0-Release";

class Client;

// A shared handle to one running search; all copies share its state. An empty handle (default
// constructed) answers -2 and has nothing more.
class Query
{
public:
    Query() = default;

    bool isEmpty() const { return !d; }

    // Fetches the next page and answers the number of its patches; after the last page 0 with
    // no results. A failed page leaves the page counter, so the next call asks for it again.
    result_t fetchNextPage(TransportFailure *failure = nullptr);
    // The patches of the last page fetched.
    const std::vector<Patch> &results() const;
    // True when the handle is not empty and the next page is within the announced pages (so
    // false before the first page).
    bool hasMorePages() const;
    // The page the next fetch asks for (1 first), and the totals of the last page's headers.
    // Readable from another thread while a fetch runs.
    int page() const;
    int total() const;
    int totalPages() const;
    QueryParams parameters() const;
    // "/api/alpha/patches/?per_page=...", without the page.
    std::string path() const;

private:
    friend class Client;
    struct State;
    explicit Query(std::shared_ptr<State> state) : d(std::move(state)) {}

    std::shared_ptr<State> d;
};

class Client
{
public:
    // baseUrl: "https://host[:port]", the service's origin. Builds the User-Agent
    // "<appName with / as _>/<version> ['<organisation>'] Windows (libloomcrate: 0.9.0-Release)";
    // no I/O.
    Client(const std::string &baseUrl, const char *appName, const Version &appVersion, const char *organisation);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Keeps the CA bundle path (null or empty: the system's trust store) for every connection
    // from now on, and unless already initialised fetches the categories, platforms, states and
    // licenses. The first failure is answered and nothing is kept; once all four succeed they
    // replace the lists and the client is initialised (0). A failed init may be repeated.
    result_t init(const char *caBundlePath, TransportFailure *failure = nullptr);
    bool isInitialized() const { return m_initialized; }

    // The id of the first platform whose name is exactly `name`, else 0.
    int platformIdByName(const char *name) const;

    // A new search with its own connection; no I/O.
    Query query(const QueryParams &params) const;
    // The full record of a listed patch: the listed fields, with the extended fields read from
    // the service. out is changed only on success (0).
    result_t getPatch(PatchExtended &out, const Patch &patch, TransportFailure *failure = nullptr) const;
    // Downloads a file of the service: url must name the service's scheme, host and port. out
    // holds the body on success (0) and nothing otherwise.
    result_t downloadFile(std::vector<uint8_t> &out, const std::string &url,
                          TransportFailure *failure = nullptr) const;

    const std::string &userAgent() const { return m_settings.userAgent; }
    const std::string &caBundlePath() const { return m_settings.caBundlePath; }
    const ServiceOrigin &origin() const { return m_settings.origin; }
    const std::vector<Taxonomy> &categories() const { return m_categories; }
    const std::vector<Taxonomy> &platforms() const { return m_platforms; }
    const std::vector<Taxonomy> &states() const { return m_states; }
    const std::vector<Taxonomy> &licenses() const { return m_licenses; }

private:
    // Answers the number of records, or the failure.
    result_t fetchTaxonomies(HttpConnection &connection, const char *path, std::vector<Taxonomy> &out,
                             TransportFailure *failure) const;

    ConnectionSettings m_settings;
    std::unique_ptr<HttpConnection> m_connection; // the listings' own, made by init
    bool m_initialized = false;
    std::vector<Taxonomy> m_categories;
    std::vector<Taxonomy> m_platforms;
    std::vector<Taxonomy> m_states;
    std::vector<Taxonomy> m_licenses;
};

} // namespace loomcrate
