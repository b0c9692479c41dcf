// The account diagnostics log: its switch, the session record, scopes and their thread context,
// repeat suppression on the clock seam, the fields' ranges, service errors and HTTP exchanges, the
// redaction of endpoints and the reason of each error code.

#include "account/accountlog.h"

#include "account/accountconfig.h"
#include "account/operationerror.h"

#include "support/accountlogcapture.h"
#include "support/manualaccountclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

namespace file_accountlog_test {

using namespace ztaccount;

// Absent or non-string members come back as an empty string.
QString member(const QJsonObject &event, const char *name)
{
    return event.value(QLatin1String(name)).toString();
}

// The -1 default makes an absent or non-numeric member read as -1, which the tests below use to
// mean "absent"; JSON numbers are doubles, hence the cast.
qint64 number(const QJsonObject &event, const char *name)
{
    return qint64(event.value(QLatin1String(name)).toDouble(-1));
}

// A configuration whose three services sit on their own hosts, as the built-in one does, with the
// identity service also reachable on the hub's host in the shared-host test below.
AccountConfig testConfig()
{
    // Starts from the built-in values so the version and the Seerix endpoint stay as built;
    // hubResource is set again because the built-in one follows the built-in hub URL.
    AccountConfig config = AccountConfig::builtIn();
    config.authIssuer = QStringLiteral("https://id.test.example");
    config.hubUrl = QStringLiteral("https://acct.test.example/zentrel/hub/");
    config.accountPageUrl = QStringLiteral("https://acct.test.example/account/");
    config.hubResource = config.hubUrl;
    return config;
}

// The accepted shape of an installation id: "zti_" followed by 43 characters; the test of explicit
// ids below shows that a different prefix, 42 characters, a trailing newline or a '+' are all
// refused.
const QString kInstallation = QStringLiteral("zti_") + QString(43, QLatin1Char('A'));

// Anything but exactly "1", including an unset variable (the null entry), leaves the log off; then
// every call below writes nothing, a scope's operation number is 0 and nextRequestNumber stays 0.
TEST(AccountLog, OnlyTheExactValueOneTurnsTheLogOn)
{
    for (const char *value : {"true", "yes", "0", "", " 1", "1 ", "01", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(value ? value : "(unset)");
        AccountLogCapture log;
        log.start(value);
        EXPECT_FALSE(isLogEnabled());
        logEvent(LogArea::Login, LogPhase::Started, LogReason::None);
        {
            // The third argument marks the scope as quiet; the null error record means no failure
            // reason is available.
            LogScope scope(LogArea::Login, nullptr, false);
            EXPECT_EQ(scope.operation(), 0);
        }
        logServiceError(QStringLiteral("invalid_grant"), 400, 0);
        logHttpExchange(QUrl(QStringLiteral("https://id.test.example/token")), QStringLiteral("POST"), 1, 5, 200,
            LogReason::None, 0, false);
        EXPECT_EQ(nextRequestNumber(), 0);
        EXPECT_TRUE(log.lines().empty());
    }
}

// The manual clock fixes both the elapsed time and the start timestamp; the second start returns
// without writing a second session record.
TEST(AccountLog, SessionRecordIsTheFirstLineAndALaterStartDoesNothing)
{
    ManualAccountClock clock;
    AccountLogCapture log;
    log.start("1", testConfig());
    ASSERT_TRUE(isLogEnabled());
    log.start("1", testConfig());

    const std::vector<QByteArray> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Each record is one line: an object wrapped under "zt_account" and ended with a newline.
    EXPECT_TRUE(lines[0].startsWith("{\"zt_account\":{")) << lines[0].constData();
    EXPECT_TRUE(lines[0].endsWith("}}\n"));
    EXPECT_FALSE(lines[0].contains(' ')) << "compact JSON";

    const QJsonObject event = log.events().at(0);
    EXPECT_EQ(number(event, "schema"), 1);
    EXPECT_EQ(member(event, "event"), QStringLiteral("session.started"));
    // Zero because the clock is never advanced between start and the record.
    EXPECT_EQ(number(event, "elapsed_ms"), 0);
    EXPECT_EQ(member(event, "client_id"), QStringLiteral("zentrel-editor"));
    EXPECT_EQ(member(event, "os_family"), QStringLiteral("linux"));
    EXPECT_EQ(member(event, "editor_version"), QStringLiteral("1.17.0"));
    EXPECT_EQ(member(event, "started_utc"), QStringLiteral("2023-11-14T22:13:20.000Z"));
    EXPECT_EQ(member(event, "auth_issuer"), QStringLiteral("https://id.test.example"));
    EXPECT_EQ(member(event, "hub_resource"), QStringLiteral("https://acct.test.example/zentrel/hub/"));
    // The session record is written outside any scope, so it carries no operation number.
    EXPECT_FALSE(event.contains(QStringLiteral("operation")));
}

// editor_version is written only when the version is exactly three dot-separated decimal numbers;
// a missing or extra part, a prefix, a suffix, a trailing newline or an empty part leave it out
// while the session record is still written.
TEST(AccountLog, EditorVersionIsWrittenOnlyForThreeDecimalNumbers)
{
    struct Case
    {
        const char *version;
        bool written;
    };
    const Case cases[] = {
        {"1.17.0", true}, {"10.0.123", true}, {"1.17", false}, {"1.17.0.1", false}, {"1.17.0-beta", false},
        {"1.17.0\n", false}, {"v1.17.0", false}, {"1..0", false}, {"", false}, {"1.x.0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        AccountConfig config = testConfig();
        config.editorVersion = QString::fromLatin1(c.version);
        AccountLogCapture log;
        log.start("1", config);
        const QJsonObject event = log.events().at(0);
        EXPECT_EQ(event.contains(QStringLiteral("editor_version")), c.written);
        if (c.written) {
            EXPECT_EQ(member(event, "editor_version"), config.editorVersion);
        }
    }
}

// A quiet scope that ends with an error code and no setSucceeded writes a failed event; an equal
// area and reason within 60 s of the last written line is only counted, and the count rides on the
// next line written.
TEST(AccountLog, TwentyEqualQuietFailuresWithinAMinuteWriteOneLineAndTheNextCarriesTheCount)
{
    ManualAccountClock clock;
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();

    OperationError error;
    error.code = QStringLiteral("storage_error");
    // Each scope spans 1000 ms on the clock, so the one written line has duration_ms 1000 and the
    // loop ends at 20000 ms.
    for (int i = 0; i < 20; ++i) {
        LogScope scope(LogArea::Storage, &error, true);
        clock.advance(1000);
    }
    std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("storage.failed"));
    EXPECT_EQ(member(events[0], "reason"), QStringLiteral("storage_unavailable"));
    EXPECT_EQ(number(events[0], "duration_ms"), 1000);
    EXPECT_FALSE(events[0].contains(QStringLiteral("repeated")));

    // The first was written at 1000 ms into the loop's 20000; 60000 ms after it the next is written.
    clock.advance(60000 - 19000 - 1);
    {
        LogScope scope(LogArea::Storage, &error, true);
    }
    // Trace: the first line was written at 1000 ms; the loop ended at 20000 ms and the advance of
    // 40999 ms reaches 60999 ms, 59999 ms after it, so this failure is counted too (19 from the
    // loop plus this one).
    EXPECT_EQ(log.events().size(), 1u) << "still within the minute";
    // One more millisecond makes exactly 60000 ms since the first line, so the next equal failure
    // is written and carries the count of 20.
    clock.advance(1);
    {
        LogScope scope(LogArea::Storage, &error, true);
    }
    events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(number(events[1], "repeated"), 20);

    // Another reason is another entry of the repeat table.
    error.code = QStringLiteral("secret_store_unavailable");
    {
        // A new reason has its own entry, so its first failure is written at once even inside the
        // minute of the other.
        LogScope scope(LogArea::Storage, &error, true);
    }
    events = log.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(member(events[2], "reason"), QStringLiteral("keyring_unavailable"));
}

// The same rule for events logged directly with the suppression flag: the first at 0 ms is
// written, the next 19 are counted, and the one 60000 ms later is written with repeated 19.
TEST(AccountLog, RepeatCountMatchesTheTwentyFailureExample)
{
    ManualAccountClock clock;
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    for (int i = 0; i < 20; ++i)
        logEvent(LogArea::Keyring, LogPhase::Failed, LogReason::KeyringUnavailable, LogFields(), true);
    clock.advance(60000);
    logEvent(LogArea::Keyring, LogPhase::Failed, LogReason::KeyringUnavailable, LogFields(), true);
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].contains(QStringLiteral("repeated")));
    EXPECT_EQ(number(events[1], "repeated"), 19);
    // Unsuppressed events are always written and leave the count alone.
    logEvent(LogArea::Keyring, LogPhase::Failed, LogReason::KeyringUnavailable);
    EXPECT_EQ(log.events().size(), 3u);
}

