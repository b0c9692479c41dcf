// The route layer in process: the route table and the token before anything else, the inputs each
// route reads with their texts and order, how the handlers' and the account's answers become HTTP
// answers, and the stop of requests waiting for the GUI thread.

#include "localapitestkit.h"

#include "localapi/localapirouter.h"
#include "tests/support/localapi/localapifakes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <future>
#include <memory>

namespace localapirouter_test {

using namespace localapi_test;
using localapi_fakes::FakeApiAccount;
using localapi_fakes::FakeApiHandlers;
using localapi_fakes::ManualApiClock;

// The router over fakes, its handlers on the test's thread (so their hops run in line).
struct RouterRig
{
    // Shared ownership because the router is handed the same pointer; the account-less test
    // further down passes nullptr here instead, and its router still serves status and renewal.
    std::shared_ptr<ManualApiClock> clock = std::make_shared<ManualApiClock>();
    FakeApiHandlers handlers;
    FakeApiAccount account;
    // Declared after handlers and account so both exist when the router is built from their
    // addresses; members are destroyed in reverse order, so the router goes before the objects it
    // points at.
    LocalApiRouter router{&handlers, &account, clock, LocalApiLimits()};

    // A router with no token of its own refuses every token-checked route (see the test that
    // clears it), so the rig installs kToken before any request is sent.
    RouterRig() { router.setAuthToken(kToken); }
};

// Every token-checked route, with a body where it reads one.
struct TokenRoute
{
    const char *method;
    const char *path;
};
// Twenty-one method and path pairs. The table test expects routeTable to hold exactly these plus
// /healthz, so a route added to the router must also be listed here or that size check fails.
const TokenRoute kTokenRoutes[] = {
    {"POST", "/api/v1/account/seerix/renew"},
    {"GET", "/api/v1/status"},
    {"GET", "/api/v1/probe-slots"},
    {"POST", "/api/v1/probe-slots"},
    {"GET", "/api/v1/probe-events"},
    {"GET", "/api/v1/current-preset"},
    {"GET", "/api/v1/mcp-resource-changes"},
    {"POST", "/api/v1/mcp-sessions/register"},
    {"POST", "/api/v1/mcp-sessions/subscriptions"},
    {"GET", "/api/v1/mcp-sessions/resource-changes"},
    {"POST", "/api/v1/mcp-sessions/delete"},
    {"GET", "/api/v1/port-names"},
    {"GET", "/api/v1/available-devices"},
    {"POST", "/api/v1/apply-preset-patch"},
    {"POST", "/api/v1/connect-assessment"},
    {"POST", "/api/v1/connect"},
    {"POST", "/api/v1/set-port-names"},
    {"GET", "/api/v1/document-snapshot"},
    {"GET", "/api/v1/document-snapshot-with-port-options"},
    {"GET", "/api/v1/pipe-port-options"},
    {"GET", "/api/v1/pipe-mappings"},
};

TEST(LocalApiRoutes, TheTableHasEveryRouteOnceAndNothingElse)
{
    // The +1 is /healthz, the only route outside the token check. Since each of the 21 pairs is
    // found and the size is 22, the table holds no duplicate and no extra entry.
    EXPECT_EQ(LocalApiRouter::routeTable().size(), std::size(kTokenRoutes) + 1);
    for (const TokenRoute &route : kTokenRoutes) {
        SCOPED_TRACE(route.path);
        // Lookup takes the method and path separately, so the same path under GET and POST
        // (probe-slots) counts as two entries.
        EXPECT_TRUE(LocalApiRouter::findRoute(route.method, route.path).has_value());
    }
    EXPECT_TRUE(LocalApiRouter::findRoute("GET", "/healthz").has_value());
}

TEST(LocalApiRoutes, AMethodAndPathOutsideTheTableIs404WithAnEmptyBodyBeforeTheToken)
{
    // Matching is exact. The method is case-sensitive ("get"), a trailing slash or an upper-case
    // segment misses, HEAD is not served as GET, and a known path under another method still
    // misses.
    const struct
    {
        const char *method;
        const char *path;
    } cases[] = {
        {"PUT", "/api/v1/status"},
        {"HEAD", "/api/v1/status"},
        {"HEAD", "/healthz"},
        {"GET", "/api/v1/apply-preset-patch"},
        {"POST", "/api/v1/status"},
        {"DELETE", "/api/v1/mcp-sessions/delete"},
        {"GET", "/api/v1/status/"},
        {"GET", "/API/v1/status"},
        {"GET", "/api/v1/unknown"},
        {"get", "/api/v1/status"},
    };
    RouterRig rig;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Both the right and a wrong token give the same 404, so the route lookup runs before the
        // token is looked at.
        for (const QByteArray &token : {kToken, QByteArray("wrong")}) {
            const ApiResponse answer = rig.router.handle(request(c.method, c.path, {}, "{}", token));
            EXPECT_EQ(answer.status, 404);
            EXPECT_TRUE(answer.body.isEmpty());
            // Unlike the JSON error answers, an unmatched route carries neither a body nor a
            // content type.
            EXPECT_TRUE(answer.contentType.isEmpty());
        }
    }
    EXPECT_EQ(rig.handlers.callCount(), 0);
    // No diagnostic event is raised, so an unknown path cannot be used to produce refused-token
    // events.
    EXPECT_TRUE(rig.account.events().empty()) << "an unknown route is no refused token";
}

