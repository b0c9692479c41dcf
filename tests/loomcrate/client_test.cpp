/*
 * Tests the Loomcrate client against an in-process fake service. The covered calls are init
 * fetching four taxonomy listings page by page, queries paging through patches, getPatch extending
 * a listed record, downloadFile limited to the service's own scheme, host and port, read timeouts,
 * TLS trust through a CA bundle, and the failure causes each call reports. Each test builds a
 * Client on the fake's base URL, then checks the returned codes and the request targets the fake
 * recorded. Faults added to the fake match by path prefix and replace its normal answer with a
 * chosen status, headers, body, encoding, delay or repeat count.
 */
#include "loomcrate/client/client.h"
#include "loomcrate/client/httptransport.h"
#include "loomcrate/client/mapping.h"

#include "loomcrate/fakeloomcrate.h"
#include "netfailure/failuretext.h"
#include "testca.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace loomcrate;
using zttest::FakeLoomcrate;
using zttest::FakeLoomcrateFault;

namespace {

// Passed to every Client here; with the app name and "Varnek" it must produce kUserAgent exactly.
const Version kEditorVersion{1, 17, 0, ""};
// Expected verbatim from userAgent() and in the User-Agent header of each request.
constexpr const char *kUserAgent = "ZentrelEditor/1.17.0 ['Varnek'] Windows (libloomcrate: 0.9.0-Release)";

// Status defaults to 200, so a fault that only replaces the body, headers or totals still answers
// with a success status.
FakeLoomcrateFault fault(const std::string &pathPrefix, int status = 200)
{
    FakeLoomcrateFault made;
    made.pathPrefix = pathPrefix;
    made.status = status;
    return made;
}

// Targets in arrival order, so tests can assert exact query strings and the sequence of pages
// asked for.
std::vector<std::string> targets(const FakeLoomcrate &fake)
{
    std::vector<std::string> list;
    for (const zttest::FakeRequest &request : fake.requests())
        list.push_back(request.target);
    return list;
}

// Turns text into the byte vector downloadFile fills, so bodies compare directly; bytes("") is the
// expected output of every failed download.
std::vector<uint8_t> bytes(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One fake per test; SetUp stops the test at once if the fake's server did not start.
class LoomcrateClient : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fake.isRunning()); }

    std::unique_ptr<Client> makeClient() const
    {
        return std::make_unique<Client>(fake.baseUrl(), "ZentrelEditor", kEditorVersion, "Varnek");
    }
    // Runs init first, then clears the request log, so later target checks see only the test's own
    // requests.
    std::unique_ptr<Client> initialisedClient()
    {
        auto client = makeClient();
        EXPECT_EQ(client->init(nullptr), 0);
        fake.clearRequests();
        return client;
    }

    FakeLoomcrate fake;
};

} // namespace

TEST_F(LoomcrateClient, InitFetchesTheFourListingsPageByPage)
{
    auto client = makeClient();
    EXPECT_EQ(client->userAgent(), kUserAgent);
    EXPECT_FALSE(client->isInitialized());

    ASSERT_EQ(client->init(nullptr), 0);

    EXPECT_TRUE(client->isInitialized());
    // 45 categories at 30 per page take two pages (30 + 15); each other listing fits on one page,
    // giving five requests in this order.
    EXPECT_EQ(targets(fake), std::vector<std::string>({"/api/alpha/categories/?page=1&per_page=30",
                                                       "/api/alpha/categories/?page=2&per_page=30",
                                                       "/api/alpha/platforms/?page=1&per_page=30",
                                                       "/api/alpha/states/?page=1&per_page=30",
                                                       "/api/alpha/licenses/?page=1&per_page=30"}));
    EXPECT_EQ(client->categories().size(), 45u);
    EXPECT_EQ(client->categories()[44].slug, "categories-45");
    EXPECT_EQ(client->platforms().size(), 3u);
    EXPECT_EQ(client->states().size(), 3u);
    EXPECT_EQ(client->licenses().size(), 4u);
    // The lookup is an exact, case-sensitive name match; an unknown or null name gives 0.
    EXPECT_EQ(client->platformIdByName("Zentrel"), 7);
    EXPECT_EQ(client->platformIdByName("zentrel"), 0);
    EXPECT_EQ(client->platformIdByName(nullptr), 0);

    fake.clearRequests();
    // A second init on an initialised client returns 0 and sends no request.
    EXPECT_EQ(client->init(nullptr), 0);
    EXPECT_EQ(fake.requestCount(), 0) << "an initialised client answers at once";
}

