/*
 * Carries out the downloads declared in webgettask.h on a pool thread with cpp-httplib. run()
 * copies the settings under the mutex and calls fetch(), which calls request() once per redirect
 * hop. run() then stores the final Answer in the shared fields under the same mutex, emits
 * finished(), and wakes waitForDone(). The mutex guards every field that the GUI thread and the
 * pool thread both touch, including the duplicated socket through which cancel() interrupts a
 * blocked transfer. Time-outs are process-wide atomics, read afresh at the start of each run.
 */
#include "app/webgettask.h"

#include "app/applicationpaths.h"
#include "app/serviceaddresses.h"
#include "app/webanswer.h"

#include "catalog/catalogupdateinstaller.h" // parseHttpDate
#include "netfailure/failuretext.h"         // serviceOrigin
#include "uicommon/uitexts.h"               // makeUserAgent

#include <QMutexLocker>
#include <QThreadPool>

#include <httplib.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Atomic, so setWebGetTimeouts() may run while a pool thread reads. The three values are loaded
// one by one, so a reader can see a mix of old and new values.
struct StoredTimeouts
{
    std::atomic<int64_t> connect;
    std::atomic<int64_t> read;
    std::atomic<int64_t> write;
};

constexpr int64_t kLimitedMs = 15000;
// The limited set shortens connect and read to 15 s and keeps the client's default write time-out.
StoredTimeouts g_limited{{kLimitedMs}, {kLimitedMs}, {WebGetTimeouts().write.count()}};
StoredTimeouts g_unlimited{{WebGetTimeouts().connect.count()}, {WebGetTimeouts().read.count()},
                           {WebGetTimeouts().write.count()}};

StoredTimeouts &storedTimeouts(bool sizeLimited)
{
    return sizeLimited ? g_limited : g_unlimited;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

WebAnswerHead headOf(const httplib::Response &response)
{
    WebAnswerHead head;
    head.status = response.status;
    head.headers.assign(response.headers.begin(), response.headers.end());
    return head;
}

// The request target: the path (at least "/") and the query, both as the address encodes them.
std::string requestTarget(const QUrl &address)
{
    QByteArray target = address.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (address.hasQuery())
        target += '?' + address.query(QUrl::FullyEncoded).toLatin1();
    return target.toStdString();
}

} // namespace

WebGetTimeouts webGetTimeouts(bool sizeLimited)
{
    const StoredTimeouts &stored = storedTimeouts(sizeLimited);
    WebGetTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(stored.connect.load());
    timeouts.read = std::chrono::milliseconds(stored.read.load());
    timeouts.write = std::chrono::milliseconds(stored.write.load());
    return timeouts;
}

void setWebGetTimeouts(bool sizeLimited, const WebGetTimeouts &timeouts)
{
    StoredTimeouts &stored = storedTimeouts(sizeLimited);
    stored.connect.store(timeouts.connect.count());
    stored.read.store(timeouts.read.count());
    stored.write.store(timeouts.write.count());
}

// The outcome of one request or of a whole redirect chain.
struct WebGetTask::Answer
{
    int clientError = 0; // cpp-httplib's error, 0 when an answer was read
    TransportFailure failure; // why, for a client error
    std::string origin;       // of the address asked
    WebAnswerHead head;
    QByteArray body;
};

// The CA bundle path is copied here, at construction. A later change elsewhere reaches this task
// only through setCaBundlePath().
WebGetTask::WebGetTask(const QUrl &url, QObject *parent) : QObject(parent), m_url(url), m_caBundlePath(caBundlePath())
{
    // The pool must not delete the task after run(), because the owner still reads the results and
    // the destructor waits on m_done.
    setAutoDelete(false);
}

WebGetTask::~WebGetTask()
{
    waitForDone();
}

void WebGetTask::setReleaseAsset(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_releaseAsset = on;
}

void WebGetTask::setMaxSize(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_maxSize = bytes;
}

void WebGetTask::setKnownTimestamp(const QDateTime &time)
{
    QMutexLocker lock(&m_mutex);
    m_knownTimestamp = time;
}

void WebGetTask::setCaBundlePath(const QString &path)
{
    m_caBundlePath = path;
}

bool WebGetTask::releaseAsset() const
{
    QMutexLocker lock(&m_mutex);
    return m_releaseAsset;
}

qint64 WebGetTask::maxSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_maxSize;
}

QDateTime WebGetTask::knownTimestamp() const
{
    QMutexLocker lock(&m_mutex);
    return m_knownTimestamp;
}

int WebGetTask::error() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

TransportFailure WebGetTask::failure() const
{
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

QByteArray WebGetTask::data() const
{
    QMutexLocker lock(&m_mutex);
    return m_data;
}

bool WebGetTask::upToDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_upToDate;
}

QByteArray WebGetTask::lastModified() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastModified;
}

void WebGetTask::start()
{
    // Set on the GUI thread before the pool sees the task, so waitForDone() knows whether a run
    // will ever set m_done. Without it, the destructor of a task that never started would wait
    // forever.
    m_started = true;
    QThreadPool::globalInstance()->start(this);
}