TEST(LocalApiRoutes, HealthNeedsNoToken)
{
    RouterRig rig;
    // The null QByteArray sends no header at all; /healthz answers the same for the right token, a
    // wrong one and none.
    for (const QByteArray &token : {kToken, QByteArray("wrong"), QByteArray()}) {
        const ApiResponse answer = rig.router.handle(request("GET", "/healthz", {}, {}, token));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, QByteArray(R"({"ok":true})"));
        EXPECT_EQ(answer.contentType, QByteArray("application/json"));
    }
    // The account sees no event because /healthz never reaches the token check.
    EXPECT_TRUE(rig.account.events().empty());
}

TEST(LocalApiRoutes, OnlyTheExactTokenPassesAndTheHeaderNameIsCaseBlind)
{
    QByteArray oneLetterInUpperCase = kToken;
    // Overwrites the second byte with 'B'. The case expects 401, so a difference at a single
    // position must be refused.
    oneLetterInUpperCase[1] = 'B';
    const struct
    {
        const char *name;
        QByteArray headerName;
        QByteArray token;
        int status;
    } cases[] = {
        {"the token", "X-Zentrel-Auth", kToken, 200},
        {"header name in lower case", "x-zentrel-auth", kToken, 200},
        {"header name in upper case", "X-ZENTREL-AUTH", kToken, 200},
        {"no header", "X-Zentrel-Auth", QByteArray(), 401},
        {"empty value", "X-Zentrel-Auth", QByteArray(""), 401},
        {"one letter in another case", "X-Zentrel-Auth", oneLetterInUpperCase, 401},
        {"the whole token in upper case", "X-Zentrel-Auth", kToken.toUpper(), 401},
        {"one character more", "X-Zentrel-Auth", kToken + "0", 401},
        {"one character less", "X-Zentrel-Auth", kToken.left(kToken.size() - 1), 401},
        {"blank before it", "X-Zentrel-Auth", " " + kToken, 401},
        {"another header", "Authorization", kToken, 401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RouterRig rig;
        // Here the sixth argument varies the header name. Only the name is compared without regard
        // to case; the value must match byte for byte, with no trimming of a leading blank.
        const ApiResponse answer = rig.router.handle(request("GET", "/api/v1/status", {}, {}, c.token, c.headerName));
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(answer.body, QByteArray(R"({"error":"Unauthorized.","ok":false})"));
            EXPECT_EQ(answer.contentType, QByteArray("application/json"));
            // A refused status request never asks the account for its state, so the token check
            // comes before the account is read.
            EXPECT_EQ(rig.account.stateCalls(), 0);
        }
        // Each refusal hands the account exactly one event, and an accepted request hands it none.
        EXPECT_EQ(rig.account.events().size(), c.status == 401 ? 1u : 0u);
    }
}