TEST_F(LoomcrateClient, InitFailuresKeepNothingAndMayBeRetried)
{
    // categoryRequests records how far the category fetch got before the failure, which shows
    // where init stopped.
    struct Case
    {
        const char *name;
        std::function<void(FakeLoomcrate &)> script;
        result_t result;
        int categoryRequests;
    };
    const Case cases[] = {
        {"second page one short",
         [](FakeLoomcrate &f) {
             // 44 terms served while the headers claim 45 over 2 pages: both pages are fetched,
             // then the count mismatch gives -4.
             f.setTaxonomy("categories", FakeLoomcrate::terms("categories", 44));
             FakeLoomcrateFault wrong = fault("/api/alpha/categories/");
             wrong.total = "45";
             wrong.totalPages = "2";
             f.addFault(wrong);
         },
         -4, 2},
        {"no categories", [](FakeLoomcrate &f) { f.setTaxonomy("categories", {}); }, -4, 1},
        {"server error", [](FakeLoomcrate &f) { f.addFault(fault("/api/alpha/platforms/", 500)); }, -1, 2},
        {"error on a later page", [](FakeLoomcrate &f) { f.addFault([] {
             // Page 1 answers normally, so the 503 arrives on the second request of the category
             // listing.
             FakeLoomcrateFault second = fault("/api/alpha/categories/", 503);
             second.page = 2;
             return second;
         }()); },
         -1, 2},
        {"no total header",
         [](FakeLoomcrate &f) {
             // The states listing lacks X-WP-Total; categories already took 2 requests, and init
             // returns -1.
             FakeLoomcrateFault missing = fault("/api/alpha/states/");
             missing.omitTotal = true;
             f.addFault(missing);
         },
         -1, 2},
        {"more pages than the records need",
         [](FakeLoomcrate &f) {
             // A page count far above what 45 records need is rejected after the first page, so no
             // second category request is made.
             FakeLoomcrateFault pages = fault("/api/alpha/categories/");
             pages.totalPages = "3000000";
             f.addFault(pages);
         },
         -4, 1},
        {"malformed first page",
         [](FakeLoomcrate &f) {
             // Unparsable JSON on the first category page ends init with -4 here, although a query
             // page with a malformed body gives -3; the 2 category requests show it was not the
             // first listing fetched.
             FakeLoomcrateFault malformed = fault("/api/alpha/categories/");
             malformed.page = 1;
             malformed.body = "[{";
             f.addFault(malformed);
         },
         -4, 2},
        {"body over 16 MiB",
         [](FakeLoomcrate &f) {
             // The limit applies to the inflated body, so a small gzip transfer that grows past
             // kMaxBodyBytes still fails with -4.
             FakeLoomcrateFault huge = fault("/api/alpha/licenses/");
             huge.body = std::string(kMaxBodyBytes + 1, ' ');
             huge.encoding = FakeLoomcrateFault::Gzip; // a small transfer that inflates past the limit
             f.addFault(huge);
         },
         -4, 2},
    };
    // A fresh service per case keeps one case's faults and taxonomy from leaking into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoomcrate service;
        c.script(service);
        Client client(service.baseUrl(), "ZentrelEditor", kEditorVersion, "Varnek");
        EXPECT_EQ(client.init(nullptr), c.result);
        EXPECT_FALSE(client.isInitialized());
        // Whatever listing failed, none of the four lists keeps the pages that did arrive.
        EXPECT_TRUE(client.categories().empty() && client.platforms().empty() && client.states().empty()
                    && client.licenses().empty());
        EXPECT_EQ(service.requestCount("/api/alpha/categories/"), c.categoryRequests);

        // Clearing faults and restoring 45 categories must let the same client initialise, so a
        // failure leaves no state that blocks a retry.
        service.clearFaults();
        service.setTaxonomy("categories", FakeLoomcrate::terms("categories", 45));
        EXPECT_EQ(client.init(nullptr), 0) << "a failed init may be repeated";
        EXPECT_EQ(client.categories().size(), 45u);
    }
}

