// The editor client against a fake editor: finding the editor (and refusing a record that names
// anything but 127.0.0.1), the checks of status and body with their texts, the shape checks and
// rebuilt answers, the requests as sent (paths, queries, token header, bodies) and the time-outs.

#include "fakeeditor.h"
#include "mcp/editorclient.h"
#include "mcp/editorhttp.h"
#include "mcptestsupport.h"
#include "support/stalelistener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace editorclient_test {

using namespace mcp_stdio_http;
using mcp_test::FakeAnswer;
using mcp_test::FakeEditor;
using mcp_test::LoggedRequest;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedTimeouts;

// The exact text the client yields when no discovery record leads to an editor. The tests compare
// `dump()` output, which depends on key order; nlohmann::json's default object type keeps keys
// sorted, so the keys appear alphabetically here.
const char kNoEditor[] = R"({"editorAvailable":false,"error":"No running Zentrel Editor detected.",)"
                         R"("message":"No running Zentrel Editor detected.","ok":false})";

// A port on 127.0.0.1 that refuses connections: bound, never listening, held for the object's life.
class ClosedPort
{
public:
    // Binds port 0 on loopback so the kernel picks a free port, then reads that port back with
    // `getsockname`. The socket never listens, so connecting to the port is refused. Holding the
    // socket keeps any other program from taking the port for the object's life.
    ClosedPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // `length` is read and written: `bind` reads it, and `getsockname` needs it in and gets
        // the filled size back.
        socklen_t length = sizeof address;
        // A failure here is only recorded and construction goes on. `m_port` then holds whatever
        // `getsockname` left, possibly 0, and the test's later expectations fail instead.
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr *>(&address), length), 0);
        EXPECT_EQ(getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length), 0);
        // `sin_port` is in network byte order; `ntohs` gives the number that goes into the
        // advertised base URL.
        m_port = ntohs(address.sin_port);
    }
    // Closing frees the port; after this it could be reused by anything.
    ~ClosedPort() { close(m_socket); }
    int port() const { return m_port; }

private:
    // Stays -1 only if `socket()` itself fails.
    int m_socket = -1;
    int m_port = 0;
};

// Each test gets its own state folder, its own client time-outs and a fresh fake editor. Members
// are built in declaration order, so the state folder exists before the fake editor and outlives
// it.
class EditorClient : public ::testing::Test
{
protected:
    // `SetUp` runs after the members are built, so the fake editor's record (port, token, owner)
    // can be advertised. Each call in the test then finds this editor through the discovery file,
    // as the real client does.
    void SetUp() override { stateDir.advertise(editor.record()); }

    // The error object the client builds for this editor and an error text. It is the expected
    // `json` whenever a result must not carry the editor's own body.
    Json errorObject(const std::string &error) const { return editorErrorObject(editor.record(), error); }

    // The requests after the health checks.
    std::vector<LoggedRequest> routeRequests() const
    {
        // The client checks `/healthz` before each route call it discovers for itself (see
        // `SendsTheTokenToTheRoutesAndNotToTheHealthRoute`). Dropping those lets tests count only
        // the route requests.
        std::vector<LoggedRequest> routes;
        for (const LoggedRequest &request : editor.requests()) {
            if (request.path != "/healthz")
                routes.push_back(request);
        }
        return routes;
    }

    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    FakeEditor editor;
};

// The fixture is not used: a fresh, empty state folder has no discovery record at all.
TEST(EditorDiscovery, WithoutADiscoveryFileThereIsNoEditor)
{
    ScopedStateDir stateDir;
    const EditorCallResult preset = fetchCurrentPreset();
    // `handled` false: no editor answered, so the result is the client's own "no editor" object.
    EXPECT_FALSE(preset.handled);
    EXPECT_FALSE(preset.ok);
    EXPECT_EQ(preset.json.dump(), kNoEditor);
    // A route call reports the absence as an error text. The status call below reports the same
    // object with an empty error, because for the status an absent editor is itself the answer.
    EXPECT_EQ(preset.error, "No running Zentrel Editor detected.");
    EXPECT_FALSE(preset.editor.isValid());

    // For the status an absent editor is an answer, not a failure.
    const EditorCallResult status = fetchEditorStatus();
    EXPECT_FALSE(status.handled);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.json.dump(), kNoEditor);
    // Same object as the failed preset read, but the error text is empty.
    EXPECT_EQ(status.error, "");
}

TEST(EditorDiscovery, AnAdvertisedPortThatIsClosedIsNotReachable)
{
    ScopedStateDir stateDir;
    ClosedPort closed;
    EditorDiscoveryRecord record;
    record.ownerId = "owner";
    record.authToken = "token";
    record.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());
    stateDir.advertise(record);

    const char expected[] =
        R"({"editorAvailable":false,"error":"Zentrel Editor discovery file exists, but the advertised editor is not reachable.",)"
        R"("message":"Zentrel Editor discovery file exists, but the advertised editor is not reachable.","ok":false})";
    // The empty patch body is never sent: the call stops at the unreachable editor.
    const EditorCallResult patch = postApplyPresetPatch(Json::object());
    EXPECT_FALSE(patch.handled);
    EXPECT_EQ(patch.json.dump(), expected);
    // The short error text differs from the longer `message` placed in the JSON object; callers
    // get both.
    EXPECT_EQ(patch.error, "Advertised Zentrel Editor is not reachable.");

    const EditorCallResult status = fetchEditorStatus();
    EXPECT_EQ(status.json.dump(), expected);
    EXPECT_EQ(status.error, "");
}