TEST(LocalApiRoutes, WithoutATokenOfItsOwnTheRouterRefusesEverything)
{
    RouterRig rig;
    // Clearing the router's token means an empty or absent header cannot match an empty token, and
    // kToken is refused as well.
    rig.router.setAuthToken(QByteArray());
    for (const QByteArray &token : {QByteArray(""), QByteArray(), kToken})
        EXPECT_EQ(rig.router.handle(request("GET", "/api/v1/status", {}, {}, token)).status, 401);
    // Health stays open even when every token-checked route is closed.
    EXPECT_EQ(rig.router.handle(request("GET", "/healthz")).status, 200);
}

TEST(LocalApiRoutes, ARefusedRequestRunsNothingAndHandsTheAccountOneFoldedEventWithoutTokens)
{
    RouterRig rig;
    for (const TokenRoute &route : kTokenRoutes) {
        SCOPED_TRACE(route.path);
        // Each route gets every input it reads, so a 401 cannot come from a missing parameter, and
        // the counts below prove nothing ran.
        const Query query = {{"slot", "1"}, {"sessionId", "s"}, {"address", "[[0,0]]"}};
        const ApiResponse answer =
            rig.router.handle(request(route.method, route.path, query, R"({"sessionId":"s"})", "not-the-token"));
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, QByteArray(R"({"error":"Unauthorized.","ok":false})"));
    }
    EXPECT_EQ(rig.handlers.callCount(), 0);
    EXPECT_EQ(rig.account.stateCalls(), 0);
    EXPECT_TRUE(rig.account.renewalBodies().empty());
    // Zero bodies parsed shows the token is checked before any request body is decoded.
    EXPECT_EQ(rig.router.bodiesParsed(), 0u);
    // The register route created no session, even though the body names one.
    EXPECT_EQ(rig.router.sessionCount(), 0);

    const std::vector<LocalApiDiagnosticEvent> events = rig.account.events();
    // One event per refused request: 21 routes give 21 events.
    ASSERT_EQ(events.size(), std::size(kTokenRoutes));
    for (const LocalApiDiagnosticEvent &event : events) {
        EXPECT_EQ(event.area, QStringLiteral("local_proof"));
        EXPECT_EQ(event.phase, QStringLiteral("rejected"));
        EXPECT_EQ(event.reason, QStringLiteral("local_transport_rejected"));
        // Every refusal event is marked to fold; the loop below checks that neither the expected
        // nor the offered token text appears in any of its fields.
        EXPECT_TRUE(event.fold);
        for (const QString &field : {event.area, event.phase, event.reason}) {
            EXPECT_FALSE(field.contains(QString::fromLatin1(kToken)));
            EXPECT_FALSE(field.contains(QStringLiteral("not-the-token")));
        }
    }
}

