/*
 * Serves the fake patch service's routes from in-memory taxonomies and patches over an httplib
 * server running on its own thread. Every GET goes to handle(), which logs the request and builds
 * an Answer from the route. It then lets the first matching fault reshape that Answer, and turns
 * the Answer into the response. Content, faults, the request log and the hold state all sit under
 * m_mutex, so tests may change them while requests are served. A held answer waits on m_released
 * until releaseHeld() is called.
 */
#include "loomcrate/fakeloomcrate.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <sstream>

namespace zttest {

using nlohmann::json;

namespace {

// The content type is compared in handle() to decide whether "{base}" is replaced in the body, so
// only JSON answers get the base URL and PNG or patch bytes pass through untouched.
constexpr const char *kJsonType = "application/json; charset=UTF-8";
const std::vector<std::string> kKinds = {"categories", "platforms", "states", "licenses"};

// The next search starts after the inserted text, so a replacement that contains the searched text
// cannot loop. For example, replacing "a" with "aa" in "aa" gives "aaaa".
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string lowered(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Empty pieces are dropped, so "patches/" and "/patches" both give {"patches"}, and "3,,4" gives
// {"3", "4"}.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// std::atoi turns a piece that is not a number into 0, so "categories=3,x" filters on {3, 0}; an
// absent parameter gives an empty list, which means no filter.
std::vector<int> idList(const httplib::Request &request, const char *key)
{
    std::vector<int> ids;
    if (!request.has_param(key))
        return ids;
    for (const std::string &part : split(request.get_param_value(key), ','))
        ids.push_back(std::atoi(part.c_str()));
    return ids;
}

// An absent parameter gives the fallback, but a present one that is not a number gives 0, which
// page() then refuses as out of range.
int intParam(const httplib::Request &request, const char *key, int fallback)
{
    return request.has_param(key) ? std::atoi(request.get_param_value(key).c_str()) : fallback;
}

// True when the value is an array holding at least one object whose integer "id" is among the ids;
// a missing or non-array value never matches.
bool termListHolds(const json &terms, const std::vector<int> &ids)
{
    if (!terms.is_array())
        return false;
    for (const json &term : terms) {
        if (term.is_object() && term.contains("id") && term["id"].is_number_integer()
            && std::find(ids.begin(), ids.end(), term["id"].get<int>()) != ids.end())
            return true;
    }
    return false;
}

// The single-object counterpart of termListHolds, used for the "platform" and "author" fields,
// which hold one term rather than a list.
bool termIs(const json &term, const std::vector<int> &ids)
{
    return term.is_object() && term.contains("id") && term["id"].is_number_integer()
        && std::find(ids.begin(), ids.end(), term["id"].get<int>()) != ids.end();
}

std::string textOf(const json &record, const char *key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every space-separated word of the search, case-folded, must occur somewhere in the title or
// excerpt as a substring. The excerpt keeps its HTML tags, so a word like "p" matches each default
// patch, and an empty search matches every record.
bool matchesSearch(const json &record, const std::string &search)
{
    const std::string haystack = lowered(textOf(record, "title") + " " + textOf(record, "excerpt"));
    for (const std::string &word : split(lowered(search), ' ')) {
        if (haystack.find(word) == std::string::npos)
            return false;
    }
    return true;
}

// windowBits 31 asks zlib for a gzip wrapper and 15 for a zlib wrapper, which is what HTTP's
// "deflate" carries. The buffer is sized by deflateBound, so a single Z_FINISH call writes the
// whole stream before it is trimmed to total_out. A failed init gives an empty body.
std::string compressed(const std::string &body, FakeLoomcrateFault::Encoding encoding)
{
    z_stream stream{};
    const int windowBits = encoding == FakeLoomcrateFault::Gzip ? 31 : 15;
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&stream, uLong(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    stream.avail_in = uInt(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A route's answer before faults and base-URL replacement; total and totalPages become X-WP-Total
// and X-WP-TotalPages only when set.
struct Answer
{
    int status = 200;
    std::string body;
    std::string contentType = kJsonType;
    std::optional<std::string> total;
    std::optional<std::string> totalPages;
};

// The error body repeats the code as its message and nests the status under "data".
Answer jsonError(int status, const std::string &code)
{
    return {status, json{{"code", code}, {"message", code}, {"data", {{"status", status}}}}.dump(), kJsonType,
            std::nullopt, std::nullopt};
}

// per_page must be 1 to 100 and page at least 1. For example, 7 records at per_page=3 give 3
// pages, page 3 returns only index 6, and page 4 is refused. An empty list has 0 pages, yet page 1
// is still accepted through max(pages, 1) and returns [] with total 0.
Answer page(const std::vector<json> &records, const httplib::Request &request, int defaultPerPage)
{
    const int perPage = intParam(request, "per_page", defaultPerPage);
    const int pageNumber = intParam(request, "page", 1);
    if (perPage < 1 || perPage > 100 || pageNumber < 1)
        return jsonError(400, "rest_invalid_param");
    const int total = int(records.size());
    const int pages = (total + perPage - 1) / perPage;
    if (pageNumber > std::max(pages, 1))
        return jsonError(400, "rest_post_invalid_page_number");
    json body = json::array();
    for (int i = (pageNumber - 1) * perPage; i < std::min(total, pageNumber * perPage); ++i)
        body.push_back(records[size_t(i)]);
    return {200, body.dump(), kJsonType, std::to_string(total), std::to_string(pages)};
}

} // namespace

std::string FakeRequest::header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Content is filled in before the server thread starts, so the first request already sees it. Tls
// without an authority, or a server that could not be made, leaves m_thread null, so isRunning()
// is false and baseUrl() is empty. The ".*" route sends every GET path to handle().
FakeLoomcrate::FakeLoomcrate(Transport transport, TestCertificateAuthority *authority)
{
    m_taxonomies["categories"] = terms("categories", 45);
    m_taxonomies["platforms"] = {term(2, "desktop", "Desktop", "platforms"), term(7, "zentrel", "Zentrel", "platforms"),
                                 term(9, "other", "Other", "platforms")};
    m_taxonomies["states"] = {term(1, "published", "Published", "states"), term(2, "draft", "Draft", "states"),
                              term(3, "archived", "Archived", "states")};
    m_taxonomies["licenses"] = terms("licenses", 4);
    // The seven titles give patches 101 to 107, in this order, which is also their id order.
    const char *titles[] = {"Arpeggio Lab", "Bass Split",   "Chord Memory", "Drum Remap",
                            "Echo Delay",   "Filter Sweep", "Glide Lead"};
    for (int i = 0; i < 7; ++i)
        m_patches.push_back(patch(101 + i, titles[i]));

    if (transport == Transport::Tls) {
        if (!authority)
            return;
        const PemPair pair = authority->issueServerCertificate("loomcrate");
        m_server = makeTlsServer(pair);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server)
        return;
    m_server->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    });
    m_thread = std::make_unique<ServerThread>(*m_server);
}

// Held answers are released before the server thread is reset, so no handler stays blocked on
// m_released while the server stops.
FakeLoomcrate::~FakeLoomcrate()
{
    releaseHeld();
    m_thread.reset();
}

std::string FakeLoomcrate::baseUrl() const
{
    return m_thread ? m_thread->baseUrl() : std::string();
}

void FakeLoomcrate::setTaxonomy(const std::string &kind, std::vector<json> list)
{
    std::lock_guard lock(m_mutex);
    m_taxonomies[kind] = std::move(list);
}

std::vector<json> FakeLoomcrate::taxonomy(const std::string &kind) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_taxonomies.find(kind);
    return it == m_taxonomies.end() ? std::vector<json>() : it->second;
}

void FakeLoomcrate::setPatches(std::vector<FakePatch> list)
{
    std::lock_guard lock(m_mutex);
    m_patches = std::move(list);
}

std::vector<FakePatch> FakeLoomcrate::patches() const
{
    std::lock_guard lock(m_mutex);
    return m_patches;
}

void FakeLoomcrate::addFault(const FakeLoomcrateFault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void FakeLoomcrate::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// The flag is set under the lock, and the notify comes after the lock is released. The flag stays
// set until holdAgain(), so holds that start meanwhile pass straight through the wait.
void FakeLoomcrate::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        m_releasing = true;
    }
    m_released.notify_all();
}

void FakeLoomcrate::holdAgain()
{
    std::lock_guard lock(m_mutex);
    m_releasing = false;
}

int FakeLoomcrate::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::vector<FakeRequest> FakeLoomcrate::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// rfind(prefix, 0) == 0 is a starts-with test, so the default "/" counts every logged request.
int FakeLoomcrate::requestCount(const std::string &pathPrefix) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const FakeRequest &request) { return request.path.rfind(pathPrefix, 0) == 0; }));
}

