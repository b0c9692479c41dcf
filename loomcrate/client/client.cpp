/*
 * Implements the service client over HttpConnection. Each answer is checked in turn for size, then
 * response, then status. Paging totals come from the X-WP-Total and X-WP-TotalPages headers, and
 * bodies are mapped into records. A Query's shared state owns its own connection and page counter,
 * so repeated fetchNextPage calls walk the pages. The client keeps the settings every new
 * connection is made from, plus the listings' connection and the four lists filled by init.
 * getPatch and downloadFile open a fresh connection per call.
 */
#include "loomcrate/client/client.h"

#include "loomcrate/client/mapping.h"
#include "loomcrate/client/paging.h"

#include <cstdio>
#include <cstring>

namespace loomcrate {

namespace {

// Why an answer was not taken: no response came (the transport's cause), or its status.
void noteFailure(TransportFailure *failure, const HttpConnection &connection, const HttpAnswer &answer)
{
    // A response with a bad status becomes a status failure naming the origin. When nothing
    // responded, the transport's own cause is kept.
    if (failure)
        *failure = answer.responded ? connection.statusFailure(answer.status) : answer.failure;
}

// An answer is taken when it is a response with status 200.
bool taken(const HttpConnection &connection, const HttpAnswer &answer, TransportFailure *failure)
{
    if (answer.responded && answer.status == 200)
        return true;
    noteFailure(failure, connection, answer);
    return false;
}

} // namespace

std::string Version::text() const
{
    // 19 bytes hold 18 characters plus the terminator, and snprintf cuts anything longer. For
    // example, "65535.65535.65535" is 17 characters, leaving room for the "-" but none for the
    // tag.
    char buffer[19];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u%s%s", unsigned(major), unsigned(minor),
                  unsigned(patch), tag.empty() ? "" : "-", tag.c_str());
    return buffer;
}

// Shared by every copy of a Query. The counters are atomic so that page(), total() and
// totalPages() can be read during a fetch. The results and connection belong to the fetching
// thread.
struct Query::State
{
    explicit State(const ConnectionSettings &settings, const QueryParams &params) :
        connection(settings), parameters(params), path(params.path())
    {
    }

    HttpConnection connection;
    const QueryParams parameters;
    // Built once. Each fetch appends only "&page=N", which needs the path to already hold a query
    // string.
    const std::string path;
    std::atomic<int> page{1};
    std::atomic<int> totalPages{0};
    std::atomic<int> total{0};
    std::vector<Patch> results;
};

result_t Query::fetchNextPage(TransportFailure *failure)
{
    if (!d)
        return -2;
    // Cleared first, so a failed fetch leaves results() empty rather than showing the previous
    // page.
    d->results.clear();
    const int page = d->page.load();
    const int totalPages = d->totalPages.load();
    // totalPages is 0 until a page has answered, so the first fetch always goes out. With 3
    // announced pages, the fourth call finds page 4 > 3 and answers 0 without a request.
    if (totalPages != 0 && page > totalPages)
        return 0;
    const HttpAnswer answer = d->connection.get(d->path + "&page=" + std::to_string(page));
    if (answer.tooLarge)
        return -4;
    if (!taken(d->connection, answer, failure))
        return -1;
    PagingTotals totals;
    // Bad headers fail here before the counters are stored or the page advances, so the same page
    // is requested again.
    if (const result_t read = readSearchTotals(answer.header("X-WP-Total"), answer.header("X-WP-TotalPages"), totals);
        read < 0)
        return read;
    d->total.store(totals.total);
    d->totalPages.store(totals.totalPages);
    // The announced total is the service's word: room for no more than one page of it.
    d->results.reserve(std::min<size_t>(d->parameters.perPage(), size_t(totals.total)));
    if (const result_t read = readPatchList(answer.body, d->results); read < 0)
        return read;
    // Advanced only after the body has mapped, so a failed page is retried by the next call.
    d->page.store(page + 1);
    return result_t(d->results.size());
}

const std::vector<Patch> &Query::results() const
{
    // A static empty vector gives an empty handle a reference that outlives the call.
    static const std::vector<Patch> none;
    return d ? d->results : none;
}

bool Query::hasMorePages() const
{
    // False before the first fetch (page 1, totalPages 0). After page 2 of 2 the counter is 3, so
    // it turns false.
    return d && d->page.load() <= d->totalPages.load();
}

int Query::page() const
{
    return d ? d->page.load() : 0;
}

int Query::total() const
{
    return d ? d->total.load() : 0;
}

int Query::totalPages() const
{
    return d ? d->totalPages.load() : 0;
}

QueryParams Query::parameters() const
{
    return d ? d->parameters : QueryParams();
}

std::string Query::path() const
{
    return d ? d->path : std::string();
}