TEST(EditorDiscovery, ARecordThatNamesAnotherPlaceIsNoEditorAndGetsNoRequest)
{
    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    FakeEditor editor;
    // Every variant carries the live fake editor's port, so any variant the client wrongly
    // accepted would show up as a logged request. The final check on `editor.requests()` relies on
    // this.
    const std::string port = std::to_string(editor.port());
    const std::string places[] = {
        "http://localhost:" + port,        "http://127.0.0.1:" + port + "/",   "http://127.0.0.1:" + port + "/api",
        "https://127.0.0.1:" + port,       "http://127.0.0.2:" + port,         "http://[::1]:" + port,
        "http://user@127.0.0.1:" + port,   "http://127.0.0.1:0" + port,
    };
    for (const std::string &place : places) {
        SCOPED_TRACE(place);
        EditorDiscoveryRecord record = editor.record();
        record.baseUrl = QString::fromStdString(place);
        stateDir.advertise(record);
        EditorDiscoveryRecord found;
        // Discovery itself refuses the record, so route calls fall back to the "no editor" object
        // rather than "not reachable".
        EXPECT_FALSE(readAdvertisedEditor(found));
        const EditorCallResult result = postApplyPresetPatch(Json{{"expectedRevision", 1}});
        EXPECT_FALSE(result.handled);
        EXPECT_EQ(result.json.dump(), kNoEditor);
        EXPECT_EQ(result.error, "No running Zentrel Editor detected.");

        // Handed such a record directly, the HTTP helpers do not connect either.
        Json json;
        std::string error;
        // The lower-level helpers refuse the record on their own as well, failing with code 2
        // before any connection is made.
        EXPECT_FALSE(editorPost(record, "/api/v1/connect", Json::object(), json, error, std::chrono::seconds(5)));
        EXPECT_EQ(error, "HTTP request failed (2).");
        EXPECT_FALSE(isEditorHealthy(record));
    }
    // Empty log: no variant produced even a health check at the fake editor.
    EXPECT_TRUE(editor.requests().empty());
}

