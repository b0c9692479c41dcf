// The loopback interface's route layer in process (no sockets), with stand-in handlers and
// account: any method, path, query, headers and body. Every answer is a compact JSON object of
// type "application/json" or an empty 404; a request without the right token (other than the
// health check) is answered 401 or 404 and no handler, body parser or account call runs for it.
//
// Input: byte 0 holds flags (bit 0: send the token, bit 1: in a lower-case header name, bit 2:
// take a route of the table by byte 1, else the first two lines are the method and the path);
// then lines up to an empty line, each "H:name:value" a header and any other "name=value" a query
// parameter; the rest is the body.

#include "localapi/localapirouter.h"
#include "tests/support/localapi/localapifakes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const QByteArray kToken = QByteArrayLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");

// Time runs to the deadline at once: a long poll ends when it would wait.
class FastForwardClock final : public LocalApiClock
{
public:
    qint64 wallMs() const override { return m_wall + m_steady; }
    qint64 steadyMs() const override { return m_steady; }
    void waitUntil(std::condition_variable &, std::unique_lock<std::mutex> &, qint64 deadlineMs) override
    {
        m_steady = std::max(m_steady, deadlineMs);
    }

private:
    qint64 m_wall = 1700000000000;
    qint64 m_steady = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t routeIndex = data[1];
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), int(size - 2));
    const int headEnd = rest.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? rest : rest.left(headEnd);
    const QByteArray body = headEnd < 0 ? QByteArray() : rest.mid(headEnd + 2);
    QList<QByteArray> lines = head.split('\n');

    ApiRequest request;
    const auto &table = LocalApiRouter::routeTable();
    if (flags & 4) {
        const LocalApiRouter::RouteEntry &entry = table[routeIndex % table.size()];
        request.method = entry.method;
        request.path = entry.path;
    } else {
        request.method = lines.isEmpty() ? QByteArray() : lines.takeFirst();
        request.path = lines.isEmpty() ? QByteArray() : lines.takeFirst();
    }
    const bool withToken = flags & 1;
    if (withToken)
        request.headers.emplace_back(flags & 2 ? QByteArray("x-zentrel-auth") : QByteArray("X-Zentrel-Auth"), kToken);
    for (const QByteArray &line : lines) {
        if (line.startsWith("H:")) {
            const int colon = line.indexOf(':', 2);
            request.headers.emplace_back(line.mid(2, colon < 0 ? -1 : colon - 2), colon < 0 ? QByteArray() : line.mid(colon + 1));
        } else {
            const int equals = line.indexOf('=');
            request.query.emplace_back(QString::fromUtf8(line.left(equals)),
                                       equals < 0 ? QString() : QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    request.body = body;

    localapi_fakes::FakeApiHandlers handlers;
    for (const QString &uri : ResourceChangeLog::documentResourceUris())
        handlers.changes.post(uri);
    handlers.readError = (flags & 8) ? QStringLiteral("Probe slot is out of range.") : QString();
    handlers.writeStatus = (flags & 16) ? 409 : 200;
    localapi_fakes::FakeApiAccount account;
    LocalApiRouter router(&handlers, &account, std::make_shared<FastForwardClock>(), LocalApiLimits());
    router.setAuthToken(kToken);
    for (qint64 seq = 1; seq <= 5; ++seq)
        router.notifyResourceChanged(quint64(seq), handlers.changes.entries()[int(seq - 1)].uri);

    const ApiResponse answer = router.handle(request);
    // A registered session, polled and deleted with the request's own query and body as well.
    if (request.header("X-Zentrel-Auth") == kToken && (flags & 32)) {
        ApiRequest poll = request;
        poll.method = "GET";
        poll.path = "/api/v1/mcp-sessions/resource-changes";
        router.handle(poll);
    }

    if (answer.status == 404 && answer.body.isEmpty()) {
        check(answer.contentType.isEmpty());
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
        check(error.error == QJsonParseError::NoError && document.isObject());
        check(document.toJson(QJsonDocument::Compact) == answer.body);
        check(answer.contentType == "application/json");
    }

    const bool authorized = request.header("X-Zentrel-Auth") == kToken;
    const bool health = request.method == "GET" && request.path == "/healthz";
    if (!authorized && !health) {
        check(answer.status == 401 || answer.status == 404);
        check(handlers.callCount() == 0);
        check(account.stateCalls() == 0);
        check(account.renewalBodies().empty());
        check(router.bodiesParsed() == 0);
        check(account.events().size() == (answer.status == 401 ? 1u : 0u));
    }
    return 0;
}