void WebGetTask::waitForDone()
{
    if (!m_started)
        return;
    QMutexLocker lock(&m_mutex);
    // The loop absorbs spurious wake-ups. m_done changes only under this mutex, at the very end of
    // run().
    while (!m_done)
        m_doneCondition.wait(&m_mutex);
}

void WebGetTask::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_error = kCancelled;
    // Wakes a transfer that waits for the server (to connect, for an answer, for more bytes); the
    // descriptor stays the task's until the request has returned, so no other file is touched.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void WebGetTask::adoptSocket(int socket)
{
    // The duplicate refers to the same connection, so shutdown() on it interrupts cpp-httplib's
    // blocked reads. Closing the duplicate later leaves the client's own descriptor alone. dup()
    // runs before the lock is taken.
    const int copy = ::dup(socket);
    QMutexLocker lock(&m_mutex);
    // A new request hands over a new socket, and the copy of the previous one is closed first.
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = copy;
    // A cancel() that came before the connection existed takes effect here, as soon as the socket
    // appears.
    if (m_socket >= 0 && m_error != 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void WebGetTask::releaseSocket()
{
    QMutexLocker lock(&m_mutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

WebGetTask::Answer WebGetTask::request(const QUrl &address, const WebGetTimeouts &timeouts)
{
    Answer answer;
    answer.origin = serviceOrigin(address).toStdString();
    const bool tls = address.scheme() == QLatin1String("https");
    // Only http and https addresses with a host are tried. Anything else ends as cpp-httplib's
    // Unknown error without opening a connection.
    if ((!tls && address.scheme() != QLatin1String("http")) || address.host().isEmpty()) {
        answer.clientError = int(httplib::Error::Unknown);
        return answer;
    }
    const std::string host = address.host().toStdString();
    // An explicit port in the address wins; otherwise 443 is used for https and 80 for http.
    const int port = address.port(tls ? 443 : 80);
    std::unique_ptr<httplib::ClientImpl> client;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLClient>(host, port);
        secure->enable_server_certificate_verification(true);
        if (!m_caBundlePath.isEmpty())
            secure->set_ca_cert_path(m_caBundlePath.toStdString().c_str());
        client = std::move(secure);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, port);
    }
    // A client that reports itself invalid ends the request as an SSL connection error, with
    // nothing sent.
    if (!client->is_valid()) {
        answer.clientError = int(httplib::Error::SSLConnection);
        return answer;
    }

    bool releaseMode = false;
    qint64 limit = 0;
    QDateTime known;
    {
        // The settings are copied once per request, so the callbacks below do not read them under
        // the lock.
        QMutexLocker lock(&m_mutex);
        releaseMode = m_releaseAsset;
        limit = m_maxSize;
        known = m_knownTimestamp;
    }
    httplib::Headers headers = {
        {"User-Agent", makeUserAgent("Zentrel Editor", kApplicationVersion, "Varnek")},
        {"Accept-Encoding", "gzip, deflate"},
    };
    if (releaseMode)
        headers.emplace("Cache-Control", "no-cache");
    client->set_default_headers(headers);
    // Redirects come back to fetch(), so each hop passes through redirectTarget()'s checks.
    client->set_follow_location(false);
    client->set_decompress(true);
    client->set_url_encode(false); // the target is sent as the address encodes it
    // One connection per request, matching the new client made for every hop.
    client->set_keep_alive(false);
    client->set_connection_timeout(timeouts.connect);
    client->set_read_timeout(timeouts.read);
    client->set_write_timeout(timeouts.write);
    // Called for each socket the client opens, so cancel() can reach the live connection.
    client->set_socket_options([this](socket_t socket) { adoptSocket(socket); });

    bool success = false;
    bool maximumSent = false;
    const QString answeringHost = address.host();
    // Runs when an answer head arrives. Returning false stops the transfer, and Get() then returns
    // a failed Result. run() keeps a cancel or an up-to-date verdict ahead of that error.
    auto onResponse = [&](const httplib::Response &response) {
        if (releaseMode && response.status == 403)
            logForbiddenReleaseAnswer(answeringHost, headOf(response));
        answer.body.clear();
        maximumSent = false;
        success = isSuccess(response.status);
        QMutexLocker lock(&m_mutex);
        if (m_error != 0)
            return false;
        if (success) {
            m_lastModified = QByteArray::fromStdString(response.get_header_value("Last-Modified"));
            const QDateTime modified = parseHttpDate(m_lastModified);
            // Suppose knownTimestamp is 12:00. A Last-Modified of 11:00 or 12:00 means up to date;
            // 12:01 means download. A Last-Modified that parseHttpDate cannot turn into a valid
            // time always downloads.
            if (known.isValid() && modified.isValid() && known >= modified) {
                m_upToDate = true;
                return false;
            }
        }
        return true;
    };
    auto onContent = [&](const char *bytes, size_t length) {
        QMutexLocker lock(&m_mutex);
        // The check runs before appending, so the body never exceeds the limit. With a 1 MiB limit
        // (1048576), a body of 1048000 bytes plus a 1000-byte chunk is refused.
        if (m_error != 0 || (limit != 0 && qint64(answer.body.size()) + qint64(length) > limit))
            return false;
        answer.body.append(bytes, int(length));
        return true;
    };
    auto onProgress = [&](uint64_t current, uint64_t total) {
        // Progress is reported only for 2xx answers whose total is known; a total of 0 signals
        // nothing.
        if (success && total != 0) {
            if (!maximumSent) {
                maximumSent = true;
                emit progressMaximumChanged(int(total));
                emit progressChanged(0);
            }
            emit progressChanged(int(current));
        }
        QMutexLocker lock(&m_mutex);
        // An announced length over the limit stops the transfer at the first progress call. For
        // example, a total of 2 MiB under a 1 MiB limit ends before most of the body arrives.
        return m_error == 0 && (limit == 0 || total <= uint64_t(limit));
    };
    const auto started = std::chrono::steady_clock::now();
    const httplib::Result result = client->Get(requestTarget(address), onResponse, onContent, onProgress);
    // Runs whether or not Get() succeeded, so a later cancel() has no socket to shut down.
    releaseSocket();
    // A failed Result covers transport errors as well as the stops returned by the three callbacks
    // above.
    if (!result) {
        answer.clientError = int(result.error());
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        answer.failure =
            transportFailure(answer.clientError, answer.origin, host, timeouts.connect, timeouts.read, elapsed);
        // Any partial body of a failed transfer is dropped.
        answer.body.clear();
        return answer;
    }
    answer.head = headOf(*result);
    return answer;
}

WebGetTask::Answer WebGetTask::fetch(const WebGetTimeouts &timeouts)
{
    QUrl address = m_url;
    // redirects counts the hops already followed. With kMaxRedirects at 20, twenty hops are
    // followed, and a redirect in the 21st answer is refused.
    for (int redirects = 0;; ++redirects) {
        Answer answer = request(address, timeouts);
        if (answer.clientError != 0 || !isRedirectAnswer(answer.head))
            return answer;
        // header() cannot be null here, because isRedirectAnswer() required a non-empty Location.
        const QUrl next = redirectTarget(address, *answer.head.header("Location"));
        // Too many hops and an unfollowable target both end with error 6. The returned Answer
        // carries no origin, head or failure.
        if (redirects == kMaxRedirects || next.isEmpty()) {
            Answer refused;
            refused.clientError = kTooManyRedirects;
            return refused;
        }
        {
            QMutexLocker lock(&m_mutex);
            // Checked between hops, so a cancel that arrives during an answer does not open
            // another connection.
            if (m_error != 0) {
                Answer cancelled;
                cancelled.clientError = kCancelled;
                return cancelled;
            }
        }
        address = next;
    }
}

void WebGetTask::run()
{
    bool cancelledEarly = false;
    bool releaseMode = false;
    qint64 limit = 0;
    {
        QMutexLocker lock(&m_mutex);
        // A task cancelled before the pool ran it skips the transfer, but finished() is still
        // emitted below.
        cancelledEarly = m_error != 0;
        releaseMode = m_releaseAsset;
        limit = m_maxSize;
    }
    if (!cancelledEarly) {
        // Any non-zero size limit selects the limited time-out set.
        const WebGetTimeouts timeouts = webGetTimeouts(limit != 0);
        Answer answer = fetch(timeouts);
        // Retried only in release mode and only after a rate-limited 403. There is a single retry,
        // at once, and its answer replaces the first whatever it is.
        if (releaseMode && answer.clientError == 0 && isRateLimitedAnswer(answer.head)) {
            bool cancelled = false;
            {
                QMutexLocker lock(&m_mutex);
                cancelled = m_error != 0;
            }
            if (!cancelled)
                answer = fetch(timeouts);
        }
        QMutexLocker lock(&m_mutex);
        // A cancel or an up-to-date verdict that arrived during the transfer wins over whatever
        // the transfer returned.
        if (m_error == 0 && !m_upToDate) {
            m_error = answer.clientError;
            m_failure = answer.failure;
            if (m_error == 0) {
                if (isSuccess(answer.head.status)) {
                    m_data = std::move(answer.body);
                } else {
                    // A final status outside 200..299, such as 404, becomes error() itself, and
                    // its body is dropped.
                    m_error = answer.head.status;
                    m_failure = statusFailure(answer.head.status, answer.origin);
                }
            }
        }
    }
    // finished() goes out before the run counts as done: an owner that waits for the end (the
    // destructor) cannot free the task while the signal is still being sent.
    emit finished();
    QMutexLocker lock(&m_mutex);
    // Set under the mutex, so waitForDone() cannot miss the wake-up between its check and its
    // wait.
    m_done = true;
    m_doneCondition.wakeAll();
}

CheckForUpdatesTask::CheckForUpdatesTask(QObject *parent)
    : CheckForUpdatesTask(QUrl(defaultServiceAddresses().versionDocument), parent)
{
}

CheckForUpdatesTask::CheckForUpdatesTask(const QUrl &versionDocument, QObject *parent)
    : WebGetTask(versionDocument, parent)
{
    // The 1 MiB limit also makes the task use the limited 15 s time-outs.
    setMaxSize(kMaxDocumentBytes);
}