// A table of answers and the result each must become. For a refused POST, the editor's JSON object
// is handed on. For a refused GET, or any body that is not usable JSON, the client's error object
// replaces it. The error text comes from the editor's non-empty `error` field, else from the HTTP
// status.
TEST_F(EditorClient, ChecksStatusAndBodyOfEachAnswer)
{
    // Used both as the 409 answer and as the expected `json`: a refused POST passes the editor's
    // object on unchanged.
    const char revisionMismatch[] = R"({"currentRevision":8,"error":"Revision mismatch.","expectedRevision":7,"ok":false})";
    struct Case
    {
        const char *name;
        const char *method;
        const char *path;
        FakeAnswer answer;
        std::function<EditorCallResult()> call;
        bool ok;
        std::string error;
        // The json: the answer's text, or empty for the error object of `error`.
        std::string json;
    };
    // `false` is passed through to the snapshot call and means the same in every case.
    const auto snapshot = [] { return fetchDocumentSnapshot(false); };
    // Every POST case sends the same body; only the fake editor's answer changes between cases.
    const auto patch = [] { return postApplyPresetPatch(Json{{"expectedRevision", 7}, {"patch", Json::array()}}); };
    // Notes on contrasts: `{}` with status 200 is "invalid JSON" for the patch POST but a valid
    // snapshot. An empty `error` string (503 case) falls back to "Editor returned HTTP 503.". A
    // 200 answer with `ok` false keeps its body, has no error text, and still yields `ok` false.
    const Case cases[] = {
        {"a POST refused with the editor's object hands it on", "POST", "/api/v1/apply-preset-patch",
         {409, revisionMismatch}, patch, false, "Revision mismatch.", revisionMismatch},
        {"a POST refused without an error text keeps the answer", "POST", "/api/v1/apply-preset-patch",
         {400, R"({"failedOperationIndex":2,"ok":false})"}, patch, false, "Editor returned HTTP 400.",
         R"({"failedOperationIndex":2,"ok":false})"},
        {"a POST refused with an empty body", "POST", "/api/v1/apply-preset-patch", {500, ""}, patch, false,
         "Editor returned HTTP 500.", ""},
        {"a POST answered with HTML", "POST", "/api/v1/apply-preset-patch", {500, "<html>oops</html>", "text/html"}, patch,
         false, "Invalid JSON payload.", ""},
        {"a POST answered 200 with a JSON array", "POST", "/api/v1/apply-preset-patch", {200, "[]"}, patch, false,
         "Invalid JSON payload.", ""},
        {"a POST answered 200 with {}", "POST", "/api/v1/apply-preset-patch", {200, "{}"}, patch, false,
         "Editor returned invalid JSON.", ""},
        {"a POST answered 200 with nothing", "POST", "/api/v1/apply-preset-patch", {200, ""}, patch, false,
         "Editor returned invalid JSON.", ""},
        {"a POST answered 200", "POST", "/api/v1/apply-preset-patch", {200, R"({"changed":true,"ok":true,"revision":8})"},
         patch, true, "", R"({"changed":true,"ok":true,"revision":8})"},
        {"a POST answered 200 with ok false", "POST", "/api/v1/apply-preset-patch", {200, R"({"ok":false})"}, patch, false,
         "", R"({"ok":false})"},
        {"a 401 of a POST", "POST", "/api/v1/apply-preset-patch", {401, R"({"error":"Unauthorized.","ok":false})"}, patch,
         false, "Unauthorized.", R"({"error":"Unauthorized.","ok":false})"},
        {"a 401 of a GET", "GET", "/api/v1/document-snapshot", {401, R"({"error":"Unauthorized.","ok":false})"}, snapshot,
         false, "Unauthorized.", ""},
        {"a GET answered 500 with HTML", "GET", "/api/v1/document-snapshot", {500, "<html>oops</html>", "text/html"},
         snapshot, false, "Editor returned HTTP 500.", ""},
        {"a GET answered 409 with the editor's text", "GET", "/api/v1/document-snapshot",
         {409, R"({"error":"Revision mismatch.","ok":false})"}, snapshot, false, "Revision mismatch.", ""},
        {"a GET refused with an empty error text", "GET", "/api/v1/document-snapshot", {503, R"({"error":"","ok":false})"},
         snapshot, false, "Editor returned HTTP 503.", ""},
        {"a GET answered 200 with {}", "GET", "/api/v1/document-snapshot", {200, "{}"}, snapshot, true, "", "{}"},
        {"a GET answered 200 with an array", "GET", "/api/v1/document-snapshot", {200, "[1]"}, snapshot, false,
         "Editor returned invalid JSON.", ""},
        {"a GET answered 200 with text", "GET", "/api/v1/document-snapshot", {200, "fine", "text/plain"}, snapshot, false,
         "Editor returned invalid JSON.", ""},
        {"a GET whose ok is false", "GET", "/api/v1/probe-slots", {200, R"({"ok":false,"slots":[]})"},
         [] { return fetchProbeSlots(); }, false, "", R"({"ok":false,"slots":[]})"},
    };
    // `editor.answer` sets the reply for that method and path, so each case overwrites the
    // previous answer to the same route.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor.answer(c.method, c.path, c.answer);
        const EditorCallResult result = c.call();
        // Every case reaches the editor, so `handled` is true even when the answer is refused or
        // unreadable.
        EXPECT_TRUE(result.handled);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        // The result names the editor that answered, the record the fixture advertised.
        EXPECT_EQ(result.editor, editor.record());
        // Example: "a GET answered 409" has an empty `json`, so the expectation is
        // `errorObject("Revision mismatch.")`, not the editor's body.
        EXPECT_EQ(result.json, c.json.empty() ? errorObject(c.error) : Json::parse(c.json));
    }
}