TEST_F(LoomcrateClient, ASearchSendsItsParametersTheUserAgentAndAcceptEncoding)
{
    auto client = initialisedClient();
    QueryParams params;
    params.setSearch("x y");
    params.setCategories({3, 4});
    Query query = client->query(params);
    // Building a query only records its parameters; nothing is sent until fetchNextPage.
    EXPECT_EQ(fake.requestCount(), 0) << "making a query sends nothing";
    EXPECT_FALSE(query.hasMorePages());

    EXPECT_EQ(query.fetchNextPage(), 0);

    const std::vector<zttest::FakeRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Default per_page is 10, the space is sent as %20, the category ids are joined by an encoded
    // comma (%2c), and page comes last.
    EXPECT_EQ(requests[0].target, "/api/alpha/patches/?per_page=10&search=x%20y&categories=3%2c4&page=1");
    EXPECT_EQ(requests[0].header("User-Agent"), kUserAgent);
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(query.total(), 0);
    EXPECT_EQ(query.totalPages(), 0);
    // The page counter moves from 1 to 2 even when the listing is empty.
    EXPECT_EQ(query.page(), 2) << "an empty result still moves the page on";
    EXPECT_TRUE(query.results().empty());
}

TEST_F(LoomcrateClient, PagesAreFetchedUntilTheLastAndThenNothingIsAsked)
{
    auto client = initialisedClient();
    QueryParams params;
    params.setPerPage(5);
    params.setPlatforms({7});
    Query query = client->query(params);
    // Taken before any fetch; the check below shows the copy sees the original's paging state.
    const Query copy = query;

    ASSERT_EQ(query.fetchNextPage(), 5);
    // 7 patches at 5 per page make 2 pages: 5 results now, 2 on the next fetch.
    EXPECT_EQ(query.total(), 7);
    EXPECT_EQ(query.totalPages(), 2);
    EXPECT_TRUE(copy.hasMorePages()) << "copies share the search";
    EXPECT_EQ(query.results().front().title, "Arpeggio Lab");
    // created_at is given as seconds since the Unix epoch.
    EXPECT_EQ(query.results().front().created_at, 1614846030);
    // The artwork path is resolved against the service's base URL.
    EXPECT_EQ(query.results().front().artwork, fake.baseUrl() + "/media/artwork/101.png");
    ASSERT_EQ(query.fetchNextPage(), 2);
    EXPECT_FALSE(query.hasMorePages());
    // After the last page, fetching returns 0 with empty results and sends no request; targets
    // below lists only two.
    EXPECT_EQ(query.fetchNextPage(), 0);
    EXPECT_TRUE(query.results().empty());
    EXPECT_EQ(targets(fake), std::vector<std::string>({"/api/alpha/patches/?per_page=5&platforms=7&page=1",
                                                       "/api/alpha/patches/?per_page=5&platforms=7&page=2"}));

    // A default-constructed Query has no client behind it, so fetching returns -2 and it never has
    // more pages.
    EXPECT_EQ(Query().fetchNextPage(), -2);
    EXPECT_FALSE(Query().hasMorePages());
}

TEST_F(LoomcrateClient, EncodedPagesAreInflated)
{
    auto client = initialisedClient();
    for (const auto encoding : {FakeLoomcrateFault::Gzip, FakeLoomcrateFault::Deflate}) {
        SCOPED_TRACE(encoding);
        FakeLoomcrateFault encoded = fault("/api/alpha/patches/");
        encoded.encoding = encoding;
        // times = 1 makes each encoded answer apply to just one request, so the two loop
        // iterations do not stack faults.
        encoded.times = 1;
        fake.addFault(encoded);
        Query query = client->query(QueryParams());
        EXPECT_EQ(query.fetchNextPage(), 7);
        EXPECT_EQ(query.results().back().title, "Glide Lead");
    }
}