void FakeLoomcrate::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// "{base}" is left in the stored JSON and replaced per answer, so content survives the server's
// port changing between runs.
json FakeLoomcrate::term(int id, const std::string &slug, const std::string &name, const std::string &kind)
{
    return json{{"id", id},
                {"self", "{base}/api/alpha/" + kind + "/" + std::to_string(id)},
                {"name", name},
                {"description", "The " + name + " " + kind + " term."},
                {"slug", slug}};
}

std::vector<json> FakeLoomcrate::terms(const std::string &kind, int count)
{
    std::vector<json> list;
    for (int id = 1; id <= count; ++id)
        list.push_back(term(id, kind + "-" + std::to_string(id), kind + " " + std::to_string(id), kind));
    return list;
}

// The category 1 + id % 45 always falls in the default range 1..45; for id 101 it is 12, and
// updated_at's day is 10 + 101 % 10 = 11. The file's "filesize" is taken from the file bytes, so
// it matches what /media/files serves.
FakePatch FakeLoomcrate::patch(int id, const std::string &title)
{
    const std::string number = std::to_string(id);
    const std::string slug = "patch-" + number;
    FakePatch patch;
    patch.artwork = pngImage(320, 200);
    patch.file = "ZTP fake preset " + number;
    const int category = 1 + id % 45;
    patch.listed = json{
        {"id", id},
        {"self", "{base}/api/alpha/patches/" + number},
        {"link", "{base}/patches/" + slug + "/"},
        {"created_at", "2021-03-04T10:20:30+02:00"},
        {"updated_at", "2021-03-" + std::to_string(10 + id % 10) + "T08:15:00-05:00"},
        {"slug", slug},
        {"title", title},
        {"excerpt", "<p>" + title + " for the <b>Zentrel</b> hub.</p>"},
        {"comment_count", id % 5},
        {"view_count", 100 + id},
        {"like_count", id % 13},
        {"download_count", 10 + id % 17},
        {"categories",
         json::array({json{{"id", category}, {"slug", "categories-" + std::to_string(category)},
                           {"name", "categories " + std::to_string(category)}}})},
        {"tags", json::array({json{{"id", 500 + id}, {"slug", "tag-" + number}, {"name", "Tag " + number}}})},
        {"platform", json{{"id", 7}, {"slug", "zentrel"}, {"name", "Zentrel"}}},
        {"state", json{{"id", 1}, {"slug", "published"}, {"name", "Published"}}},
        {"author", json{{"id", 40 + id % 3}, {"slug", "author-" + std::to_string(id % 3)},
                        {"name", "Author " + std::to_string(id % 3)}}},
        {"artwork", json{{"url", "{base}/media/artwork/" + number + ".png"}}},
    };
    patch.extended = json{
        {"content", "<p>The whole description of " + title + ".</p>"},
        {"code", ""},
        {"files", json::array({json{{"id", 900 + id},
                                    {"url", "{base}/media/files/" + number + ".ztp"},
                                    {"filesize", int(patch.file.size())},
                                    {"filename", slug + ".ztp"}}})},
        {"preview_url", "{base}/patches/" + slug + "/preview"},
        {"source_code_url", ""},
        {"revision", "3"},
        {"license", json{{"id", 1}, {"slug", "licenses-1"}, {"name", "licenses 1"}}},
    };
    return patch;
}