// A quiet scope that succeeds writes nothing but still takes an operation number; a loud one
// writes "started" without a duration and "succeeded" with it, both under the same operation.
TEST(AccountLog, QuietScopeThatSucceedsWritesNothingAndALoudOneWritesStartAndEnd)
{
    ManualAccountClock clock;
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    {
        LogScope quiet(LogArea::Keyring, nullptr, true);
        EXPECT_NE(quiet.operation(), 0);
        clock.advance(7);
        quiet.setSucceeded();
    }
    EXPECT_TRUE(log.lines().empty());

    qint64 operation = 0;
    {
        LogScope loud(LogArea::Refresh, nullptr, false);
        operation = loud.operation();
        clock.advance(42);
        loud.setSucceeded();
    }
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("refresh.started"));
    EXPECT_FALSE(events[0].contains(QStringLiteral("duration_ms")));
    EXPECT_EQ(number(events[0], "operation"), operation);
    EXPECT_EQ(member(events[1], "event"), QStringLiteral("refresh.succeeded"));
    EXPECT_EQ(number(events[1], "duration_ms"), 42);
    EXPECT_EQ(number(events[1], "operation"), operation);
    EXPECT_FALSE(events[1].contains(QStringLiteral("reason")));
}

// The error record is read when the scope ends, so a code set after construction decides the
// reason; without a record the failure is "other_failure". Both scopes are loud and never succeed,
// hence four lines: started and failed twice.
TEST(AccountLog, FailedScopeTakesItsReasonFromTheErrorRecord)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    OperationError error;
    {
        LogScope scope(LogArea::Exchange, &error, false);
        error.code = QStringLiteral("invalid_grant");
    }
    {
        LogScope scope(LogArea::Exchange, nullptr, false);
    }
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(member(events[1], "event"), QStringLiteral("exchange.failed"));
    EXPECT_EQ(member(events[1], "reason"), QStringLiteral("authorization_denied"));
    EXPECT_EQ(member(events[3], "reason"), QStringLiteral("other_failure")) << "no error record";
}