Client::Client(const std::string &baseUrl, const char *appName, const Version &appVersion, const char *organisation)
{
    m_settings.origin = parseServiceOrigin(baseUrl);
    // The first slash of a User-Agent separates product and version, so slashes in the name would
    // split it.
    std::string name = appName ? appName : "";
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    m_settings.userAgent = name + "/" + appVersion.text() + " ['" + (organisation ? organisation : "") + "'] "
        + "Windows" + " (libloomcrate: " + kLibraryVersion + ")";
    // No connection yet: init makes the listings' one with the trust it is given (a TLS client
    // sets up its context when made, which the editor's start-up would pay for nothing).
}

Client::~Client() = default;

result_t Client::init(const char *caBundlePath, TransportFailure *failure)
{
    m_settings.caBundlePath = caBundlePath ? caBundlePath : "";
    // A connection loads its trust once; a new one takes the path given now.
    m_connection = std::make_unique<HttpConnection>(m_settings);
    // The connection is replaced even when already initialised. A repeated init with a new path
    // changes the trust of later listing requests while the lists stay.
    if (m_initialized)
        return 0;
    // Filled into locals and moved in only after all four succeed, so a failure keeps the earlier
    // lists and flag.
    std::vector<Taxonomy> lists[4];
    const char *const paths[4] = {"/api/alpha/categories/", "/api/alpha/platforms/", "/api/alpha/states/",
                                  "/api/alpha/licenses/"};
    for (int i = 0; i < 4; ++i) {
        if (const result_t result = fetchTaxonomies(*m_connection, paths[i], lists[i], failure); result < 0)
            return result;
    }
    m_categories = std::move(lists[0]);
    m_platforms = std::move(lists[1]);
    m_states = std::move(lists[2]);
    m_licenses = std::move(lists[3]);
    m_initialized = true;
    return 0;
}

result_t Client::fetchTaxonomies(HttpConnection &connection, const char *path, std::vector<Taxonomy> &out,
                                 TransportFailure *failure) const
{
    // Listing paths carry no query string, so "?page" starts one.
    const auto pageTarget = [path](int page) {
        return std::string(path) + "?page=" + std::to_string(page) + "&per_page=" + std::to_string(kListingPageSize);
    };
    HttpAnswer answer = connection.get(pageTarget(1));
    if (answer.tooLarge)
        return -4;
    if (!taken(connection, answer, failure))
        return -1;
    PagingTotals totals;
    if (const result_t read = readListingTotals(answer.header("X-WP-Total"), answer.header("X-WP-TotalPages"), totals);
        read < 0)
        return read;
    std::vector<Taxonomy> list;
    // The total comes from the service, so at most one page is reserved up front.
    list.reserve(std::min<size_t>(kListingPageSize, size_t(totals.total)));
    // A page whose body does not map leaves the list short of the total, which fails below.
    readTaxonomyList(answer.body, list);
    // Later pages follow the first page's counts; their own headers are not read, so only the
    // record count checks them.
    for (int page = 2; page <= totals.totalPages; ++page) {
        answer = connection.get(pageTarget(page));
        if (answer.tooLarge)
            return -4;
        if (!taken(connection, answer, failure))
            return -1;
        readTaxonomyList(answer.body, list);
    }
    // For example, a total of 25 with one page that failed to map leaves the list short; that
    // answers -4, and out is left as it was.
    if (list.size() != size_t(totals.total))
        return -4;
    out = std::move(list);
    return result_t(out.size());
}

int Client::platformIdByName(const char *name) const
{
    if (!name)
        return 0;
    for (const Taxonomy &platform : m_platforms) {
        if (platform.name == name)
            return platform.id;
    }
    return 0;
}

Query Client::query(const QueryParams &params) const
{
    return Query(std::make_shared<Query::State>(m_settings, params));
}

result_t Client::getPatch(PatchExtended &out, const Patch &patch, TransportFailure *failure) const
{
    // A fresh connection, so no connection held by the client or a query is touched.
    HttpConnection connection(m_settings);
    const HttpAnswer answer = connection.get("/api/alpha/patches/" + std::to_string(patch.id));
    if (answer.tooLarge)
        return -4;
    if (!taken(connection, answer, failure))
        return -1;
    return readPatchExtended(answer.body, patch, out);
}

result_t Client::downloadFile(std::vector<uint8_t> &out, const std::string &url, TransportFailure *failure) const
{
    out.clear();
    // Any url not naming the service's origin answers -4 before a connection is made.
    const std::optional<std::string> target = serviceRequestTarget(m_settings.origin, url);
    if (!target)
        return -4;
    HttpConnection connection(m_settings);
    const HttpAnswer answer = connection.get(*target);
    if (answer.tooLarge)
        return -4;
    if (!answer.responded) {
        noteFailure(failure, connection, answer);
        return -5;
    }
    // A 404 answers -4 and fills no failure, unlike the other non-2xx statuses. A 503 gets its own
    // -6.
    if (answer.status == 404)
        return -4;
    if (answer.status < 200 || answer.status > 299) {
        noteFailure(failure, connection, answer);
        return answer.status == 503 ? -6 : -1;
    }
    out.assign(answer.body.begin(), answer.body.end());
    return 0;
}

} // namespace loomcrate