TEST(LocalApiRoutes, ProbeEventsChecksSlotThenSinceSeqThenMaxGroups)
{
    // These four texts are the whole set of probe-events input errors; each case below must
    // produce one exactly.
    const QString slotText = QStringLiteral("slot query parameter must be a non-negative integer.");
    const QString sinceText = QStringLiteral("sinceSeq query parameter must be a non-negative integer.");
    const QString maxText = QStringLiteral("maxGroups query parameter must be a non-negative integer.");
    const QString zeroText = QStringLiteral("maxGroups query parameter must be greater than zero.");
    const struct
    {
        const char *name;
        Query query;
        QString error;
    } cases[] = {
        {"no slot", {}, slotText},
        {"no slot but the others", {{"sinceSeq", "1"}, {"maxGroups", "3"}}, slotText},
        {"negative slot", {{"slot", "-1"}}, slotText},
        {"slot not a number", {{"slot", "x"}, {"sinceSeq", "abc"}, {"maxGroups", "0"}}, slotText},
        {"slot too large for int", {{"slot", "2147483648"}}, slotText},
        {"sinceSeq abc", {{"slot", "1"}, {"sinceSeq", "abc"}}, sinceText},
        {"sinceSeq before maxGroups", {{"slot", "1"}, {"sinceSeq", "abc"}, {"maxGroups", "0"}}, sinceText},
        {"sinceSeq empty", {{"slot", "1"}, {"sinceSeq", ""}}, sinceText},
        {"maxGroups 0", {{"slot", "1"}, {"maxGroups", "0"}}, zeroText},
        {"maxGroups negative", {{"slot", "1"}, {"maxGroups", "-3"}}, maxText},
        {"maxGroups text", {{"slot", "1"}, {"maxGroups", "many"}}, maxText},
    };
    RouterRig rig;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResponse answer = rig.router.handle(request("GET", "/api/v1/probe-events", c.query));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(bodyOf(answer), apiErrorObject(c.error));
    }
    // No 400 case reached a handler.
    EXPECT_EQ(rig.handlers.callCount(), 0);

    // Slot 1 alone: the defaults.
    ASSERT_EQ(rig.router.handle(request("GET", "/api/v1/probe-events", {{"slot", "1"}})).status, 200);
    // All three given; unknown parameters are ignored.
    ASSERT_EQ(rig.router
                  .handle(request("GET", "/api/v1/probe-events",
                                  {{"slot", "3"}, {"sinceSeq", "18446744073709551615"}, {"maxGroups", "7"}, {"x", "y"}}))
                  .status,
              200);
    const std::vector<localapi_fakes::HandlerCall> calls = rig.handlers.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The first call shows the defaults: sinceSeq 0 and maxGroups 50 when only slot is given.
    EXPECT_EQ(calls[0].name, QStringLiteral("apiProbeEvents"));
    EXPECT_EQ(calls[0].slot, 1);
    EXPECT_EQ(calls[0].sinceSeq, 0u);
    EXPECT_EQ(calls[0].maxGroups, 50);
    EXPECT_EQ(calls[1].slot, 3);
    // 18446744073709551615 is 2^64−1 and passes through unchanged, so sinceSeq is read as an
    // unsigned 64-bit value.
    EXPECT_EQ(calls[1].sinceSeq, 18446744073709551615ull);
    EXPECT_EQ(calls[1].maxGroups, 7);
}

TEST(LocalApiRoutes, ProbeEventsAnswersTheSlotRangeWith400AndOtherErrorsWith503)
{
    RouterRig rig;
    for (const auto &[error, status] : {std::pair{QStringLiteral("Probe slot is out of range."), 400},
                                        std::pair{QStringLiteral("No device is connected."), 503}}) {
        // The fake fails its read with this text. The router maps "Probe slot is out of range." to
        // 400 and the other text to 503, passing the text through in both cases.
        rig.handlers.readError = error;
        const ApiResponse answer = rig.router.handle(request("GET", "/api/v1/probe-events", {{"slot", "9"}}));
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(bodyOf(answer), apiErrorObject(error));
    }
}