// A nested scope takes the next operation number and names the enclosing one as parent; the
// installation set on the outer scope appears on every later line inside it, the inner scope's
// included, but not on the line written before it was set.
TEST(AccountLog, NestedScopeCarriesItsParentAndTheOuterOperationComesBack)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    qint64 outer = 0, inner = 0;
    {
        LogScope outerScope(LogArea::Login, nullptr, false);
        outer = outerScope.operation();
        outerScope.setInstallation(kInstallation);
        {
            LogScope innerScope(LogArea::Registration, nullptr, false);
            inner = innerScope.operation();
            innerScope.setSucceeded();
        }
        logEvent(LogArea::Login, LogPhase::Changed, LogReason::None);
        outerScope.setSucceeded();
    }
    // Written after both scopes ended, so it carries neither an operation nor an installation.
    logEvent(LogArea::Sync, LogPhase::Unchanged, LogReason::None);

    ASSERT_NE(outer, 0);
    EXPECT_EQ(inner, outer + 1);
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 6u);
    struct Expected
    {
        const char *event;
        // -1 matches the fallback of number() for an absent member.
        qint64 operation; // -1: absent
        qint64 parent;    // -1: absent
        bool installation;
    };
    const Expected expected[] = {
        {"login.started", outer, -1, false},
        {"registration.started", inner, outer, true},
        {"registration.succeeded", inner, outer, true},
        {"login.changed", outer, -1, true},
        {"login.succeeded", outer, -1, true},
        {"sync.unchanged", -1, -1, false},
    };
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(expected[i].event);
        EXPECT_EQ(member(events[i], "event"), QLatin1String(expected[i].event));
        EXPECT_EQ(number(events[i], "operation"), expected[i].operation);
        EXPECT_EQ(number(events[i], "parent_operation"), expected[i].parent);
        EXPECT_EQ(events[i].contains(QStringLiteral("installation_id")), expected[i].installation);
        if (expected[i].installation) {
            EXPECT_EQ(member(events[i], "installation_id"), kInstallation);
        }
    }
}

