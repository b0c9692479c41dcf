// The account's HTTP request over real sockets to the fake account service: which URLs are sent at
// all, the reply bodies taken and refused, Retry-After, the error record of a failed reply, what an
// unreachable service and a broken connection say, the headers and target that go out, and the
// diagnostics log of an exchange. TLS is checked by account_tls_tests (tests/account/tls/).

#include "account/servicerequest.h"

#include "account/accountclient.h"
#include "account/accountstore.h"
#include "account/operationerror.h"

#include "support/account/fakeaccount.h"
#include "support/accountlogcapture.h"
#include "support/memorysecretstore.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace file_servicerequest_test {

using namespace ztaccount;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;

// Converts the fake service's std::string URLs into QString.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// A port on 127.0.0.1 on which nobody listens: bound for a moment and released.
int closedPort()
{
    // Binding port 0 on loopback lets the kernel choose a free port, and getsockname reads it
    // back. The socket is then closed so nothing listens there. A result of 0 means binding
    // failed, which the caller asserts against.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(socket);
    return port;
}

// Each test gets its own fake service, and SetUp stops the test if it did not start.
class ServiceRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fake.isRunning()); }

    // The route is appended to the service URL, so "v1/ping" reaches /zentrel/hub/v1/ping.
    QString serviceUrl(const char *route) const { return q(fake.serviceUrl()) + QLatin1String(route); }
    // Scheme, host and port only, which is how the error messages name the service.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(fake.servicePort()); }

    // A GET with no body, bearer token, installation proof or content type. Most tests keep the
    // default 15-second timeout.
    ServiceResponse get(const QString &url, int timeoutSeconds = 15)
    {
        return sendServiceRequest(url, QStringLiteral("GET"), QByteArray(), QString(), QString(), QString(),
            timeoutSeconds);
    }

    // Registers a canned answer for the service path plus route. nullopt sends no body, and a
    // non-empty retryAfter adds that header verbatim.
    void answer(const char *route, int status, std::optional<std::string> body, std::string retryAfter = {})
    {
        FakeAccountFault fault;
        fault.path = std::string(FakeAccountService::kServicePath) + route;
        fault.status = status;
        fault.body = std::move(body);
        fault.retryAfter = std::move(retryAfter);
        fake.addFault(fault);
    }

    FakeAccountService fake;
};

TEST_F(ServiceRequestTest, RefusedUrlsOpenNoConnection)
{
    const QString port = QString::number(fake.servicePort());
    const QString refused[] = {
        QStringLiteral("http://localhost:%1/zentrel/hub/v1/ping").arg(port),
        QStringLiteral("https://u@127.0.0.1:%1/zentrel/hub/v1/ping").arg(port),
        QStringLiteral("http://u:p@127.0.0.1:%1/zentrel/hub/v1/ping").arg(port),
        QStringLiteral("http://127.0.0.1:%1/zentrel/hub/v1/ping#f").arg(port),
        QStringLiteral("http://127.0.0.2:%1/zentrel/hub/v1/ping").arg(port),
        QStringLiteral("ftp://127.0.0.1:%1/zentrel/hub/v1/ping").arg(port),
        QStringLiteral("not a url at all"),
        QString(),
    };
    for (const QString &url : refused) {
        SCOPED_TRACE(url.toStdString());
        const ServiceResponse response = get(url);
        // A refused URL returns status 0 with no message, so mapServiceError falls back to the
        // generic unavailable text.
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.message.isEmpty());
        EXPECT_TRUE(response.json.isEmpty());
        OperationError error;
        EXPECT_FALSE(mapServiceError(response, error));
        EXPECT_EQ(error.code, QStringLiteral("unavailable"));
        EXPECT_EQ(error.message,
            QStringLiteral("The Varnek Account service is temporarily unavailable. Please try again in a moment."));
    }
    // None of the refused URLs reached the fake service.
    EXPECT_TRUE(fake.requests().empty());

    answer("v1/ping", 200, std::string(R"({"ok":true})"));
    // The same host, port and path as a plain http URL does go out, so the refusals above come
    // from the parts that were changed.
    const ServiceResponse sent = get(QStringLiteral("http://127.0.0.1:%1/zentrel/hub/v1/ping").arg(port));
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(fake.requestCount("/zentrel/hub/v1/ping"), 1);
}