// Healthy means status 200 with a body that is a JSON object. The object's own `ok` is not
// consulted: `{}` passes, while a 503 carrying `{"ok":true}` fails.
TEST_F(EditorClient, TheHealthRouteNeedsStatus200AndAJsonObject)
{
    struct Case
    {
        const char *name;
        FakeAnswer health;
        bool healthy;
    };
    const Case cases[] = {
        {"200 with an object", {200, R"({"ok":true})"}, true},
        {"200 with an empty object", {200, "{}"}, true},
        {"200 with text", {200, "OK", "text/plain"}, false},
        {"200 with an array", {200, "[]"}, false},
        {"503 with an object", {503, R"({"ok":true})"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor.answer("GET", "/healthz", c.health);
        // The health check alone, on the record the fixture advertised.
        EXPECT_EQ(isEditorHealthy(editor.record()), c.healthy);
        const EditorCallResult result = fetchCurrentPreset();
        // A route call is made only after a passing health check. When the check fails, the result
        // is the "not reachable" object and the route is never asked.
        EXPECT_EQ(result.handled, c.healthy);
        if (!c.healthy) {
            EXPECT_EQ(result.error, "Advertised Zentrel Editor is not reachable.");
            EXPECT_EQ(result.json, editorUnavailableObject(
                                       "Zentrel Editor discovery file exists, but the advertised editor is not reachable."));
        }
    }
}

// Each route's 200 answer must have that route's fields with the right JSON types; otherwise the
// route's own error text replaces the body. When the shape passes, the body is not compared here.
TEST_F(EditorClient, ChecksTheShapeOfEachRoutesAnswer)
{
    struct Case
    {
        const char *name;
        const char *method;
        const char *path;
        std::string body;
        std::function<EditorCallResult()> call;
        // Empty when the shape passes.
        std::string error;
    };
    // Session calls take the record from their caller instead of discovering it, so the lambdas
    // capture a copy.
    const EditorDiscoveryRecord record = editor.record();
    const auto devices = [] { return fetchAvailableDevices(); };
    const auto preset = [] { return fetchCurrentPreset(); };
    const auto ports = [] { return fetchPortNames(); };
    const auto assess = [] { return postConnectAssessment(Json{{"serial", "S1"}}); };
    const auto registerSession = [record] { return registerEditorSession(record); };
    const auto push = [record] { return pushSubscriptions(record, "s1", {"zentrel-mcp://status"}); };
    const auto poll = [record] { return pollResourceChanges(record, "s1", 4, 5000); };
    // The closing brace is left off so that cases can append it or append more fields.
    const std::string portNames = R"({"ok":true,"revision":3,"presetPortNames":{},"defaultPortNames":{},)"
                                  R"("effectivePortNames":{},"portNameOverrideOrder":[],"portNameUtf8BytesTotal":0)";
    // Left open for the `currentDevice` field. `ok` is false here yet the shape passes, so an
    // assessment's `ok` is not part of its shape check.
    const std::string assessment = R"({"ok":false,"connected":false,"connectInProgress":false,"requiresConfirmation":true,)"
                                   R"("applied":false,"equivalent":false,"device":{"serial":"S1"},"unsavedChanges":{},)"
                                   R"("state":"confirmation_required")";
    // Points worth keeping: a `null` revision passes but a missing one does not. `latestSeq` may
    // be a decimal string or a number, but -1 and "5x" fail. A session id of only blanks fails. A
    // `currentDevice` may be null or an object, not text, and must be present.
    const Case cases[] = {
        {"devices", "GET", "/api/v1/available-devices", R"({"ok":true,"devices":[],"deviceCount":0})", devices, ""},
        {"devices without a count", "GET", "/api/v1/available-devices", R"({"ok":true,"devices":[]})", devices,
         "Editor returned invalid available devices payload."},
        {"devices counted in a string", "GET", "/api/v1/available-devices", R"({"ok":true,"devices":[],"deviceCount":"0"})",
         devices, "Editor returned invalid available devices payload."},
        {"devices not ok", "GET", "/api/v1/available-devices", R"({"ok":false,"devices":[],"deviceCount":0})", devices,
         "Editor returned invalid available devices payload."},
        {"preset", "GET", "/api/v1/current-preset", R"({"ok":true,"preset":{},"revision":3})", preset, ""},
        {"preset with a null revision", "GET", "/api/v1/current-preset", R"({"ok":true,"preset":{},"revision":null})", preset,
         ""},
        {"preset without a revision", "GET", "/api/v1/current-preset", R"({"ok":true,"preset":{}})", preset,
         "Editor returned invalid current preset payload."},
        {"preset that is an array", "GET", "/api/v1/current-preset", R"({"ok":true,"preset":[],"revision":3})", preset,
         "Editor returned invalid current preset payload."},
        {"port names", "GET", "/api/v1/port-names", portNames + "}", ports, ""},
        {"port names without the byte total", "GET", "/api/v1/port-names",
         R"({"ok":true,"revision":3,"presetPortNames":{},"defaultPortNames":{},"effectivePortNames":{},"portNameOverrideOrder":[]})",
         ports, "Editor returned invalid port names payload."},
        {"port names with an order that is no array", "GET", "/api/v1/port-names",
         R"({"ok":true,"revision":3,"presetPortNames":{},"defaultPortNames":{},"effectivePortNames":{},"portNameOverrideOrder":{},"portNameUtf8BytesTotal":0})",
         ports, "Editor returned invalid port names payload."},
        {"an assessment whatever its ok", "POST", "/api/v1/connect-assessment",
         assessment + R"(,"currentDevice":null})", assess, ""},
        {"an assessment with a current device", "POST", "/api/v1/connect-assessment",
         assessment + R"(,"currentDevice":{"serial":"S0"}})", assess, ""},
        {"an assessment with a current device that is text", "POST", "/api/v1/connect-assessment",
         assessment + R"(,"currentDevice":"S0"})", assess, "Editor returned invalid connect assessment payload."},
        {"an assessment without a current device", "POST", "/api/v1/connect-assessment", assessment + "}", assess,
         "Editor returned invalid connect assessment payload."},
        {"a registration", "POST", "/api/v1/mcp-sessions/register", R"({"ok":true,"sessionId":"s1","latestSeq":"12"})",
         registerSession, ""},
        {"a registration with a numeric sequence", "POST", "/api/v1/mcp-sessions/register",
         R"({"ok":true,"sessionId":"s1","latestSeq":12})", registerSession, ""},
        {"a registration with a blank session", "POST", "/api/v1/mcp-sessions/register",
         R"({"ok":true,"sessionId":"  ","latestSeq":"12"})", registerSession,
         "Editor returned invalid MCP session registration payload."},
        {"a registration with a negative sequence", "POST", "/api/v1/mcp-sessions/register",
         R"({"ok":true,"sessionId":"s1","latestSeq":-1})", registerSession,
         "Editor returned invalid MCP session registration payload."},
        {"a subscription update", "POST", "/api/v1/mcp-sessions/subscriptions", R"({"ok":true})", push, ""},
        {"a refused subscription update", "POST", "/api/v1/mcp-sessions/subscriptions", R"({"ok":false})", push,
         "Editor rejected MCP session subscription update."},
        {"a change poll", "GET", "/api/v1/mcp-sessions/resource-changes",
         R"({"ok":true,"changedResources":["zentrel-mcp://status"],"latestSeq":"5"})", poll, ""},
        {"a change poll without its changes", "GET", "/api/v1/mcp-sessions/resource-changes", R"({"ok":true,"latestSeq":"5"})",
         poll, "Editor returned invalid MCP session resource changes payload."},
        {"a change poll with an unreadable sequence", "GET", "/api/v1/mcp-sessions/resource-changes",
         R"({"ok":true,"changedResources":[],"latestSeq":"5x"})", poll,
         "Editor returned invalid MCP session resource changes payload."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor.answer(c.method, c.path, {200, c.body});
        const EditorCallResult result = c.call();
        EXPECT_TRUE(result.handled);
        EXPECT_EQ(result.ok, c.error.empty());
        EXPECT_EQ(result.error, c.error);
        // On a shape failure the body is replaced entirely by the client's error object, so
        // nothing of the editor's answer is passed on.
        if (!c.error.empty()) {
            EXPECT_EQ(result.json, errorObject(c.error));
        }
    }
}

// The client builds its own answers from the editor's. It adds `ok`, `editorAvailable` and the
// discovery details, keeps only known fields, and fills in missing ones.
TEST_F(EditorClient, RebuildsTheStatusThePresetAndThePortNames)
{
    // The discovery details expose the base URL, the pid and `updatedAtMs` as a string. They do
    // not expose the token or the owner.
    const Json discovery = Json::parse(R"({"baseUrl":")" + editor.baseUrl() +
                                       R"(","pid":4242,"updatedAtMs":"1700000000123"})");
    EXPECT_EQ(discoveryDetails(editor.record()), discovery);

    editor.answer("GET", "/api/v1/status", {200, R"({"connected":false,"syncStatus":0})"});
    // The whole editor answer is nested under `editor`, whatever its fields.
    const EditorCallResult status = fetchEditorStatus();
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.json, (Json{{"ok", true},
                                 {"editorAvailable", true},
                                 {"editor", Json::parse(R"({"connected":false,"syncStatus":0})")},
                                 {"discovery", discovery}}));

    // The revision "12" stays a string as the editor sent it, and `warnings` is dropped from the
    // rebuilt preset.
    editor.answer("GET", "/api/v1/current-preset",
                  {200, R"({"ok":true,"preset":{"rows":[]},"revision":"12","warnings":["w"]})"});
    const EditorCallResult preset = fetchCurrentPreset();
    EXPECT_TRUE(preset.ok);
    EXPECT_EQ(preset.json, (Json{{"ok", true},
                                 {"editorAvailable", true},
                                 {"revision", "12"},
                                 {"preset", Json::parse(R"({"rows":[]})")},
                                 {"discovery", discovery}}));

    // `extra` is not carried over, and `connected` is missing here, so the rebuilt answer gets
    // `connected` false.
    const std::string names = R"("ok":true,"revision":3,"presetPortNames":{"a":"A"},"defaultPortNames":{},)"
                              R"("effectivePortNames":{"a":"A"},"portNameOverrideOrder":["default"],)"
                              R"("portNameUtf8BytesTotal":1,"extra":1)";
    const Json expectedNames = {{"ok", true},
                                {"editorAvailable", true},
                                {"revision", 3},
                                {"connected", false},
                                {"presetPortNames", {{"a", "A"}}},
                                {"defaultPortNames", Json::object()},
                                {"effectivePortNames", {{"a", "A"}}},
                                {"portNameOverrideOrder", Json::array({"default"})},
                                {"portNameUtf8BytesTotal", 1},
                                {"discovery", discovery}};
    // A `portSummaryTable` that is an object is left out of the result.
    editor.answer("GET", "/api/v1/port-names", {200, "{" + names + R"(,"portSummaryTable":{}})"});
    EXPECT_EQ(fetchPortNames().json, expectedNames);
    // Given as an array, the table is kept, and the editor's `connected` true replaces the
    // default.
    editor.answer("GET", "/api/v1/port-names", {200, "{" + names + R"(,"connected":true,"portSummaryTable":[1]})"});
    Json withTable = expectedNames;
    withTable["connected"] = true;
    withTable["portSummaryTable"] = Json::array({1});
    EXPECT_EQ(fetchPortNames().json, withTable);
}

// Each route call makes its own health check first. The health check carries no token; the route
// request carries the advertised one.
TEST_F(EditorClient, SendsTheTokenToTheRoutesAndNotToTheHealthRoute)
{
    editor.answer("GET", "/api/v1/document-snapshot", {200, "{}"});
    editor.answer("POST", "/api/v1/set-port-names", {200, R"({"ok":true})"});
    EXPECT_TRUE(fetchDocumentSnapshot(false).ok);
    // The key order of the body given here is not the order sent.
    EXPECT_TRUE(postSetPortNames(Json{{"destination", "default"}, {"names", {{"b", 1}, {"a", Json::array({1, 2})}}}}).ok);

    const std::vector<LoggedRequest> all = editor.requests();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].path, "/healthz");
    EXPECT_FALSE(all[0].hasAuth);
    EXPECT_EQ(all[1].path, "/api/v1/document-snapshot");
    EXPECT_EQ(all[1].auth, FakeEditor::kToken);
    EXPECT_EQ(all[2].path, "/healthz");
    EXPECT_FALSE(all[2].hasAuth);
    EXPECT_EQ(all[3].method, "POST");
    EXPECT_EQ(all[3].auth, FakeEditor::kToken);
    // The body arrives with keys sorted ("a" before "b"), as nlohmann::json serialises objects.
    EXPECT_EQ(all[3].body, R"({"destination":"default","names":{"a":[1,2],"b":1}})");
}

