#pragma once

// A stand-in for the patch-sharing service's REST interface on 127.0.0.1, plain http or https with
// a server certificate of the test CA:
//   /api/alpha/{categories,platforms,states,licenses}/?page=&per_page=  taxonomy listings
//   /api/alpha/patches/?per_page=&page=&search=&categories=&platforms=&tags=&author=&orderby=&order=
//   /api/alpha/patches/<id>                                             a patch's full record
//   /media/artwork/<id>.png, /media/files/<id>.ztp                      artwork and patch files
// Listings and searches carry X-WP-Total and X-WP-TotalPages; JSON goes out as
// "application/json; charset=UTF-8", never compressed unless a fault asks for it. Faults replace
// what a route answers (status, body, paging headers, gzip or deflate encoding) for a number of
// requests. Every request is logged. Content and faults may change while the server runs.
// Searches are ordered by "orderby" (id by default), ascending unless "order" is "desc".
//
// Default content: 45 categories, 3 platforms (id 7 named "Zentrel"), 3 states, 4 licenses,
// 7 patches on platform 7 with artwork PNGs of 320 x 200 and patch files; timestamps carry
// offsets. In the JSON held here the text "{base}" stands for baseUrl().

#include "testca.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace zttest {

struct FakePatch
{
    nlohmann::json listed;   // the record as a search lists it
    nlohmann::json extended; // the fields the full record adds ("content", "code", "files", ...)
    std::string artwork;     // bytes served at /media/artwork/<id>.png; empty: 404
    std::string file;        // bytes served at /media/files/<id>.ztp; empty: 404
};

struct FakeLoomcrateFault
{
    enum Encoding { Identity, Gzip, Deflate };

    std::string pathPrefix;             // the routes it applies to (request path without query)
    int page = 0;                       // only for this "page" parameter; 0 for any
    int status = 200;
    std::optional<std::string> body;    // instead of the route's own body
    std::optional<std::string> total;   // X-WP-Total instead of the route's own
    std::optional<std::string> totalPages;
    bool omitTotal = false;             // leave X-WP-Total out
    bool omitTotalPages = false;
    Encoding encoding = Identity;       // the body sent with this Content-Encoding
    std::vector<std::pair<std::string, std::string>> headers; // added to the answer ("Location", ...)
    int delayMs = 0;                    // the answer waits this long
    bool hold = false;                  // the answer waits until releaseHeld() (or the server's end)
    int times = -1;                     // requests it answers; -1: all
};

struct FakeRequest
{
    std::string target; // as received: path and query
    std::string path;
    httplib::Headers headers;
    std::string header(const std::string &name) const;
};

class FakeLoomcrate
{
public:
    enum class Transport { Plain, Tls };

    // Tls needs the authority that issues the server's certificate for 127.0.0.1.
    explicit FakeLoomcrate(Transport transport = Transport::Plain, TestCertificateAuthority *authority = nullptr);
    ~FakeLoomcrate();
    FakeLoomcrate(const FakeLoomcrate &) = delete;
    FakeLoomcrate &operator=(const FakeLoomcrate &) = delete;

    bool isRunning() const { return m_thread && m_thread->port() > 0; }
    std::string baseUrl() const;

    // kind: "categories", "platforms", "states" or "licenses"; terms as the listing sends them.
    void setTaxonomy(const std::string &kind, std::vector<nlohmann::json> terms);
    std::vector<nlohmann::json> taxonomy(const std::string &kind) const;
    void setPatches(std::vector<FakePatch> patches);
    std::vector<FakePatch> patches() const;

    void addFault(const FakeLoomcrateFault &fault);
    void clearFaults();
    // Lets every answer held by a fault go, and those held later until the next holdAgain().
    void releaseHeld();
    void holdAgain();
    // Requests waiting in a held answer now.
    int heldCount() const;

    std::vector<FakeRequest> requests() const;
    // Requests whose path begins with the prefix.
    int requestCount(const std::string &pathPrefix = "/") const;
    void clearRequests();

    // A term of a taxonomy listing, and one made of n with texts "<kind>-<n>".
    static nlohmann::json term(int id, const std::string &slug, const std::string &name, const std::string &kind);
    static std::vector<nlohmann::json> terms(const std::string &kind, int count);
    // A complete patch record with artwork and a file on the service.
    static FakePatch patch(int id, const std::string &title);
    // A PNG of that size.
    static std::string pngImage(int width, int height);

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    std::optional<FakeLoomcrateFault> takeFault(const std::string &path, const httplib::Request &request);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releasing = false;
    int m_held = 0;
    std::map<std::string, std::vector<nlohmann::json>> m_taxonomies;
    std::vector<FakePatch> m_patches;
    std::vector<FakeLoomcrateFault> m_faults;
    std::vector<FakeRequest> m_requests;

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
};

} // namespace zttest