// The fourth argument, 77, becomes parent_operation directly; each malformed id passed to
// setInstallation is refused and leaves the installation unset.
TEST(AccountLog, ExplicitParentAndInstallationIdsThatAreNotExactAreIgnored)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    {
        LogScope scope(LogArea::Activity, nullptr, true, 77);
        for (const QString &id : {kInstallation + QLatin1Char('\n'), QStringLiteral("zts_") + QString(43, QLatin1Char('A')),
                 QStringLiteral("zti_") + QString(42, QLatin1Char('A')), QStringLiteral("zti_") + QString(42, QLatin1Char('A')) + QLatin1Char('+')})
            scope.setInstallation(id);
        logEvent(LogArea::Activity, LogPhase::Accepted, LogReason::None);
    }
    const std::vector<QJsonObject> events = log.events();
    // The accepted event, then the quiet scope's failure when it ends without succeeding.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(number(events[0], "parent_operation"), 77);
    EXPECT_FALSE(events[0].contains(QStringLiteral("installation_id")));
}

// skip writes a "skipped" line with its reason, and retry_in_s only when a retry time is given;
// the scope then writes no failure of its own, so each scope gives exactly one line.
TEST(AccountLog, SkippedScopeWritesItsReasonAndRetryOnce)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    {
        LogScope scope(LogArea::Startup, nullptr, true);
        EXPECT_TRUE(scope.skip(LogReason::NotDue, 30));
    }
    {
        LogScope scope(LogArea::Startup, nullptr, true);
        scope.skip(LogReason::AuthBackoff);
    }
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("startup.skipped"));
    EXPECT_EQ(member(events[0], "reason"), QStringLiteral("not_due"));
    EXPECT_EQ(number(events[0], "retry_in_s"), 30);
    EXPECT_FALSE(events[1].contains(QStringLiteral("retry_in_s")));
}

// Scope context belongs to its thread: the event from the other thread carries neither the main
// thread's operation nor its installation, and the open quiet scope here has written nothing yet.
TEST(AccountLog, ThreadsKeepTheirOwnContext)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    LogScope scope(LogArea::Login, nullptr, true);
    scope.setInstallation(kInstallation);
    std::thread other([] { logEvent(LogArea::Browser, LogPhase::Accepted, LogReason::DefaultLaunch); });
    other.join();
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].contains(QStringLiteral("operation")));
    EXPECT_FALSE(events[0].contains(QStringLiteral("installation_id")));
}

// Each field has its own range: count, duration, retry and SQLite code accept 0; http_status and
// port need at least 100 and 1; client_status 99 and 600 and port 65536 are left out; changed is
// written as a boolean.
TEST(AccountLog, FieldsOutOfRangeAreLeftOut)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    LogFields zero;
    zero.count = 0;
    zero.durationMs = 0;
    zero.retryInS = 0;
    zero.httpStatus = 0;
    zero.clientStatus = 99;
    zero.port = 0;
    zero.sqliteCode = 0;
    zero.changed = 0;
    logEvent(LogArea::Callback, LogPhase::Started, LogReason::None, zero);
    LogFields high;
    high.httpStatus = 599;
    high.clientStatus = 600;
    high.port = 65535;
    high.changed = 5;
    logEvent(LogArea::Callback, LogPhase::Started, LogReason::None, high);
    // Fields that `over` never sets, count and changed among them, are absent from its line, so
    // their defaults mean "leave out".
    LogFields over;
    over.httpStatus = 100;
    over.port = 65536;
    logEvent(LogArea::Callback, LogPhase::Started, LogReason::None, over);

    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(number(events[0], "count"), 0);
    EXPECT_EQ(number(events[0], "duration_ms"), 0);
    EXPECT_EQ(number(events[0], "retry_in_s"), 0);
    EXPECT_EQ(number(events[0], "sqlite_code"), 0);
    EXPECT_FALSE(events[0].contains(QStringLiteral("http_status")));
    EXPECT_FALSE(events[0].contains(QStringLiteral("client_status")));
    EXPECT_FALSE(events[0].contains(QStringLiteral("port")));
    EXPECT_EQ(events[0].value(QStringLiteral("changed")), QJsonValue(false));
    EXPECT_EQ(number(events[1], "http_status"), 599);
    EXPECT_FALSE(events[1].contains(QStringLiteral("client_status")));
    EXPECT_EQ(number(events[1], "port"), 65535);
    EXPECT_EQ(events[1].value(QStringLiteral("changed")), QJsonValue(true));
    EXPECT_EQ(number(events[2], "http_status"), 100);
    EXPECT_FALSE(events[2].contains(QStringLiteral("port")));
    EXPECT_FALSE(events[2].contains(QStringLiteral("count")));
    EXPECT_FALSE(events[2].contains(QStringLiteral("changed")));
}

