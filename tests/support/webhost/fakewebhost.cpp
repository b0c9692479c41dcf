/*
 * Serves scripted answers to GET requests from a cpp-httplib server for download tests. handle
 * logs each request and takes its answer under m_mutex, then wakes waitForRequests. Answers marked
 * to hold or pause block in waitForRelease until release() sets m_released, which stays set from
 * then on. Bodies go out through content providers in pieces of at most 64 KiB: either the
 * scripted body, gzip-compressed when asked, or bytes generated by webPatternBytes, so a pattern
 * body is never held in memory whole.
 */
#include "webhost/fakewebhost.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zttest {

namespace {

constexpr size_t kPieceBytes = 64 * 1024;
constexpr const char *kOctetStream = "application/octet-stream";

// Compresses in a single deflate call. Window bits of 31 (15 plus 16) select the gzip wrapper, and
// an output buffer of deflateBound's size lets Z_FINISH complete at once; the string is then cut
// to what was written. The result is empty when the stream cannot be set up.
std::string gzipped(const std::string &body)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

// Numbers the TLS hosts of this process, so hosts that share one authority write their certificate
// files under different names.
std::atomic<int> g_hostNumber{0};

} // namespace

char webPatternByte(uint64_t index)
{
    // Worked values: index 0 gives 0, 1 gives 131, 2 gives 262 mod 251 = 11, and 252 gives (33,012
    // + 1) mod 251 = 132.
    return char((index * 131 + index / 251) % 251);
}

std::string webPatternBytes(uint64_t offset, uint64_t length)
{
    // webPatternByte without a division per byte: (131 i mod 251) and (i / 251 mod 251) step along.
    std::string bytes(length, '\0');
    // For offset 252 the starting state is step = 131, within = 1 and rounds = 1, so the first
    // byte is 132, the same as webPatternByte(252).
    unsigned step = unsigned((offset % 251) * 131 % 251);
    unsigned within = unsigned(offset % 251);
    unsigned rounds = unsigned((offset / 251) % 251);
    for (uint64_t i = 0; i < length; ++i) {
        // Both terms are below 251, so one subtraction brings their sum back into range; rounds
        // advances each time within wraps, that is every 251 bytes.
        unsigned value = step + rounds;
        bytes[i] = char(value >= 251 ? value - 251 : value);
        step += 131;
        if (step >= 251)
            step -= 251;
        if (++within == 251) {
            within = 0;
            if (++rounds == 251)
                rounds = 0;
        }
    }
    return bytes;
}

std::string WebRequest::header(const std::string &name) const
{
    const auto it = headers.find(name);
    // The result is empty both for a missing header and for one sent empty; hasHeader tells the
    // two apart.
    return it == headers.end() ? std::string() : it->second;
}

FakeWebHost::FakeWebHost(Transport transport, TestCertificateAuthority *authority)
{
    if (transport == Transport::Tls) {
        // Without an authority no server is made, so isRunning() is false and port() is 0.
        if (!authority)
            return;
        const PemPair pair = authority->issueServerCertificate("webhost-" + std::to_string(++g_hostNumber),
                                                               {"IP:127.0.0.1", "DNS:localhost"});
        m_server = makeTlsServer(pair);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server)
        return;
    // A single pattern routes every GET path to handle, which answers paths without a script with
    // 404.
    m_server->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    });
    m_thread = std::make_unique<ServerThread>(*m_server);
}

FakeWebHost::~FakeWebHost()
{
    // Released first so that handlers blocked on a held or paused answer return, and the join in
    // ServerThread's destructor can finish.
    release();
    m_thread.reset();
}

std::string FakeWebHost::url(const std::string &path, const std::string &host) const
{
    const bool tls = dynamic_cast<httplib::SSLServer *>(m_server.get()) != nullptr;
    return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port()) + path;
}

void FakeWebHost::answer(const std::string &path, const WebAnswer &answer)
{
    std::lock_guard lock(m_mutex);
    // The answer is stored once behind a shared pointer, and `times` becomes this entry's
    // countdown.
    m_scripts[path].push_back({std::make_shared<const WebAnswer>(answer), answer.times});
}

void FakeWebHost::clearScripts()
{
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

void FakeWebHost::release()
{
    {
        std::lock_guard lock(m_mutex);
        // m_released never goes back to false, so answers that are held later pass at once.
        m_released = true;
    }
    m_changed.notify_all();
}

std::vector<WebRequest> FakeWebHost::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeWebHost::requestCount(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&path](const WebRequest &request) { return request.path == path; }));
}