TEST(LocalApiRoutes, PipeRoutesReadTheAddressAndSortTheHandlersErrors)
{
    const QString noModel = QStringLiteral("No pipeline model is available.");
    // Both pipe routes share one address reader and one error mapping, so the same cases run on
    // each.
    for (const char *path : {"/api/v1/pipe-mappings", "/api/v1/pipe-port-options"}) {
        SCOPED_TRACE(path);
        RouterRig rig;
        const struct
        {
            const char *name;
            Query query;
            QString error;
        } bad[] = {
            {"no address", {}, QStringLiteral("address query parameter must contain a JSON array of coordinate pairs.")},
            {"two segments", {{"address", "[[0,1],[2,3]]"}},
             QStringLiteral("Pipe address must contain exactly one segment in the current build.")},
            {"not JSON", {{"address", "["}}, QStringLiteral("Pipe address must contain a JSON array of coordinate pairs.")},
            {"negative row", {{"address", "[[-1,1]]"}},
             QStringLiteral("Pipe address row at segment 0 must be a non-negative integer.")},
        };
        for (const auto &c : bad) {
            SCOPED_TRACE(c.name);
            const ApiResponse answer = rig.router.handle(request("GET", path, c.query));
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(bodyOf(answer), apiErrorObject(c.error));
        }
        // Address errors stop the request before any handler call.
        EXPECT_EQ(rig.handlers.callCount(), 0);

        // "[[2,5]]" is one segment with row 2 and column 5, as the call record checks below.
        const Query address = {{"address", "[[2,5]]"}};
        EXPECT_EQ(rig.router.handle(request("GET", path, address)).status, 200);
        // "No pipeline model is available." becomes 503; any other handler text, here a column
        // range error, becomes 400 with the text unchanged.
        rig.handlers.readError = noModel;
        EXPECT_EQ(rig.router.handle(request("GET", path, address)).status, 503);
        rig.handlers.readError = QStringLiteral("Pipe address column is out of range.");
        const ApiResponse other = rig.router.handle(request("GET", path, address));
        EXPECT_EQ(other.status, 400);
        EXPECT_EQ(bodyOf(other), apiErrorObject(rig.handlers.readError));

        const std::vector<localapi_fakes::HandlerCall> calls = rig.handlers.calls();
        // All three requests with a good address reached the handler, including the two that
        // failed, so the handler itself produced those errors.
        ASSERT_EQ(calls.size(), 3u);
        // The path picks the handler: pipe-mappings calls apiPipeMappings and pipe-port-options
        // calls apiPipePortOptions.
        EXPECT_EQ(calls[0].name, QString::fromLatin1(path) == QLatin1String("/api/v1/pipe-mappings")
                                     ? QStringLiteral("apiPipeMappings")
                                     : QStringLiteral("apiPipePortOptions"));
        EXPECT_EQ(calls[0].row, 2);
        EXPECT_EQ(calls[0].column, 5);
    }
}

TEST(LocalApiRoutes, ReadingRoutesAnswerTheHandlersObjectOr503WithItsText)
{
    const struct
    {
        const char *path;
        const char *handler;
    } routes[] = {
        {"/api/v1/probe-slots", "apiListProbeSlots"},
        {"/api/v1/current-preset", "apiCurrentPreset"},
        {"/api/v1/port-names", "apiPortNames"},
        {"/api/v1/document-snapshot", "apiDocumentSnapshot"},
        {"/api/v1/document-snapshot-with-port-options", "apiDocumentSnapshot"},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.path);
        RouterRig rig;
        // The expected body is compact, with keys in sorted order. "zeta" comes last whatever
        // order the object was built in, because QJsonObject keeps its keys sorted.
        rig.handlers.answer = QJsonObject{{"ok", true}, {"revision", 7}, {"zeta", "last"}};
        const ApiResponse ok = rig.router.handle(request("GET", route.path));
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(ok.body, QByteArray(R"({"ok":true,"revision":7,"zeta":"last"})"));
        EXPECT_EQ(ok.contentType, QByteArray("application/json"));

        rig.handlers.readError = QStringLiteral("No pipeline model is available.");
        const ApiResponse failed = rig.router.handle(request("GET", route.path));
        EXPECT_EQ(failed.status, 503);
        // The error object is written as error then ok:false, again in sorted key order.
        EXPECT_EQ(failed.body, QByteArray(R"({"error":"No pipeline model is available.","ok":false})"));

        const std::vector<localapi_fakes::HandlerCall> calls = rig.handlers.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].name, QString::fromLatin1(route.handler));
        // Both snapshot routes call apiDocumentSnapshot, and only the withPortOptions flag tells
        // them apart: it is true just for the path ending in port-options.
        EXPECT_EQ(calls[0].withPortOptions, QByteArray(route.path).endsWith("port-options"));
    }

    // The device list has no error of its own.
    RouterRig rig;
    // Even with a read error set, available-devices answers 200, so this route never maps a
    // handler error.
    rig.handlers.readError = QStringLiteral("ignored");
    const ApiResponse devices = rig.router.handle(request("GET", "/api/v1/available-devices"));
    EXPECT_EQ(devices.status, 200);
    EXPECT_EQ(devices.body, QByteArray(R"({"ok":true})"));
}