// A service error is written as "<area>.rejected" for the current scope's area and as
// "session.rejected" outside any scope; status 429 means "throttled" whatever the code, and a zero
// retry time is left out.
TEST(AccountLog, ServiceErrorsAreRejectionsOfTheCurrentArea)
{
    ManualAccountClock clock;
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    {
        LogScope scope(LogArea::Registration, nullptr, true);
        logServiceError(QStringLiteral("registration_throttled"), 429, 30);
        logServiceError(QStringLiteral("invalid_request"), 400, 0);
        logServiceError(QStringLiteral("invalid_request"), 400, 0); // inside a scope: not suppressed
        scope.setSucceeded();
    }
    logServiceError(QStringLiteral("something_new"), 429, 0); // throttled whatever the code
    // Outside a scope equal service errors are suppressed, so of the two only the first is
    // written; the three inside the scope are all written.
    logServiceError(QStringLiteral("something_new"), 429, 0); // outside a scope: suppressed
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("registration.rejected"));
    EXPECT_EQ(member(events[0], "reason"), QStringLiteral("throttled"));
    EXPECT_EQ(number(events[0], "client_status"), 429);
    EXPECT_EQ(number(events[0], "retry_in_s"), 30);
    EXPECT_EQ(member(events[1], "reason"), QStringLiteral("request_rejected"));
    EXPECT_FALSE(events[1].contains(QStringLiteral("retry_in_s")));
    EXPECT_EQ(member(events[3], "event"), QStringLiteral("session.rejected"));
    EXPECT_EQ(member(events[3], "reason"), QStringLiteral("throttled"));
}

// setOperationError fills in the code and the message, keeps the status and retry time already in
// the record, and logs the code's reason but never the message.
TEST(AccountLog, SetOperationErrorLogsTheCodesReasonAndKeepsStatusAndRetry)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    OperationError error;
    error.httpStatus = 409;
    error.retryAfterSeconds = 5;
    {
        LogScope scope(LogArea::Logout, &error, true);
        setOperationError(error, QStringLiteral("stale_context"), QStringLiteral("Account changed."));
    }
    EXPECT_EQ(error.code, QStringLiteral("stale_context"));
    EXPECT_EQ(error.message, QStringLiteral("Account changed."));
    EXPECT_EQ(error.httpStatus, 409);
    EXPECT_EQ(error.retryAfterSeconds, 5);
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 1u) << "the quiet scope's equal failure is only counted";
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("logout.failed"));
    EXPECT_EQ(member(events[0], "reason"), QStringLiteral("stale_context"));
    EXPECT_FALSE(QJsonDocument(events[0]).toJson().contains("Account changed")) << "messages stay out";
}