TEST_F(ServiceRequestTest, BodiesThatAreNotOneStrictObjectBecomeInvalidResponse)
{
    struct Case
    {
        const char *name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"array", 200, "[1]"},
        {"not JSON", 200, "<html>proxy</html>"},
        {"repeated key", 200, R"({"a":1,"a":2})"},
        {"over 1 MiB", 200, "{\"a\":\"" + std::string(1048576, 'x') + "\"}"},
        {"error status, bad body", 401, "nope"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearFaults();
        answer("v1/body", c.status, c.body);
        const ServiceResponse response = get(serviceUrl("v1/body"));
        // Every rejected body is reported as 502 with an invalid_response object. The message
        // still names the HTTP status the service actually sent, for example 401.
        EXPECT_EQ(response.status, 502);
        EXPECT_EQ(response.json, (QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_response")}}));
        EXPECT_EQ(response.message,
            QStringLiteral("The account service at %1 returned a non-JSON or invalid response (HTTP %2). Check that "
                           "this build uses the intended account service environment.")
                .arg(origin())
                .arg(c.status));
        OperationError error;
        EXPECT_FALSE(mapServiceError(response, error));
        EXPECT_EQ(error.code, QStringLiteral("invalid_response"));
        EXPECT_EQ(error.httpStatus, 502);
        EXPECT_EQ(error.message, response.message);
    }
}

TEST_F(ServiceRequestTest, EmptyBodyIsAnEmptyObject)
{
    answer("v1/empty", 204, std::nullopt);
    const ServiceResponse response = get(serviceUrl("v1/empty"));
    EXPECT_EQ(response.status, 204);
    // A 204 with no body counts as an empty object. mapServiceError reports success and leaves the
    // error record untouched.
    EXPECT_TRUE(response.json.isEmpty());
    EXPECT_TRUE(response.message.isEmpty());
    OperationError error;
    error.code = QStringLiteral("untouched");
    EXPECT_TRUE(mapServiceError(response, error));
    EXPECT_EQ(error.code, QStringLiteral("untouched"));
}

TEST_F(ServiceRequestTest, RetryAfterIsPlainSecondsOnly)
{
    // Only a non-negative whole number of seconds that fits is taken. A date, a negative or
    // fractional value, or 99999999999 (beyond a 32-bit int) all give 0.
    const std::pair<std::string, int> cases[] = {
        {"120", 120},
        {"0", 0},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 0},
        {"-5", 0},
        {"1.5", 0},
        {"99999999999", 0},
    };
    for (const auto &[header, seconds] : cases) {
        SCOPED_TRACE(header);
        fake.clearFaults();
        answer("v1/retry", 429, std::string(R"({"error":"slow_down"})"), header);
        EXPECT_EQ(get(serviceUrl("v1/retry")).retryAfterSeconds, seconds);
    }
}

TEST_F(ServiceRequestTest, FailedRepliesFillTheErrorRecord)
{
    struct Case
    {
        const char *name;
        int status;
        std::optional<std::string> body;
        std::string retryAfter;
        const char *code;
        const char *message;
        int retry;
    };
    const Case cases[] = {
        {"throttled", 429, R"({"error":"registration_throttled"})", "30", "registration_throttled",
            "registration_throttled. Retry after 30 seconds.", 30},
        {"503 without body", 503, std::nullopt, "", "unavailable",
            "The Varnek Account service is temporarily unavailable. Please try again in a moment.", 0},
        {"503 with Retry-After", 503, std::nullopt, "10", "unavailable",
            "The Varnek Account service is temporarily unavailable. Retry after 10 seconds.", 10},
        {"temporarily_unavailable", 500, R"({"error":"temporarily_unavailable"})", "", "temporarily_unavailable",
            "The Varnek Account service is temporarily unavailable. Please try again in a moment.", 0},
        {"own code, no description shown", 400, R"({"error":"invalid_grant","error_description":"secret"})", "",
            "invalid_grant", "invalid_grant", 0},
        {"error not text", 400, R"({"error":5})", "", "unavailable",
            "The Varnek Account service is temporarily unavailable. Please try again in a moment.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearFaults();
        fake.clearRequests();
        answer("v1/fail", c.status, c.body, c.retryAfter);
        const ServiceResponse response = get(serviceUrl("v1/fail"));
        OperationError error;
        EXPECT_FALSE(mapServiceError(response, error));
        EXPECT_EQ(error.code, QLatin1String(c.code));
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
        EXPECT_EQ(error.httpStatus, c.status);
        EXPECT_EQ(error.retryAfterSeconds, c.retry);
        // Exactly one request per case, so a failed reply is not retried.
        EXPECT_EQ(fake.requests().size(), 1u);
    }
}

TEST_F(ServiceRequestTest, RedirectsAreNotFollowed)
{
    FakeAccountFault redirect;
    redirect.path = "/zentrel/hub/v1/moved";
    redirect.status = 302;
    // The redirect points at a route that would answer 200.
    redirect.headers = {{"Location", fake.serviceUrl() + "v1/elsewhere"}};
    fake.addFault(redirect);
    answer("v1/elsewhere", 200, std::string("{}"));
    const ServiceResponse response = get(serviceUrl("v1/moved"));
    // The 302 comes back as the response itself, and the redirect target is never requested.
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(fake.requestCount("/zentrel/hub/v1/elsewhere"), 0);
}

TEST_F(ServiceRequestTest, UnreachableServiceAndBrokenReplies)
{
    const int port = closedPort();
    ASSERT_GT(port, 0);
    // Connection refused gives status 0 and a message naming the origin tried. It maps to
    // unavailable with the same message and HTTP status 0.
    const ServiceResponse unreachable = get(QStringLiteral("http://127.0.0.1:%1/zentrel/hub/v1/x").arg(port));
    EXPECT_EQ(unreachable.status, 0);
    const QString expected = QStringLiteral(
        "Could not reach the account service at http://127.0.0.1:%1. Check the service and network connection.")
                                 .arg(port);
    EXPECT_EQ(unreachable.message, expected);
    OperationError error;
    EXPECT_FALSE(mapServiceError(unreachable, error));
    EXPECT_EQ(error.code, QStringLiteral("unavailable"));
    EXPECT_EQ(error.message, expected);
    EXPECT_EQ(error.httpStatus, 0);

    FakeAccountFault closing;
    closing.path = "/zentrel/hub/v1/closed";
    // The fake drops the connection instead of replying, which is reported like an unreachable
    // service.
    closing.closeConnection = true;
    fake.addFault(closing);
    const ServiceResponse closed = get(serviceUrl("v1/closed"));
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.message,
        QStringLiteral("Could not reach the account service at %1. Check the service and network connection.")
            .arg(origin()));

    FakeAccountFault slow;
    slow.path = "/zentrel/hub/v1/slow";
    // The reply comes 2.5 seconds late against a 1-second timeout, so the request fails with
    // status 0 and some message.
    slow.delayMs = 2500;
    slow.status = 200;
    fake.addFault(slow);
    const ServiceResponse late = get(serviceUrl("v1/slow"), 1);
    EXPECT_EQ(late.status, 0);
    EXPECT_FALSE(late.message.isEmpty());
}

TEST_F(ServiceRequestTest, HeadersAndTargetAsSent)
{
    // The route contains a space, which must be percent-encoded on the way out.
    answer("v1/a b", 200, std::string("{}"));
    answer("v1/post", 201, std::string("{}"));
    get(serviceUrl("v1/a b?x=1&y=a%2Fb"));
    sendServiceRequest(serviceUrl("v1/post"), QStringLiteral("POST"), QByteArray("{\"k\":1}"),
        QStringLiteral("tok"), QStringLiteral("proof.jwt"), QStringLiteral("application/json"), 15);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The space is sent as %20, while the %2F already in the query is kept as written.
    EXPECT_EQ(requests[0].target, "/zentrel/hub/v1/a%20b?x=1&y=a%2Fb");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // Empty token, proof and content type arguments send no header at all. Accept is always
    // application/json.
    EXPECT_EQ(requests[0].header("Authorization"), "");
    EXPECT_EQ(requests[0].header("Zentrel-Installation-Proof"), "");
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{\"k\":1}");
    // The token gets the Bearer prefix, and the proof and content type go out as given.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].header("Zentrel-Installation-Proof"), "proof.jwt");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

TEST_F(ServiceRequestTest, LogNamesTheExchangeWithoutSecrets)
{
    AccountLogCapture capture;
    AccountConfig config(AccountConfig::Empty{});
    // The capture's config points at the fake service, the one this test sends to.
    config.authIssuer = q(fake.issuerUrl());
    config.hubUrl = q(fake.serviceUrl());
    capture.start("1", config);
    capture.clear();
    answer("v1/ping", 429, std::string(R"({"error":"slow_down"})"), "7");
    // Carries a secret in the query and as the bearer token, neither of which may reach the log.
    sendServiceRequest(serviceUrl("v1/ping?code=topsecret"), QStringLiteral("GET"), QByteArray(),
        QStringLiteral("bearer-secret"), QString(), QString(), 15);
    get(QStringLiteral("http://localhost:1/zentrel/hub/v1/ping"));

    const auto events = capture.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value(QStringLiteral("event")).toString(), QStringLiteral("http.started"));
    EXPECT_EQ(events[0].value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(events[1].value(QStringLiteral("event")).toString(), QStringLiteral("http.completed"));
    EXPECT_EQ(events[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("received"));
    EXPECT_EQ(events[1].value(QStringLiteral("http_status")).toInt(), 429);
    // The completion event records the status and the parsed Retry-After, and shares its request
    // field with the start event.
    EXPECT_EQ(events[1].value(QStringLiteral("retry_in_s")).toInt(), 7);
    EXPECT_EQ(events[1].value(QStringLiteral("request")), events[0].value(QStringLiteral("request")));
    EXPECT_EQ(events[2].value(QStringLiteral("event")).toString(), QStringLiteral("http.completed"));
    EXPECT_EQ(events[2].value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(events[2].value(QStringLiteral("reason")).toString(), QStringLiteral("invalid_discovery"));
    for (const QByteArray &line : capture.lines()) {
        // Every captured line is checked, so neither secret appears anywhere in the log.
        EXPECT_FALSE(line.contains("topsecret"));
        EXPECT_FALSE(line.contains("bearer-secret"));
    }
}

TEST(SameOrigin, SchemeHostAndPort)
{
    struct Case
    {
        const char *a;
        const char *b;
        bool same;
    };
    const Case cases[] = {
        {"https://auth.example/token", "https://auth.example", true},
        {"https://auth.example:8443/token", "https://auth.example:8443", true},
        {"https://auth.example:443/token", "https://auth.example", false},
        {"http://auth.example/token", "https://auth.example", false},
        {"https://other.example/token", "https://auth.example", false},
        {"https://u@auth.example/token", "https://auth.example", false},
        {"https://auth.example/token#f", "https://auth.example", false},
        {"https://AUTH.example/token", "https://auth.example", true},
        {"/token", "https://auth.example", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(sameOrigin(QLatin1String(c.a), QLatin1String(c.b)), c.same);
    }
}

TEST(CheckSecretStore, UnavailableKeyringIsReported)
{
    QTemporaryDir directory;
    AccountConfig config(AccountConfig::Empty{});
    config.accountDir = directory.filePath(QStringLiteral("account"));
    MemorySecretStore secrets;
    AccountClient client(config, &secrets);
    AccountStore store(config);
    AccountSnapshot snapshot;
    OperationError error;
    // A fresh, still-empty account directory passes the check.
    EXPECT_TRUE(client.checkSecretStore(store, snapshot, error));
    // ensureVault creates the vault, so later checks depend on the secret store.
    ASSERT_TRUE(store.ensureVault(snapshot, secrets, error.message));

    // With the store unavailable, a new AccountStore on the same directory reports
    // secret_store_unavailable with the store's own message.
    secrets.setUnavailable(true);
    AccountStore again(config);
    EXPECT_FALSE(client.checkSecretStore(again, snapshot, error));
    EXPECT_EQ(error.code, QStringLiteral("secret_store_unavailable"));
    EXPECT_EQ(error.message, secretStoreUnavailableMessage());
}

} // namespace file_servicerequest_test