TEST(LocalApiRoutes, WritingRoutesNeedAJsonObjectAndAnswerWithTheHandlersStatus)
{
    const struct
    {
        const char *path;
        const char *handler;
    } routes[] = {
        {"/api/v1/probe-slots", "apiSetProbeSlot"},
        {"/api/v1/apply-preset-patch", "apiApplyPresetPatch"},
        {"/api/v1/connect-assessment", "apiConnectAssessment"},
        {"/api/v1/connect", "apiConnect"},
        {"/api/v1/set-port-names", "apiSetPortNames"},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.path);
        RouterRig rig;
        // Six rejected bodies: empty, an array, broken JSON, a string, two objects in a row
        // (trailing data after the object), and null. All get the same 400 text.
        for (const QByteArray &body : {QByteArray(), QByteArray("[]"), QByteArray("{"), QByteArray("\"text\""),
                                       QByteArray("{} {}"), QByteArray("null")}) {
            SCOPED_TRACE(body.toStdString());
            const ApiResponse answer = rig.router.handle(request("POST", route.path, {}, body));
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.body, QByteArray(R"({"error":"Request body must be a JSON object.","ok":false})"));
        }
        EXPECT_EQ(rig.handlers.callCount(), 0);

        // The router returns the handler's own status and object unchanged, so a 409 with its
        // error object reaches the client as is.
        rig.handlers.writeStatus = 409;
        rig.handlers.answer = apiErrorObject(QStringLiteral("Revision mismatch."));
        const ApiResponse answer = rig.router.handle(request("POST", route.path, {}, R"({"expectedRevision":3})"));
        EXPECT_EQ(answer.status, 409);
        EXPECT_EQ(answer.body, QByteArray(R"({"error":"Revision mismatch.","ok":false})"));
        const std::vector<localapi_fakes::HandlerCall> calls = rig.handlers.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, QString::fromLatin1(route.handler));
        // The handler receives the parsed object, not the raw bytes.
        EXPECT_EQ(calls[0].body, QJsonObject({{"expectedRevision", 3}}));
    }
}

TEST(LocalApiRoutes, StatusShowsTheAccountState)
{
    RouterRig rig;
    ApiResponse answer = rig.router.handle(request("GET", "/api/v1/status"));
    EXPECT_EQ(answer.status, 200);
    // With its default state the fake account reports signed out with account_unavailable.
    EXPECT_EQ(answer.body, QByteArray(R"({"authorizationError":"account_unavailable","ok":true,"signedIn":false})"));

    // A null QString error is written as an empty string, and signedIn becomes true.
    rig.account.accountState = LocalApiAccountState{true, QString()};
    answer = rig.router.handle(request("GET", "/api/v1/status"));
    EXPECT_EQ(answer.body, QByteArray(R"({"authorizationError":"","ok":true,"signedIn":true})"));
    // Status reads only the account, so no handler call is counted.
    EXPECT_EQ(rig.handlers.callCount(), 0) << "the status route never enters the GUI thread";
}