// Request numbers count from 1 after the log starts. A negative duration with the started flag
// writes "http.started" with no duration or status; status 0 with a reason writes "failed" and
// drops the method; the query and fragment are cut from the endpoint.
TEST(AccountLog, HttpExchangesCarryTheRedactedRouteAndNumbers)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    EXPECT_EQ(nextRequestNumber(), 1);
    EXPECT_EQ(nextRequestNumber(), 2);
    const QUrl token(QStringLiteral("https://id.test.example/token?code=secret-code&state=s1#frag"));
    logHttpExchange(token, QStringLiteral("POST"), 2, -1, 0, LogReason::None, 0, true);
    logHttpExchange(token, QStringLiteral("POST"), 2, 85, 200, LogReason::None, 0, false);
    logHttpExchange(token, QStringLiteral("PROPFIND"), 2, 3, 0, LogReason::TlsVerificationFailure, 0, false);
    logHttpExchange(QUrl(QStringLiteral("https://acct.test.example/zentrel/hub/v1/authorizations")),
        QStringLiteral("GET"), 3, 12, 503, LogReason::None, 120, false);

    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(member(events[0], "event"), QStringLiteral("http.started"));
    EXPECT_EQ(member(events[0], "outcome"), QStringLiteral("started"));
    EXPECT_EQ(member(events[0], "service"), QStringLiteral("auth"));
    EXPECT_EQ(member(events[0], "endpoint"), QStringLiteral("https://id.test.example/token"));
    EXPECT_EQ(member(events[0], "method"), QStringLiteral("POST"));
    EXPECT_EQ(number(events[0], "request"), 2);
    EXPECT_FALSE(events[0].contains(QStringLiteral("duration_ms")));
    EXPECT_FALSE(events[0].contains(QStringLiteral("http_status")));

    EXPECT_EQ(member(events[1], "event"), QStringLiteral("http.completed"));
    EXPECT_EQ(member(events[1], "outcome"), QStringLiteral("received"));
    EXPECT_EQ(number(events[1], "duration_ms"), 85);
    EXPECT_EQ(number(events[1], "http_status"), 200);

    EXPECT_EQ(member(events[2], "outcome"), QStringLiteral("failed"));
    EXPECT_EQ(member(events[2], "reason"), QStringLiteral("tls_verification_failure"));
    EXPECT_FALSE(events[2].contains(QStringLiteral("method")));

    EXPECT_EQ(member(events[3], "service"), QStringLiteral("hub"));
    EXPECT_EQ(number(events[3], "retry_in_s"), 120);
    EXPECT_EQ(number(events[3], "http_status"), 503);

    for (const QByteArray &line : log.lines()) {
        EXPECT_FALSE(line.contains("secret-code"));
        EXPECT_FALSE(line.contains("state=")) << line.constData();
        EXPECT_FALSE(line.contains("frag"));
    }
}