int FakeWebHost::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

bool FakeWebHost::waitForRequests(int count, int boundMs) const
{
    std::unique_lock lock(m_mutex);
    // handle notifies after logging each request, and the predicate is checked again on each
    // wake-up.
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [this, count] { return int(m_requests.size()) >= count; });
}

std::shared_ptr<const WebAnswer> FakeWebHost::take(const std::string &path)
{
    auto it = m_scripts.find(path);
    // A path that was never scripted, or whose script was cleared, gets a fresh 404 answer.
    if (it == m_scripts.end() || it->second.empty()) {
        auto missing = std::make_shared<WebAnswer>();
        missing->status = 404;
        missing->body = "Not Found";
        return missing;
    }
    std::vector<Scripted> &script = it->second;
    std::shared_ptr<const WebAnswer> answer = script.front().answer;
    // Only a positive count advances the script, and the last entry is never removed. With A
    // (times 2) followed by B, requests get A, A, then B from then on; a count of -1 keeps the
    // first entry forever.
    if (script.front().remaining > 0 && --script.front().remaining == 0 && script.size() > 1)
        script.erase(script.begin());
    return answer;
}

void FakeWebHost::waitForRelease()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_released; });
}

void FakeWebHost::handle(const httplib::Request &request, httplib::Response &response)
{
    std::shared_ptr<const WebAnswer> answer;
    {
        std::lock_guard lock(m_mutex);
        // The request is logged and its answer taken under one lock, so any request that
        // waitForRequests counts already has its answer.
        m_requests.push_back({request.target, request.path, request.headers});
        answer = take(request.path);
    }
    m_changed.notify_all();
    // Waits outside the lock, so other requests, release() and the test's reads go on in the
    // meantime.
    if (answer->holdBeforeAnswer)
        waitForRelease();

    response.status = answer->status;
    std::string type = kOctetStream;
    // Content-Type is kept apart because the content providers below take the type as an argument;
    // an answer without one is sent as octet-stream.
    for (const auto &[name, value] : answer->headers) {
        if (name == "Content-Type")
            type = value;
        else
            response.set_header(name, value);
    }
    // Shares ownership with the answer but points at its body, so the body is not copied and stays
    // alive through a clearScripts() while this response is still being sent.
    std::shared_ptr<const std::string> body(answer, &answer->body);
    if (answer->gzip) {
        // The Content-Length sent is then the compressed size.
        body = std::make_shared<const std::string>(gzipped(answer->body));
        response.set_header("Content-Encoding", "gzip");
    }
    const bool pattern = answer->patternLength > 0;
    const uint64_t length = pattern ? answer->patternLength : body->size();
    const int64_t pauseAt = answer->pauseAfterBytes;
    // Writes the bytes from `offset` on, at most up to the pause and a piece at a time.
    auto piece = [this, pattern, body, length, pauseAt](uint64_t offset, httplib::DataSink &sink) {
        // Waits only when a piece starts exactly at the pause point; the cap below makes the piece
        // before it end there. With a pause after 100,000 bytes, the pieces are 0–65,536 and
        // 65,536–100,000, and the rest follows after release().
        if (pauseAt >= 0 && offset == uint64_t(pauseAt))
            waitForRelease();
        uint64_t end = std::min<uint64_t>(length, offset + kPieceBytes);
        if (pauseAt >= 0 && offset < uint64_t(pauseAt))
            end = std::min<uint64_t>(end, uint64_t(pauseAt));
        // Pattern bytes are generated for each piece, so only one piece is held in memory at a
        // time.
        if (!pattern)
            return sink.write(body->data() + offset, size_t(end - offset));
        const std::string bytes = webPatternBytes(offset, end - offset);
        return sink.write(bytes.data(), bytes.size());
    };
    if (answer->chunked) {
        response.set_chunked_content_provider(type, [piece, length](size_t offset, httplib::DataSink &sink) {
            // An offset at or past the end closes the chunked stream, and a length of zero closes
            // it at once.
            if (offset >= length) {
                sink.done();
                return true;
            }
            return piece(offset, sink);
        });
    } else if (length > 0) {
        response.set_content_provider(size_t(length), type, [piece](size_t offset, size_t, httplib::DataSink &sink) {
            return piece(offset, sink);
        });
    } else {
        // An empty body needs no provider and is sent as empty content.
        response.set_content(std::string(), type);
    }
}

} // namespace zttest