// Each case checks the exact query string, so the percent-encoding and the parameter order are
// both fixed, and checks the fake editor's decoded parameters.
TEST_F(EditorClient, BuildsQueriesFullyPercentEncoded)
{
    const EditorDiscoveryRecord record = editor.record();
    struct Case
    {
        const char *name;
        std::function<void()> call;
        const char *path;
        const char *query;
        std::multimap<std::string, std::string> params;
    };
    // The address goes as JSON text, with brackets and commas percent-encoded.
    const Case cases[] = {
        {"a two-segment address is sent as it is", [] { fetchPipeMappings({{0, 1}, {2, 3}}); }, "/api/v1/pipe-mappings",
         "address=%5B%5B0%2C1%5D%2C%5B2%2C3%5D%5D", {{"address", "[[0,1],[2,3]]"}}},
        {"port options", [] { fetchPipePortOptions({{4, 0}}); }, "/api/v1/pipe-port-options", "address=%5B%5B4%2C0%5D%5D",
         {{"address", "[[4,0]]"}}},
        {"probe events, strings as they stand", [] {
             // Query order is slot, sinceSeq, maxGroups, whatever the JSON holds. A boolean
             // `maxGroups` is left out, and in a string `&`, `=`, `+`, space and `#` are all
             // encoded, space as `%20`.
             fetchProbeEvents(Json{{"maxGroups", true}, {"sinceSeq", 12}, {"slot", "1&x=2+3 #"}});
         },
         "/api/v1/probe-events", "slot=1%26x%3D2%2B3%20%23&sinceSeq=12", {{"slot", "1&x=2+3 #"}, {"sinceSeq", "12"}}},
        {"probe events, whole numbers in decimal", [] {
             // 2.0 is sent as "2". The string "007" is sent unchanged rather than read as a
             // number.
             fetchProbeEvents(Json{{"maxGroups", 50}, {"sinceSeq", "007"}, {"slot", 2.0}});
         },
         "/api/v1/probe-events", "slot=2&sinceSeq=007&maxGroups=50", {{"slot", "2"}, {"sinceSeq", "007"}, {"maxGroups", "50"}}},
        {"probe events, other values left out", [] {
             // A negative count, a fraction and null are all dropped, giving an empty query,
             // though `hasQuery` is still expected to be true.
             fetchProbeEvents(Json{{"maxGroups", -1}, {"sinceSeq", 1.5}, {"slot", nullptr}});
         },
         "/api/v1/probe-events", "", {}},
        {"a change poll", [record] { pollResourceChanges(record, "a b+c", 18446744073709551615ull, -1); },
         "/api/v1/mcp-sessions/resource-changes", "sessionId=a%20b%2Bc&sinceSeq=18446744073709551615&timeoutMs=-1",
         {{"sessionId", "a b+c"}, {"sinceSeq", "18446744073709551615"}, {"timeoutMs", "-1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before the call lets the case pick out just the one route request it made.
        const std::size_t before = routeRequests().size();
        c.call();
        const std::vector<LoggedRequest> routes = routeRequests();
        ASSERT_EQ(routes.size(), before + 1);
        const LoggedRequest &sent = routes.back();
        EXPECT_EQ(sent.path, c.path);
        EXPECT_TRUE(sent.hasQuery);
        EXPECT_EQ(sent.query, c.query);
        EXPECT_EQ(sent.params, c.params);
    }
}

// The session calls use the record given by the caller and make no health check, so only the three
// route requests appear.
TEST_F(EditorClient, SessionOperationsSendTheirBodiesOnTheCallersRecord)
{
    const EditorDiscoveryRecord record = editor.record();
    editor.answer("POST", "/api/v1/mcp-sessions/register", {200, R"({"latestSeq":"0","ok":true,"sessionId":"s1"})"});
    editor.answer("POST", "/api/v1/mcp-sessions/subscriptions", {200, R"({"ok":true})"});
    editor.answer("POST", "/api/v1/mcp-sessions/delete", {200, R"({"ok":true})"});

    EXPECT_TRUE(registerEditorSession(record).ok);
    EXPECT_TRUE(pushSubscriptions(record, "s1", {"zentrel-mcp://status", "zentrel-mcp://current-preset"}).ok);
    // With an empty session id no request is sent: three requests are logged for four calls.
    deleteEditorSession(record, "");
    deleteEditorSession(record, "s1");

    // No health checks: the caller found the editor.
    const std::vector<LoggedRequest> sent = editor.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].path, "/api/v1/mcp-sessions/register");
    EXPECT_EQ(sent[0].body, "{}");
    // The subscribed URIs go out sorted, "current-preset" before "status", though they were given
    // the other way round.
    EXPECT_EQ(sent[1].body, R"({"sessionId":"s1","subscribedUris":["zentrel-mcp://current-preset","zentrel-mcp://status"]})");
    EXPECT_EQ(sent[2].path, "/api/v1/mcp-sessions/delete");
    EXPECT_EQ(sent[2].body, R"({"sessionId":"s1"})");
    for (const LoggedRequest &request : sent)
        EXPECT_EQ(request.auth, FakeEditor::kToken);

    // A failed session call is always the error object, even when the editor answered one.
    editor.answer("POST", "/api/v1/mcp-sessions/register", {404, R"({"error":"Not found.","ok":false})"});
    // Unlike a refused POST route, whose editor object is handed on, a session call's refusal
    // keeps only the editor's error text and wraps it in the client's error object.
    const EditorCallResult refused = registerEditorSession(record);
    EXPECT_TRUE(refused.handled);
    EXPECT_EQ(refused.error, "Not found.");
    EXPECT_EQ(refused.json, errorObject("Not found."));
}

// A held answer is never written until `releaseHeld`, so the patch POST ends with code 4.
// Releasing only after the call returned shows that the client gave up by itself.
TEST_F(EditorClient, AShortReadEndsASlowPostButConnectingMayTakeLonger)
{
    FakeAnswer held{200, R"({"ok":true})"};
    held.held = true;
    editor.answer("POST", "/api/v1/apply-preset-patch", held);
    const EditorCallResult patch = postApplyPresetPatch(Json::object());
    editor.releaseHeld();
    EXPECT_TRUE(patch.handled);
    EXPECT_FALSE(patch.ok);
    EXPECT_EQ(patch.error, "HTTP request failed (4).");
    EXPECT_EQ(patch.json, errorObject("HTTP request failed (4)."));

    // A connect downloads the hub's preset before it answers: three short read time-outs later
    // it is still awaited.
    FakeAnswer slow{200, R"({"ok":true,"state":"applied"})"};
    // The 900 ms delay is longer than the patch POST was allowed to wait, yet the connect call
    // still gets its answer.
    slow.delay = std::chrono::milliseconds(900);
    editor.answer("POST", "/api/v1/connect", slow);
    const EditorCallResult connect = postConnect(Json{{"serial", "S1"}});
    EXPECT_TRUE(connect.ok) << connect.error;
    EXPECT_EQ(connect.json, Json::parse(R"({"ok":true,"state":"applied"})"));
}

// A stale discovery record whose port another program took: its answers hold a call no longer
// than the call's time-out, however slowly they come, and no more than 16 MiB of them is kept.
TEST(StaleEditor, AnAnswerTrickledByteByByteEndsAtTheDeadline)
{
    using zttest::StaleListener;
    // No fixture: each case advertises a fresh listener standing in for whatever took the port.
    ScopedStateDir stateDir;
    // Each byte comes well within either time-out; the whole answer would take four seconds.
    ScopedTimeouts timeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(600));
    // The object for an editor whose health check fails; the first case expects it.
    const Json notReachable = editorUnavailableObject(kEditorNotReachableMessage);
    struct Case
    {
        const char *name;
        bool healthy;
        std::function<EditorCallResult()> call;
        std::string error;
    };
    // In "the health route" the health answer itself trickles, so the check fails and no route is
    // asked. The other cases pass the health check and then trickle the route's answer, each
    // ending with code 4.
    const Case cases[] = {
        {"the health route", false, fetchProbeSlots, kEditorNotReachableError},
        {"a short read", true, fetchProbeSlots, "HTTP request failed (4)."},
        {"a long read", true, fetchCurrentPreset, "HTTP request failed (4)."},
        {"a POST", true, [] { return postApplyPresetPatch(Json{{"patch", Json::array()}}); }, "HTTP request failed (4)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener per case, on a new port with its own record.
        StaleListener listener(StaleListener::Answer::Trickle, c.healthy);
        stateDir.advertise(listener.record());
        const EditorCallResult result = c.call();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        // When the route was reached, the result names the listener's record. Otherwise it is the
        // plain "not reachable" object, which names no editor.
        EXPECT_EQ(result.json, c.healthy ? editorErrorObject(listener.record(), c.error) : notReachable);
        // The client gave the answer up before it was complete.
        EXPECT_TRUE(listener.waitForAbandoned(1));
    }
}

// Both floods end the read with code 7. The 60-second time-outs make sure it is the byte bounds
// that stop the read, not the clock.
TEST(StaleEditor, AFloodedAnswerIsNotReadWhole)
{
    using zttest::StaleListener;
    ScopedStateDir stateDir;
    // Time-outs that a flood never reaches: the bounds decide.
    ScopedTimeouts timeouts(std::chrono::seconds(60), std::chrono::seconds(60));
    struct Case
    {
        const char *name;
        StaleListener::Answer answer;
        // The bound each flood must hit: the whole answer's limit, or the limit for the reply
        // head.
        std::size_t bound;
    };
    const Case cases[] = {
        {"an answer beyond 16 MiB", StaleListener::Answer::Flood, kMaxEditorAnswerBytes},
        {"a head of endless header lines", StaleListener::Answer::HeaderFlood, kMaxReplyHeadBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StaleListener listener(c.answer);
        stateDir.advertise(listener.record());
        const EditorCallResult preset = fetchCurrentPreset();
        EXPECT_FALSE(preset.ok);
        EXPECT_EQ(preset.error, "HTTP request failed (7).");
        EXPECT_EQ(preset.json, editorErrorObject(listener.record(), preset.error));
        EXPECT_TRUE(listener.waitForAbandoned(1));
        // The client took no more than the bound; the rest of what the listener wrote is what the
        // two sockets' buffers held, far from the 256 MiB offered.
        EXPECT_LE(listener.bytesWritten(), c.bound + StaleListener::kernelBufferBytes());
        // An absolute ceiling besides the bound, well under the 256 MiB the listener offers.
        EXPECT_LT(listener.bytesWritten(), std::size_t(48) * 1024 * 1024);
    }
}

// The answer size limit is inclusive. Example: the body is `start` plus `bound - start.size() - 1`
// spaces plus "}", exactly 16777216 bytes, and it is read. One more space makes 16777217 bytes,
// which fails with code 7.
TEST_F(EditorClient, AnAnswerOfExactly16MiBIsRead)
{
    // Long time-outs so that writing and reading 16 MiB is not cut off by the clock.
    ScopedTimeouts generous(std::chrono::seconds(60), std::chrono::seconds(60));
    const std::string start = R"({"ok":true,"preset":{},"revision":1)";
    const std::size_t bound = std::size_t(16) * 1024 * 1024;
    editor.answer("GET", "/api/v1/current-preset", {200, start + std::string(bound - start.size() - 1, ' ') + "}"});
    const EditorCallResult read = fetchCurrentPreset();
    EXPECT_TRUE(read.ok) << read.error;
    editor.answer("GET", "/api/v1/current-preset", {200, start + std::string(bound - start.size(), ' ') + "}"});
    const EditorCallResult tooLarge = fetchCurrentPreset();
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.error, "HTTP request failed (7).");
}

TEST(EditorValues, InstanceKeyAndNumbers)
{
    EditorDiscoveryRecord record;
    // A default record gives an empty key.
    EXPECT_EQ(editorInstanceKey(record), "");
    record.ownerId = "o";
    record.authToken = "t";
    record.baseUrl = "http://127.0.0.1:5";
    record.updatedAtMs = -3;
    record.pid = 77;
    // The key joins owner, base URL, `updatedAtMs` and pid with "|" in that order. The token does
    // not appear, and a negative time is written with its sign.
    EXPECT_EQ(editorInstanceKey(record), "o|http://127.0.0.1:5|-3|77");
    // A pipe address is written as compact JSON: an array of two-number arrays.
    EXPECT_EQ(pipeAddressText({{0, 1}}), "[[0,1]]");

    struct Case
    {
        const char *json;
        bool ok;
        std::uint64_t value;
    };
    // Strings are accepted only when they are plain digits within 0 to 18446744073709551615; a
    // sign, a space, a decimal point or an empty string fails. Numbers are accepted when whole and
    // in range, so 7.0 and 1e19 pass while 7.5, -7 and 1e20 fail. Null, booleans and arrays fail.
    const Case cases[] = {
        {R"("0")", true, 0},
        {R"("18446744073709551615")", true, 18446744073709551615ull},
        {R"("18446744073709551616")", false, 0},
        {R"("")", false, 0},
        {R"("-1")", false, 0},
        {R"(" 1")", false, 0},
        {R"("1.0")", false, 0},
        {"7", true, 7},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"-7", false, 0},
        {"7.0", true, 7},
        {"7.5", false, 0},
        {"1e19", true, 10000000000000000000ull},
        {"1e20", false, 0},
        {"null", false, 0},
        {"true", false, 0},
        {"[1]", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // 99 marks the value as unset before the call. Every failing case expects 0 afterwards, so
        // a refused value still writes 0.
        std::uint64_t value = 99;
        EXPECT_EQ(jsonInt64(Json::parse(c.json), value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

} // namespace editorclient_test