// The service is chosen by scheme, host and path prefix, the host compared without case; only
// known routes keep their path, with installation and authorization ids replaced by placeholders,
// and everything else, including user info, an explicit port, http, a foreign host or an encoded
// slash in an id, becomes "{redacted}".
TEST(AccountLog, DescribeEndpointKeepsKnownRoutesAndRedactsTheRest)
{
    AccountConfig config = testConfig();
    // The identity service shares the hub's host here, so that its "/v1/" paths fall through to
    // the hub.
    config.authIssuer = QStringLiteral("https://acct.test.example");
    AccountLogCapture log;
    log.start("1", config);

    const QString installation = QStringLiteral("zti_") + QString(43, QLatin1Char('x'));
    struct Case
    {
        QString url;
        const char *service; // nullptr: no "service" member
        QString endpoint;
    };
    const QString hub = QStringLiteral("https://acct.test.example/zentrel/hub");
    const Case cases[] = {
        {hub + QStringLiteral("/token?code=abc&state=xyz"), "hub", hub + QStringLiteral("/token")},
        {QStringLiteral("https://acct.test.example/token?code=abc"), "auth", QStringLiteral("https://acct.test.example/token")},
        {QStringLiteral("https://acct.test.example/.well-known/openid-configuration#x"), "auth",
            QStringLiteral("https://acct.test.example/.well-known/openid-configuration")},
        {hub + QStringLiteral("/v1/installations/") + installation + QStringLiteral("/activity"), "hub",
            hub + QStringLiteral("/v1/installations/{installation}/activity")},
        {hub + QStringLiteral("/v1/installations/") + installation + QStringLiteral("/seerix-credentials?x=1"), "hub",
            hub + QStringLiteral("/v1/installations/{installation}/seerix-credentials")},
        {hub + QStringLiteral("/v1/installations/") + installation + QStringLiteral("/other"), "hub", QStringLiteral("{redacted}")},
        {hub + QStringLiteral("/v1/installations/") + installation, "hub", QStringLiteral("{redacted}")},
        {hub + QStringLiteral("/v1/installations//activity"), "hub", QStringLiteral("{redacted}")},
        {hub + QStringLiteral("/v1/authorizations/h-123/complete"), "hub",
            hub + QStringLiteral("/v1/authorizations/{authorization}/complete")},
        {hub + QStringLiteral("/v1/authorizations/h%2F123/complete"), "hub", QStringLiteral("{redacted}")},
        {hub + QStringLiteral("/v1/authorizations"), "hub", hub + QStringLiteral("/v1/authorizations")},
        {hub + QStringLiteral("/v1/logout"), "hub", hub + QStringLiteral("/v1/logout")},
        {hub + QStringLiteral("/"), "hub", hub + QStringLiteral("/")},
        {hub, "hub", hub},
        {hub + QStringLiteral("/users/alice"), "hub", QStringLiteral("{redacted}")},
        {QStringLiteral("https://acct.test.example/zentrel/hubx/v1/logout"), "auth", QStringLiteral("{redacted}")},
        {QStringLiteral("https://acct.test.example/v1/logout"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("https://acct.test.example/account/"), "account", QStringLiteral("https://acct.test.example/account/")},
        {QStringLiteral("https://user:pw@acct.test.example/zentrel/hub/v1/logout"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("https://acct.test.example:443/zentrel/hub/v1/logout"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("http://acct.test.example/zentrel/hub/v1/logout"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("https://elsewhere.example/token"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("not a url at all %%"), nullptr, QStringLiteral("{redacted}")},
        {QStringLiteral("https://ACCT.test.example/zentrel/hub/v1/logout"), "hub", hub + QStringLiteral("/v1/logout")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QJsonObject described = describeEndpoint(QUrl(c.url));
        if (c.service) {
            EXPECT_EQ(member(described, "service"), QLatin1String(c.service));
        } else {
            EXPECT_FALSE(described.contains(QStringLiteral("service")));
        }
        EXPECT_EQ(member(described, "endpoint"), c.endpoint);
        // Two members when a service was recognised, otherwise only the endpoint.
        EXPECT_EQ(described.size(), c.service ? 2 : 1);
    }
}

// The configured base is written percent-encoded (the space becomes %20) while the placeholder
// keeps its braces; the authorization id "a b" is replaced; an account page on localhost gives
// "{redacted}".
TEST(AccountLog, DescribeEndpointEncodesTheBaseButNotThePlaceholders)
{
    AccountConfig config = testConfig();
    config.hubUrl = QStringLiteral("http://127.0.0.1:8080/zentrel hub/");
    config.accountPageUrl = QStringLiteral("http://localhost/account/"); // not registrable
    AccountLogCapture log;
    log.start("1", config);
    const QJsonObject described =
        describeEndpoint(QUrl(QStringLiteral("http://127.0.0.1:8080/zentrel%20hub/v1/authorizations/a b/cancel")));
    EXPECT_EQ(member(described, "service"), QStringLiteral("hub"));
    EXPECT_EQ(member(described, "endpoint"),
        QStringLiteral("http://127.0.0.1:8080/zentrel%20hub/v1/authorizations/{authorization}/cancel"));
    EXPECT_EQ(member(describeEndpoint(QUrl(QStringLiteral("http://localhost/account/"))), "endpoint"),
        QStringLiteral("{redacted}"));
}

// The log was never started, so no configuration is known and even the built-in JWKS URL is
// redacted with no service.
TEST(AccountLog, DescribeEndpointWithTheLogOffKnowsNoService)
{
    AccountLogCapture log;
    EXPECT_EQ(describeEndpoint(QUrl(AccountConfig::builtIn().jwksUrl)),
        (QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("{redacted}")}}));
}

// Codes are matched exactly: an empty code, an unknown one, a different case, or a reason name
// such as "throttled" used as a code all give "other_failure".
TEST(AccountLog, ReasonForErrorCodeAnswersTheTable)
{
    struct Case
    {
        const char *code;
        const char *reason;
    };
    const Case cases[] = {
        {"unavailable", "service_unavailable"},
        {"temporarily_unavailable", "service_unavailable"},
        {"server_error", "service_unavailable"},
        {"invalid_client", "client_rejected"},
        {"unauthorized_client", "client_rejected"},
        {"invalid_request", "request_rejected"},
        {"invalid_scope", "request_rejected"},
        {"invalid_target", "request_rejected"},
        {"invalid_response", "invalid_response"},
        {"invalid_discovery", "invalid_discovery"},
        {"invalid_token", "invalid_token"},
        {"token_expired", "credential_expired"},
        {"invalid_profile", "invalid_profile"},
        {"invalid_proof", "invalid_proof"},
        {"invalid_challenge", "invalid_challenge"},
        {"invalid_grant", "authorization_denied"},
        {"login_required", "login_required"},
        {"installation_revoked", "installation_revoked"},
        {"installation_limit", "slot_limit"},
        {"issuance_throttled", "throttled"},
        {"registration_throttled", "throttled"},
        {"recovery_expired", "recovery_expired"},
        {"operation_mismatch", "operation_mismatch"},
        {"expired_transaction", "expired_transaction"},
        {"storage_error", "storage_unavailable"},
        {"secret_store_unavailable", "keyring_unavailable"},
        {"stale_context", "stale_context"},
        {"stale_credentials", "stale_credentials"},
        {"account_busy", "lock_busy"},
        {"cancelled", "cancelled"},
        {"", "other_failure"},
        {"login_failed", "other_failure"},
        {"Invalid_Grant", "other_failure"},
        {"throttled", "other_failure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(logReasonName(reasonForErrorCode(QString::fromLatin1(c.code))), c.reason);
    }
}

// Numbers outside the vocabulary name themselves "unknown" for phases and areas and
// "other_failure" for reasons; the counts pin each vocabulary's size, so adding a value means
// updating these expectations.
TEST(AccountLog, VocabularyNamesAndOutOfRangeNumbers)
{
    EXPECT_STREQ(logPhaseName(LogPhase::Started), "started");
    EXPECT_STREQ(logPhaseName(LogPhase::Unchanged), "unchanged");
    EXPECT_STREQ(logPhaseName(LogPhase(9)), "unknown");
    EXPECT_STREQ(logPhaseName(LogPhase(-1)), "unknown");
    EXPECT_STREQ(logAreaName(LogArea::Session), "session");
    EXPECT_STREQ(logAreaName(LogArea::AccessValidation), "access_validation");
    EXPECT_STREQ(logAreaName(LogArea::LocalProof), "local_proof");
    EXPECT_STREQ(logAreaName(LogArea(20)), "unknown");
    EXPECT_STREQ(logReasonName(LogReason::None), "none");
    EXPECT_STREQ(logReasonName(LogReason::LockBusy), "lock_busy");
    EXPECT_STREQ(logReasonName(LogReason::LocalTransportRejected), "local_transport_rejected");
    EXPECT_STREQ(logReasonName(LogReason::DefaultLaunch), "default_launch");
    EXPECT_STREQ(logReasonName(LogReason(50)), "other_failure");
    EXPECT_EQ(kLogReasonCount, 50);
    EXPECT_EQ(kLogAreaCount, 20);
    EXPECT_EQ(kLogPhaseCount, 9);

    // An unknown number is written under its fallback name.
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    // The event name is "<area>.<phase>", so both unknown numbers give "unknown.unknown".
    logEvent(LogArea(99), LogPhase(42), LogReason(77));
    const QJsonObject event = log.events().at(0);
    EXPECT_EQ(member(event, "event"), QStringLiteral("unknown.unknown"));
    EXPECT_EQ(member(event, "reason"), QStringLiteral("other_failure"));
}

// 4 threads each run 100 loud scopes of two lines, 800 lines in all; every line must parse as one
// whole record, and 400 distinct operation numbers show that numbering is shared across threads
// without duplicates.
TEST(AccountLog, LinesFromManyThreadsNeverInterleave)
{
    AccountLogCapture log;
    log.start("1", testConfig());
    log.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                LogScope scope(LogArea::Sync, nullptr, false);
                scope.setInstallation(kInstallation);
                scope.setSucceeded();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 800u);
    QSet<qint64> operations;
    for (const QJsonObject &event : events) {
        ASSERT_FALSE(event.isEmpty()) << "a line that is not one whole record";
        operations.insert(number(event, "operation"));
    }
    EXPECT_EQ(operations.size(), 400) << "every scope has its own number";
}

} // namespace file_accountlog_test