TEST_F(LoomcrateClient, AFailedPageIsAskedForAgainByTheNextFetch)
{
    auto client = initialisedClient();
    struct Case
    {
        const char *name;
        FakeLoomcrateFault fault;
        result_t result;
    };
    // Expected codes: inconsistent totals, a non-object array and an oversized body give -4, a
    // missing total header and HTTP errors give -1, and malformed JSON gives -3.
    FakeLoomcrateFault inconsistent = fault("/api/alpha/patches/");
    inconsistent.total = "0";
    inconsistent.totalPages = "3";
    FakeLoomcrateFault noTotal = fault("/api/alpha/patches/");
    noTotal.omitTotal = true;
    FakeLoomcrateFault brace = fault("/api/alpha/patches/");
    brace.body = "{";
    FakeLoomcrateFault numbers = fault("/api/alpha/patches/");
    numbers.body = "[1,2]";
    FakeLoomcrateFault huge = fault("/api/alpha/patches/");
    // The body is kMaxBodyBytes + 2 bytes long, one past the limit even counting only the spaces.
    huge.body = "[" + std::string(kMaxBodyBytes, ' ') + "]";
    const Case cases[] = {
        {"totals 0 and 3", inconsistent, -4},  {"no X-WP-Total", noTotal, -1}, {"malformed", brace, -3},
        {"two numbers", numbers, -4},          {"server error", fault("/api/alpha/patches/", 500), -1},
        {"not found", fault("/api/alpha/patches/", 404), -1}, {"over 16 MiB", huge, -4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the target check sees exactly this case's two requests.
        fake.clearRequests();
        FakeLoomcrateFault once = c.fault;
        once.times = 1;
        fake.addFault(once);
        Query query = client->query(QueryParams());
        EXPECT_EQ(query.fetchNextPage(), c.result);
        // A failed fetch leaves the page at 1, so the next fetch asks for page 1 again and then
        // moves to 2.
        EXPECT_EQ(query.page(), 1);
        EXPECT_EQ(query.fetchNextPage(), 7);
        EXPECT_EQ(query.page(), 2);
        EXPECT_EQ(targets(fake), std::vector<std::string>(2, "/api/alpha/patches/?per_page=10&page=1"));
    }
}

TEST_F(LoomcrateClient, GetPatchAddsTheExtendedFieldsToTheListedRecord)
{
    auto client = initialisedClient();
    Query query = client->query(QueryParams());
    ASSERT_EQ(query.fetchNextPage(), 7);
    Patch listed = query.results().front();
    // Changed after listing, so the check below proves getPatch keeps the listed fields rather
    // than reading them again.
    listed.title = "As listed";

    PatchExtended full;
    ASSERT_EQ(client->getPatch(full, listed), 0);
    // The extended record is fetched by id from the patch's own path.
    EXPECT_EQ(fake.requests().back().target, "/api/alpha/patches/101");
    EXPECT_EQ(full.title, "As listed") << "the listed fields are not read again";
    EXPECT_EQ(full.content, "<p>The whole description of Arpeggio Lab.</p>");
    ASSERT_EQ(full.files.size(), 1u);
    EXPECT_EQ(full.files[0].url, fake.baseUrl() + "/media/files/101.ztp");
    EXPECT_EQ(full.license.slug, "licenses-1");

    struct Case
    {
        const char *name;
        FakeLoomcrateFault fault;
        result_t result;
    };
    FakeLoomcrateFault array = fault("/api/alpha/patches/101");
    array.body = "[]";
    FakeLoomcrateFault brace = fault("/api/alpha/patches/101");
    brace.body = "{";
    FakeLoomcrateFault noFiles = fault("/api/alpha/patches/101");
    // A valid object whose files field is null is still rejected, with -4.
    noFiles.body = R"({"content":"c","code":"","files":null,"preview_url":"","source_code_url":"","revision":"1"})";
    const Case cases[] = {{"array", array, -4},
                          {"malformed", brace, -3},
                          {"null files", noFiles, -4},
                          {"not found", fault("/api/alpha/patches/101", 404), -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoomcrateFault once = c.fault;
        once.times = 1;
        fake.addFault(once);
        // Starts as a copy of a good result, so equality after each failure shows getPatch wrote
        // nothing.
        PatchExtended out = full;
        EXPECT_EQ(client->getPatch(out, listed), c.result);
        EXPECT_EQ(out, full) << "a failure leaves the record as it was";
    }
}

TEST_F(LoomcrateClient, DownloadFileTakesOnlyTheServicesFilesAndOnlyA2xxBody)
{
    auto client = initialisedClient();
    const std::string base = fake.baseUrl();
    const std::string file = base + "/media/files/101.ztp";
    struct Case
    {
        const char *name;
        std::string url;
        std::optional<FakeLoomcrateFault> fault;
        result_t result;
        std::string body;
        int requests;
    };
    // The redirect points to file 102 on the same service; following it costs a second request and
    // yields 102's body.
    FakeLoomcrateFault redirect = fault("/media/files/101.ztp", 302);
    redirect.headers = {{"Location", "{base}/media/files/102.ztp"}};
    FakeLoomcrateFault huge = fault("/media/files/101.ztp");
    huge.body = std::string(kMaxBodyBytes + 1, 'x');
    const Case cases[] = {
        {"the file", file, std::nullopt, 0, "ZTP fake preset 101", 1},
        {"artwork", base + "/media/artwork/101.png", std::nullopt, 0, FakeLoomcrate::pngImage(320, 200), 1},
        {"another host", "http://localhost:" + base.substr(base.rfind(':') + 1) + "/media/files/101.ztp",
         std::nullopt, -4, "", 0},
        {"host with a longer name", "http://127.0.0.1.evil.example/media/files/101.ztp", std::nullopt, -4, "", 0},
        {"user info", "http://127.0.0.1@evil.example/media/files/101.ztp", std::nullopt, -4, "", 0},
        {"other port", "http://127.0.0.1:1/media/files/101.ztp", std::nullopt, -4, "", 0},
        {"not found", base + "/media/files/999.ztp", std::nullopt, -4, "", 1},
        {"unavailable", file, fault("/media/files/", 503), -6, "", 1},
        {"server error page", file, [] {
             FakeLoomcrateFault page = fault("/media/files/", 500);
             page.body = "<html>error</html>";
             return page;
         }(), -1, "", 1},
        {"unauthorised", file, fault("/media/files/", 401), -1, "", 1},
        {"forbidden", file, fault("/media/files/", 403), -1, "", 1},
        {"no content", file, fault("/media/files/", 204), 0, "", 1},
        {"redirect followed", file, redirect, 0, "ZTP fake preset 102", 2},
        {"over 16 MiB", file, huge, -4, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        // Faults are cleared too, because cases without a fault must hit the normal file answers.
        fake.clearFaults();
        if (c.fault)
            fake.addFault(*c.fault);
        // Starts non-empty so each case shows the output is replaced, or emptied on failure, never
        // appended to.
        std::vector<uint8_t> out = bytes("stale");
        EXPECT_EQ(client->downloadFile(out, c.url), c.result);
        EXPECT_EQ(out, bytes(c.body));
        EXPECT_EQ(fake.requestCount(), c.requests);
    }
}

TEST(LoomcrateClientTransport, NoServerGivesMinusOneForRequestsAndMinusFiveForDownloads)
{
    // The fake is destroyed at the end of the block, so base names a port with no server behind
    // it.
    std::string base;
    {
        FakeLoomcrate gone;
        base = gone.baseUrl();
    }
    Client client(base, "ZentrelEditor", kEditorVersion, "Varnek");
    // Request calls fail with -1, while downloadFile reports the same connection failure as -5.
    EXPECT_EQ(client.init(nullptr), -1);
    EXPECT_EQ(client.query(QueryParams()).fetchNextPage(), -1);
    PatchExtended full;
    EXPECT_EQ(client.getPatch(full, Patch()), -1);
    std::vector<uint8_t> out;
    EXPECT_EQ(client.downloadFile(out, base + "/media/files/101.ztp"), -5);

    // A base URL with user info makes init fail, and a download URL with user info is refused as
    // -4.
    Client invalid("https://user@host.example", "ZentrelEditor", kEditorVersion, "Varnek");
    EXPECT_EQ(invalid.init(nullptr), -1);
    EXPECT_EQ(invalid.downloadFile(out, "https://user@host.example/a"), -4);
}

TEST(LoomcrateClientTransport, ReadTimeOutsComeFromOnePlace)
{
    FakeLoomcrate slow;
    FakeLoomcrateFault delayed = fault("/api/alpha/patches/");
    delayed.delayMs = 1500;
    slow.addFault(delayed);
    // Timeouts are process-wide; the saved values are restored right after the call so later tests
    // use them.
    const HttpTimeouts saved = httpTimeouts();
    setHttpTimeouts({saved.connect, std::chrono::milliseconds(100)});
    Client client(slow.baseUrl(), "ZentrelEditor", kEditorVersion, "Varnek");
    // The 100 ms read timeout expires well before the 1500 ms delay, so the fetch fails with -1.
    const result_t result = client.query(QueryParams()).fetchNextPage();
    setHttpTimeouts(saved);
    EXPECT_EQ(result, -1);
}

class LoomcrateClientTls : public ::testing::Test
{
protected:
    // One certificate authority per test; the TLS fakes and the bundle paths below come from it.
    zttest::TestCertificateAuthority authority;
};

TEST_F(LoomcrateClientTls, TheServiceIsTrustedThroughTheGivenCaBundleOnly)
{
    ASSERT_TRUE(authority.isValid()) << authority.error();
    FakeLoomcrate fake(FakeLoomcrate::Transport::Tls, &authority);
    ASSERT_TRUE(fake.isRunning());
    ASSERT_EQ(fake.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    zttest::TestCertificateAuthority other("Another Test CA");
    const std::string missing = authority.directory() + "/no-such-bundle.pem";
    const std::string notPem = authority.directory() + "/not-a-bundle.pem";
    // A file that exists but holds no PEM data.
    std::ofstream(notPem) << "not a certificate\n";
    struct Case
    {
        const char *name;
        const char *bundle;
        result_t result;
    };
    // Only the bundle of the authority that signed the fake's certificate lets init succeed; when
    // trust fails, download gives -5 and the query -1.
    const Case cases[] = {
        {"system store", nullptr, -1},
        {"another CA", other.caCertificatePath().c_str(), -1},
        {"missing bundle", missing.c_str(), -1},
        {"unreadable bundle", notPem.c_str(), -1},
        {"the test CA", authority.caCertificatePath().c_str(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Client client(fake.baseUrl(), "ZentrelEditor", kEditorVersion, "Varnek");
        EXPECT_EQ(client.init(c.bundle), c.result);
        std::vector<uint8_t> out;
        EXPECT_EQ(client.downloadFile(out, fake.baseUrl() + "/media/files/101.ztp"), c.result == 0 ? 0 : -5);
        Query query = client.query(QueryParams());
        EXPECT_EQ(query.fetchNextPage(), c.result == 0 ? 7 : -1);
    }
}

TEST_F(LoomcrateClientTls, ACertificateForAnotherHostIsRefused)
{
    ASSERT_TRUE(authority.isValid()) << authority.error();
    // The certificate is signed by the CA passed to init, so a refusal comes from its host names,
    // not from trust.
    const zttest::PemPair elsewhere = authority.issueServerCertificate("elsewhere", {"IP:127.0.0.2", "DNS:localhost"});
    std::unique_ptr<httplib::SSLServer> server = zttest::makeTlsServer(elsewhere);
    ASSERT_TRUE(server);
    // Every GET gets a valid one-page empty listing, so the -1 results can only come from the TLS
    // handshake.
    server->Get(".*", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("X-WP-Total", "1");
        response.set_header("X-WP-TotalPages", "1");
        response.set_content("[]", "application/json");
    });
    zttest::ServerThread thread(*server);
    ASSERT_GT(thread.port(), 0);

    Client client(thread.baseUrl(), "ZentrelEditor", kEditorVersion, "Varnek");
    EXPECT_EQ(client.init(authority.caCertificatePath().c_str()), -1);
    EXPECT_EQ(client.query(QueryParams()).fetchNextPage(), -1);
}

// A failed request says why: the cause the HTTP client knows (the host not found, the connection
// refused, no answer in time, the certificate refused) or the status the service answered, with
// the service's address, for every call of the client.
TEST(LoomcrateClientFailures, EachFailedCallCarriesItsCause)
{
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    // A second authority whose bundle does not trust the secure fake's certificate, used for the
    // certificate case.
    zttest::TestCertificateAuthority other("Another Test CA");
    FakeLoomcrate secure(FakeLoomcrate::Transport::Tls, &authority);
    FakeLoomcrate slow;
    FakeLoomcrateFault delayed = fault("/");
    delayed.delayMs = 1500;
    slow.addFault(delayed);
    FakeLoomcrate unavailable;
    unavailable.addFault(fault("/", 503));
    std::string gone;
    {
        FakeLoomcrate closed;
        gone = closed.baseUrl();
    }
    const HttpTimeouts saved = httpTimeouts();
    // With a 200 ms read timeout the slow fake's 1500 ms delay produces "no answer within 200 ms".
    setHttpTimeouts({saved.connect, std::chrono::milliseconds(200)});

    struct Case
    {
        const char *name;
        std::string base;
        std::string bundle;
        bool resolves;
        TransportFailure::Kind kind;
        const char *cause; // after "Could not reach Loomcrate at <base>"; null: the status sentence
    };
    const Case cases[] = {
        {"refused", gone, "", true, TransportFailure::Refused, ": the connection was refused."},
        {"host not found", gone, "", false, TransportFailure::HostNotFound, ": the host was not found."},
        {"no answer", slow.baseUrl(), "", true, TransportFailure::NoAnswer, ": no answer within 200 ms."},
        {"certificate", secure.baseUrl(), other.caCertificatePath(), true, TransportFailure::CertificateRefused,
         ": its certificate was refused."},
        {"unavailable", unavailable.baseUrl(), "", true, TransportFailure::HttpStatus, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host lookup answers with c.resolves, so the same closed address gives Refused or
        // HostNotFound; the previous lookup is restored before the checks.
        const HostLookup previous = setHostLookup([&c](const std::string &) { return c.resolves; });
        Client client(c.base, "ZentrelEditor", kEditorVersion, "Varnek");
        // One slot per call, in order: init, query, getPatch and download, each required to carry
        // the same kind and text.
        std::vector<TransportFailure> failures(4);
        EXPECT_LT(client.init(c.bundle.c_str(), &failures[0]), 0);
        EXPECT_LT(client.query(QueryParams()).fetchNextPage(&failures[1]), 0);
        PatchExtended full;
        Patch listed;
        listed.id = 101;
        EXPECT_LT(client.getPatch(full, listed, &failures[2]), 0);
        std::vector<uint8_t> out;
        EXPECT_LT(client.downloadFile(out, c.base + "/media/files/101.ztp", &failures[3]), 0);
        setHostLookup(previous);
        for (const TransportFailure &failure : failures) {
            EXPECT_EQ(failure.kind, c.kind);
            // A null cause means the service answered, so the text names the 503 status instead of
            // a connection cause.
            const std::string expected = c.cause ? "Could not reach Loomcrate at " + c.base + c.cause
                                                 : "Loomcrate at " + c.base + " answered with HTTP status 503.";
            EXPECT_EQ(failureText(QStringLiteral("Loomcrate"), failure).toStdString(), expected);
        }
    }
    // Restores the process-wide timeouts so later tests run with the saved values.
    setHttpTimeouts(saved);
}