TEST(LocalApiRoutes, RenewalHandsTheBodyToTheAccountAndAnswersItsStatusAndRetryTime)
{
    const struct
    {
        const char *name;
        LocalApiRenewalAnswer renewal;
        int status;
        QByteArray body;
        QByteArray retryAfter;
    } cases[] = {
        {"busy account", LocalApiRenewalAnswer::failure("account_busy", 409, 7), 409, R"({"error":"account_busy"})", "7"},
        {"status 0", LocalApiRenewalAnswer::failure("storage_error", 0), 503, R"({"error":"storage_error"})", ""},
        {"deferred", LocalApiRenewalAnswer::failure("renewal_deferred", 429, 120), 429,
         R"({"error":"renewal_deferred"})", "120"},
        {"renewed", LocalApiRenewalAnswer{200, QJsonObject{{"updated", true}}, 0}, 200, R"({"updated":true})", ""},
        {"invalid request", LocalApiRenewalAnswer{400, apiErrorObject("invalid_request"), 0}, 400,
         R"({"error":"invalid_request","ok":false})", ""},
    };
    const QByteArray body = R"({"installation":"i","generation":"1","credentialRevision":"2","force":false})";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RouterRig rig;
        rig.account.renewal = c.renewal;
        const ApiResponse answer = rig.router.handle(request("POST", "/api/v1/account/seerix/renew", {}, body));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Retry-After"), c.retryAfter);
        // Every renewal answer carries Cache-Control: no-store, and so does its 401 refusal below.
        // Status does not carry it.
        EXPECT_EQ(answer.header("Cache-Control"), QByteArray("no-store"));
        // The account gets the exact request bytes once per request, and the router parses nothing
        // itself.
        EXPECT_EQ(rig.account.renewalBodies(), std::vector<QByteArray>{body});
        EXPECT_EQ(rig.router.bodiesParsed(), 0u) << "the account reads its body itself";
    }

    RouterRig rig;
    // Token "x" is refused before the account sees the body.
    const ApiResponse refused = rig.router.handle(request("POST", "/api/v1/account/seerix/renew", {}, body, "x"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("Cache-Control"), QByteArray("no-store"));
    EXPECT_TRUE(rig.account.renewalBodies().empty());
    EXPECT_TRUE(rig.router.handle(request("GET", "/api/v1/status")).header("Cache-Control").isEmpty());
}

TEST(LocalApiRoutes, WithoutItsAccountTheEditorIsSignedOutAndRenewsNothing)
{
    FakeApiHandlers handlers;
    NoLocalApiAccount account;
    // The account type here has no account behind it, and the clock is null. The router still
    // answers: status reports signed out, and renewal returns 503 with only an error key and no
    // retry time.
    LocalApiRouter router(&handlers, &account, nullptr, LocalApiLimits());
    router.setAuthToken(kToken);
    EXPECT_EQ(router.handle(request("GET", "/api/v1/status")).body,
              QByteArray(R"({"authorizationError":"account_unavailable","ok":true,"signedIn":false})"));
    const ApiResponse renewal = router.handle(request("POST", "/api/v1/account/seerix/renew", {}, "{}"));
    EXPECT_EQ(renewal.status, 503);
    EXPECT_EQ(renewal.body, QByteArray(R"({"error":"account_unavailable"})"));
    EXPECT_TRUE(renewal.header("Retry-After").isEmpty());
}