// The painter is scoped so that it finishes drawing before the image is saved to PNG.
std::string FakeLoomcrate::pngImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    {
        QPainter painter(&image);
        painter.fillRect(0, 0, width / 2, height / 2, QColor(220, 120, 30));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Called with m_mutex held. The first fault in insertion order whose prefix and page match wins. A
// positive times counts down, and the fault is erased when it reaches 0; the copy is taken first
// because erase invalidates the iterator. times of -1 or 0 never counts down, so such a fault
// stays until clearFaults().
std::optional<FakeLoomcrateFault> FakeLoomcrate::takeFault(const std::string &path, const httplib::Request &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (path.rfind(it->pathPrefix, 0) != 0)
            continue;
        if (it->page != 0 && intParam(request, "page", 1) != it->page)
            continue;
        FakeLoomcrateFault fault = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// The request is logged before routing, so unknown routes are recorded as well. Any path no branch
// answers stays a 404 "rest_no_route".
void FakeLoomcrate::handle(const httplib::Request &request, httplib::Response &response)
{
    std::unique_lock lock(m_mutex);
    m_requests.push_back({request.target, request.path, request.headers});
    const std::string &path = request.path;
    Answer answer = jsonError(404, "rest_no_route");

    const std::string api = "/api/alpha/";
    if (path.rfind(api, 0) == 0) {
        const std::vector<std::string> parts = split(path.substr(api.size()), '/');
        const std::string kind = parts.empty() ? std::string() : parts[0];
        // count() is checked before operator[], so an unknown kind is not inserted into
        // m_taxonomies.
        if (parts.size() == 1 && m_taxonomies.count(kind)) {
            answer = page(m_taxonomies[kind], request, 10);
        } else if (parts.size() == 1 && kind == "patches") {
            std::vector<const FakePatch *> found;
            const std::vector<int> categories = idList(request, "categories");
            const std::vector<int> platforms = idList(request, "platforms");
            const std::vector<int> tags = idList(request, "tags");
            const std::vector<int> authors = idList(request, "author");
            for (const FakePatch &patch : m_patches) {
                const json &record = patch.listed;
                if (request.has_param("search") && !matchesSearch(record, request.get_param_value("search")))
                    continue;
                if (!categories.empty() && !termListHolds(record.value("categories", json()), categories))
                    continue;
                if (!tags.empty() && !termListHolds(record.value("tags", json()), tags))
                    continue;
                if (!platforms.empty() && !termIs(record.value("platform", json()), platforms))
                    continue;
                if (!authors.empty() && !termIs(record.value("author", json()), authors))
                    continue;
                found.push_back(&patch);
            }
            // An unknown orderby sorts by id. The stable sort keeps m_patches order among equal
            // keys, and values compare with nlohmann::json ordering, where a missing field
            // compares as null.
            const std::string orderBy = request.has_param("orderby") ? request.get_param_value("orderby") : "id";
            // get_param_value gives an empty string for an absent "order", so only an explicit
            // "desc" reverses the order.
            const bool ascending = request.get_param_value("order") != "desc";
            const char *key = orderBy == "modified" ? "updated_at"
                : orderBy == "date"                 ? "created_at"
                : orderBy == "view_count"           ? "view_count"
                : orderBy == "download_count"       ? "download_count"
                : orderBy == "like_count"           ? "like_count"
                : orderBy == "title"                ? "title"
                                                    : "id";
            std::stable_sort(found.begin(), found.end(), [&](const FakePatch *a, const FakePatch *b) {
                const json &left = a->listed.value(key, json());
                const json &right = b->listed.value(key, json());
                return ascending ? left < right : right < left;
            });
            std::vector<json> records;
            for (const FakePatch *patch : found)
                records.push_back(patch->listed);
            answer = page(records, request, 10);
        } else if (parts.size() == 2 && kind == "patches") {
            // The loop does not stop at a match, so when two patches share an id the later one
            // answers. update() lets the extended fields overwrite listed fields of the same name.
            const int id = std::atoi(parts[1].c_str());
            for (const FakePatch &patch : m_patches) {
                if (patch.listed.value("id", json()) == json(id)) {
                    json record = patch.listed;
                    if (patch.extended.is_object())
                        record.update(patch.extended);
                    answer = {200, record.dump(), kJsonType, std::nullopt, std::nullopt};
                }
            }
        }
    } else if (path.rfind("/media/", 0) == 0) {
        // substr(7) strips "/media/", so "/media/artwork/101.png" splits into {"artwork",
        // "101.png"}, and atoi reads the leading digits as 101. Any extension is therefore
        // accepted, while an empty byte string or a kind other than artwork or files stays 404.
        const std::vector<std::string> parts = split(path.substr(7), '/');
        if (parts.size() == 2) {
            const int id = std::atoi(parts[1].c_str());
            for (const FakePatch &patch : m_patches) {
                if (patch.listed.value("id", json()) != json(id))
                    continue;
                const std::string &bytes = parts[0] == "artwork" ? patch.artwork : patch.file;
                if (!bytes.empty() && (parts[0] == "artwork" || parts[0] == "files"))
                    answer = {200, bytes, parts[0] == "artwork" ? "image/png" : "application/octet-stream",
                              std::nullopt, std::nullopt};
            }
        }
    }

    std::string encoding;
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    int delayMs = 0;
    // A matching fault always sets the status, 200 by default, even over a 404 route. While held,
    // wait() releases m_mutex so that other requests and the control calls go on, and m_held
    // counts the waiters for heldCount().
    if (const std::optional<FakeLoomcrateFault> fault = takeFault(path, request)) {
        extraHeaders = fault->headers;
        delayMs = fault->delayMs;
        if (fault->hold) {
            ++m_held;
            m_released.wait(lock, [this] { return m_releasing; });
            --m_held;
        }
        answer.status = fault->status;
        if (fault->body)
            answer.body = *fault->body;
        if (fault->total)
            answer.total = fault->total;
        if (fault->totalPages)
            answer.totalPages = fault->totalPages;
        if (fault->omitTotal)
            answer.total.reset();
        if (fault->omitTotalPages)
            answer.totalPages.reset();
        if (fault->encoding != FakeLoomcrateFault::Identity) {
            encoding = fault->encoding == FakeLoomcrateFault::Gzip ? "gzip" : "deflate";
        }
    }
    // The lock is dropped before the delay, so a slow answer does not stall other requests or the
    // test's control calls.
    lock.unlock();
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    // A fault body on a JSON route keeps the JSON content type and so gets "{base}" replaced too.
    // Extra headers are always replaced, which lets "Location" point back at this server.
    if (answer.contentType == kJsonType)
        answer.body = replaceAll(answer.body, "{base}", baseUrl());
    response.status = answer.status;
    if (answer.total)
        response.set_header("X-WP-Total", *answer.total);
    if (answer.totalPages)
        response.set_header("X-WP-TotalPages", *answer.totalPages);
    for (const auto &[name, value] : extraHeaders)
        response.set_header(name, replaceAll(value, "{base}", baseUrl()));
    // Compression runs after base-URL replacement, so the encoded bytes carry the real URL.
    if (!encoding.empty()) {
        response.set_header("Content-Encoding", encoding);
        answer.body = compressed(answer.body,
                                 encoding == "gzip" ? FakeLoomcrateFault::Gzip : FakeLoomcrateFault::Deflate);
    }
    response.set_content(answer.body, answer.contentType.c_str());
}

} // namespace zttest