TEST(LocalApiRoutes, ResourceChangesChecksSinceSeqAndAnswersTheWindowsLog)
{
    RouterRig rig;
    for (const QString &uri : ResourceChangeLog::documentResourceUris())
        rig.handlers.changes.post(uri);
    rig.handlers.changes.post(QStringLiteral("zentrel-mcp://status"));

    // Only plain non-negative integers are accepted: letters, a trailing suffix, an empty value
    // and a decimal all fail with one text.
    for (const char *bad : {"abc", "-1x", "", "1.5"}) {
        SCOPED_TRACE(bad);
        const ApiResponse answer = rig.router.handle(request("GET", "/api/v1/mcp-resource-changes", {{"sinceSeq", bad}}));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(bodyOf(answer), apiErrorObject("sinceSeq query parameter must be a non-negative integer."));
    }
    ApiResponse answer = rig.router.handle(request("GET", "/api/v1/mcp-resource-changes", {{"sinceSeq", "3"}}));
    EXPECT_EQ(answer.status, 200);
    // sinceSeq 3 returns the changes after sequence 3, in order. Both sequence values are written
    // as JSON strings, which keeps 64-bit values exact where a JSON number would lose precision
    // above 2^53.
    EXPECT_EQ(answer.body, QByteArray(R"({"changedResources":["zentrel-mcp://current-preset","zentrel-mcp://port-names",)"
                                      R"("zentrel-mcp://status"],"latestSeq":"6","ok":true,"sinceSeq":"3"})"));
    answer = rig.router.handle(request("GET", "/api/v1/mcp-resource-changes", {{"sinceSeq", "6"}}));
    // A sinceSeq equal to the latest sequence gives an empty list, not an error.
    EXPECT_EQ(answer.body, QByteArray(R"({"changedResources":[],"latestSeq":"6","ok":true,"sinceSeq":"6"})"));
    answer = rig.router.handle(request("GET", "/api/v1/mcp-resource-changes"));
    EXPECT_EQ(bodyOf(answer).value("changedResources").toArray().size(), 5);
    // With no sinceSeq the route uses 0 and echoes it as "0".
    EXPECT_EQ(bodyOf(answer).value("sinceSeq"), QJsonValue("0"));
}

TEST(LocalApiRoutes, AStoppingRouterAnswersHopsAt503AndServesAgainAfterReset)
{
    RouterRig rig;
    // beginStop makes every route that hops to the handlers' thread answer 503 with the stopping
    // text.
    rig.router.beginStop();
    const ApiResponse answer = rig.router.handle(request("GET", "/api/v1/current-preset"));
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, QByteArray(R"({"error":"Loopback interface is stopping.","ok":false})"));
    // Register answers 503 even without a body, so the stop is checked before the body is read.
    EXPECT_EQ(rig.router.handle(request("POST", "/api/v1/mcp-sessions/register")).status, 503);
    EXPECT_EQ(rig.handlers.callCount(), 0);
    // Status stays on the calling thread, so the stop does not touch it.
    EXPECT_EQ(rig.router.handle(request("GET", "/api/v1/status")).status, 200) << "no hop";

    // reset clears the stop, and hopping routes serve again.
    rig.router.reset();
    EXPECT_EQ(rig.router.handle(request("GET", "/api/v1/current-preset")).status, 200);
}

TEST(LocalApiRoutes, AHopFromAnotherThreadRunsOnTheTargetsThreadAndAStopAbandonsIt)
{
    RouterRig rig;
    std::thread::id handlerThread;
    // Records the thread the handler runs on, so the test can compare it with its own.
    rig.handlers.duringCall = [&handlerThread] { handlerThread = std::this_thread::get_id(); };
    // The request runs on a worker thread. It is queued to the handlers' thread, which is this
    // test thread, so the wait below must let this thread run the queued call.
    auto served = std::async(std::launch::async, [&rig] { return rig.router.handle(request("GET", "/api/v1/port-names")); });
    ASSERT_TRUE(waitUntil([&] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(served.get().status, 200);
    // The handler ran on the test thread, not on the worker that called handle.
    EXPECT_EQ(handlerThread, std::this_thread::get_id());

    // This thread does not serve its events now: the hop waits until the stop abandons it.
    auto abandoned = std::async(std::launch::async, [&rig] { return rig.router.handle(request("GET", "/api/v1/port-names")); });
    // This loop sleeps without serving events, so the second hop stays queued. It waits up to 20
    // seconds for the router to count it as pending.
    QElapsedTimer bound;
    bound.start();
    while (rig.router.pendingHopCount() == 0 && bound.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.router.pendingHopCount(), 1);
    // The stop releases the waiting worker with 503 and drops the pending count to zero.
    rig.router.beginStop();
    const ApiResponse answer = abandoned.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(rig.router.pendingHopCount(), 0);
    // The queued call still arrives, and does nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.handlers.callCount(), 1);
}

} // namespace localapirouter_test
