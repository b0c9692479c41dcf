// The connect tools, the device check before an edit and the prompts to the user, in process: a
// scripted client session (it declares form elicitation at "initialize" or not, answers
// "elicitation/create" from its script, or its input ends) against the fake editor with scripted
// status, device list, assessment and connect answers. What each tool answers, which requests
// reach the editor with which bodies, and which prompts the client sees with their exact texts.

#include "fakeeditor.h"
#include "mcp/connecttools.h"
#include "mcp/deviceprompts.h"
#include "mcp/mcpserver.h"
#include "mcp/toolcalls.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace connecttools_test {

using namespace mcp_stdio_http;
using mcp_test::FakeAnswer;
using mcp_test::FakeEditor;
using mcp_test::LoggedRequest;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedTimeouts;

// A device with only a name, a serial and a firmware version; its title kHubTitle therefore has no
// hardware or mode item.
const Json kHub = Json::parse(R"({"name":"Hub","serial":"S1","firmwareVersion":"2.1"})");
// A device with every item the title shows; its "connected" member does not appear in kDeskTitle,
// so the title ignores it.
const Json kDesk = Json::parse(
    R"({"connected":false,"firmwareVersion":"1.16.8","hardwareVersion":"1.00","mode":"firmware","name":"Desk","serial":"S2"})");
// The exact titles the tests expect in prompt choices and messages: name first, then serial, HW,
// FW and mode in brackets, skipping items the device lacks.
const char kHubTitle[] = "Hub (S1, FW 2.1)";
const char kDeskTitle[] = "Desk (S2, HW 1.00, FW 1.16.8, firmware)";

// Compared word for word with availableDevicesHint(); the assessment guidance without a target is
// this hint plus a sentence about zentrel_connect.
const char kAvailableDevicesHint[] = "Read zentrel-mcp://available-devices to trigger a fresh device scan and get the "
                                     "latest list of detected Zentrels.";
// The guidance expected whenever the editor is connected, both from the assessment and from a
// connect that finds a device already connected.
const char kConnectedGuidance[] =
    "Use the currently connected device for preset edits. Read zentrel-mcp://status for the latest connection status, "
    "and read zentrel-mcp://document-snapshot-with-port-options for the latest connected device-backed document "
    "state. Only when looking for another device: Read zentrel-mcp://available-devices to trigger a fresh device scan "
    "and get the latest list of detected Zentrels.";

// The lines a client writes.
Json initialize(int id, bool formElicitation)
{
    // Form elicitation is declared only when asked for; a client without it gets errors or
    // warnings instead of prompts in the tests below.
    const Json capabilities = formElicitation ? Json{{"elicitation", {{"form", Json::object()}}}} : Json::object();
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "initialize"},
                {"params", {{"protocolVersion", "2025-11-25"}, {"capabilities", capabilities}}}};
}
// The default empty object stands for a call with no arguments, which the connect tool treats as
// "offer the detected devices" or "already connected".
Json call(int id, const std::string &tool, const Json &arguments = Json::object())
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
}
// The client's answer to a request of the server; the id must match the prompt's id, which starts
// at 1 in each session.
Json reply(int id, const Json &result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}
// The selection is any Json, so cases can send a number or text with blanks and check how the
// server reads it.
Json accept(const Json &selection)
{
    return Json{{"action", "accept"}, {"content", {{"selection", selection}}}};
}

// The editor's own members of its status answer.
Json editorStatus(bool connected, const Json &currentDevice = nullptr)
{
    // syncStatus and its name follow the connected flag (3/"in_sync" or 0/"not_connected");
    // unsavedChanges is fixed, and the assessment test expects it copied unchanged into two places
    // of its answer.
    return Json{{"connected", connected},
                {"connectInProgress", false},
                {"currentDevice", currentDevice},
                {"syncStatus", connected ? 3 : 0},
                {"syncStatusName", connected ? "in_sync" : "not_connected"},
                {"unsavedChanges",
                 {{"deviceModified", false},
                  {"requiresConfirmation", true},
                  {"saveToFileRequired", true},
                  {"storeToDeviceRequired", false},
                  {"windowModified", true}}}};
}
// connected is derived from whether a current device is given, and deviceCount from the size of
// the devices array, so the two always agree with the list.
Json deviceList(const Json &devices, const Json &currentDevice = nullptr)
{
    return Json{{"ok", true},
                {"connected", !currentDevice.is_null()},
                {"currentDevice", currentDevice},
                {"deviceCount", devices.size()},
                {"devices", devices}};
}
// requiresConfirmation is true only for the state "confirmation_required"; for "applied" or "busy"
// it is false. The device defaults to kHub.
Json connectAnswer(const std::string &state, const Json &device = kHub)
{
    return Json{{"ok", true}, {"state", state}, {"device", device}, {"requiresConfirmation", state == "confirmation_required"}};
}
// Every scripted success is HTTP 200 with the dumped body; failures are written as {status, text}
// pairs directly.
FakeAnswer ok(const Json &body)
{
    return {200, body.dump()};
}

// Each test gets its own state directory, timeouts, fake editor and server state; SetUp writes the
// fake editor's record into the state directory so the server finds that editor, and TearDown
// shuts the server state down.
class ConnectTools : public ::testing::Test
{
protected:
    void SetUp() override { stateDir.advertise(editor.record()); }
    void TearDown() override { shutdownServer(state); }

    // The session: the client's lines, each when a client that asks one thing at a time would
    // send it, then the end of its input. Everything the server wrote.
    std::vector<Json> run(const std::vector<Json> &lines)
    {
        // The scripted client is set up before the serve loop runs; serveMessages returns once the
        // client's input ends, and messages() then holds every line the server wrote in that
        // session.
        mcp_test::ScriptedClient client(lines, state);
        serveMessages(state);
        return client.messages();
    }

    // Scripts both answers an editor check needs; a later answer for the same method and path
    // replaces the earlier one, which is how tests switch the editor's behaviour between runs.
    void script(bool connected, const Json &devices)
    {
        editor.answer("GET", "/api/v1/status", ok(editorStatus(connected, connected ? kHub : Json(nullptr))));
        editor.answer("GET", "/api/v1/available-devices", ok(deviceList(devices, connected ? kHub : Json(nullptr))));
    }
    // The log spans every run of the test, so counts grow across sessions; the tests take a
    // "before" count to look only at one session's requests.
    std::vector<LoggedRequest> sent(const char *method, const char *path) const { return editor.requests(method, path); }
    // Each logged body is parsed back to Json so tests compare bodies as values, not as text whose
    // key order could differ.
    std::vector<Json> bodies(const char *method, const char *path) const
    {
        std::vector<Json> result;
        for (const LoggedRequest &request : sent(method, path))
            result.push_back(Json::parse(request.body));
        return result;
    }

    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    FakeEditor editor;
    // One server state is shared by every run in a test, so what a session leaves behind, such as
    // the work-offline mark, can be checked afterwards.
    McpServerState state;
};

// The result of the answer with this id.
Json resultOf(const std::vector<Json> &messages, int id)
{
    // The server's answer to "initialize" and its own prompt can share an id (both 1), so only
    // lines without a "method" count as answers.
    for (const Json &message : messages) {
        if (message.value("id", Json()) == Json(id) && !message.contains("method"))
            return message.value("result", Json());
    }
    // A non-fatal failure; the null result then makes the caller's comparison fail as well instead
    // of crashing.
    ADD_FAILURE() << "no answer with id " << id;
    return Json();
}
// Prompts are the server's own requests with method "elicitation/create"; a line without a method
// reads as "" and is skipped.
std::vector<Json> prompts(const std::vector<Json> &messages)
{
    std::vector<Json> found;
    for (const Json &message : messages) {
        if (message.value("method", "") == "elicitation/create")
            found.push_back(message);
    }
    return found;
}
// The choices of a prompt as (const, title) pairs.
std::vector<std::pair<std::string, std::string>> choices(const Json &prompt)
{
    std::vector<std::pair<std::string, std::string>> found;
    // Walks the oneOf list of the selection schema in order, so comparisons check the order of the
    // choices too, not only the set.
    for (const Json &choice : prompt["params"]["requestedSchema"]["properties"]["selection"]["oneOf"])
        found.emplace_back(choice["const"], choice["title"]);
    return found;
}

// Title and label are equal in every case; the choice value is "serial:" plus the trimmed serial,
// or "name:" plus the trimmed name when the serial is blank, and "name:" alone when both are
// missing.
TEST(DeviceTexts, TitlesLabelsAndChoiceValues)
{
    struct Case
    {
        const char *name;
        Json device;
        const char *title;
        const char *label;
        const char *value;
    };
    // Blank-only items drop out, as the hardware version " " does in the third case; non-text
    // members and a null device read as empty and fall back to the name "Zentrel".
    const Case cases[] = {
        {"name, serial and firmware", kHub, kHubTitle, kHubTitle, "serial:S1"},
        {"every item", kDesk, kDeskTitle, kDeskTitle, "serial:S2"},
        {"blanks are trimmed", Json::parse(R"({"name":" Hub ","serial":"  S1\t","hardwareVersion":" ","mode":" firmware "})"),
         "Hub (S1, firmware)", "Hub (S1, firmware)", "serial:S1"},
        {"no serial: the name", Json::parse(R"({"name":" Stage ","serial":"  "})"), "Stage", "Stage", "name:Stage"},
        {"neither serial nor name", Json::parse(R"({"firmwareVersion":"2.1"})"), "Zentrel (FW 2.1)", "Zentrel (FW 2.1)", "name:"},
        {"members that are no text read as empty", Json::parse(R"({"name":7,"serial":null})"), "Zentrel", "Zentrel", "name:"},
        {"an empty object", Json::object(), "Zentrel", "Zentrel", "name:"},
        {"no object", Json(nullptr), "Zentrel", "Zentrel", "name:"},
        {"markers in a name are not replaced", Json::parse(R"({"name":"%2 %1","serial":"S3"})"), "%2 %1 (S3)", "%2 %1 (S3)",
         "serial:S3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "%2 %1" in a name comes back unchanged, so titles are not built by substituting markers
        // into a template.
        EXPECT_EQ(deviceTitle(c.device), c.title);
        EXPECT_EQ(deviceLabel(c.device), c.label);
        EXPECT_EQ(deviceChoiceValue(c.device), c.value);
    }
    EXPECT_EQ(availableDevicesHint(), kAvailableDevicesHint);
    EXPECT_EQ(connectedGuidance(), kConnectedGuidance);
}

// The body leaves out an empty serial or name and any false flag; for example ("", "", true, true)
// yields only the two flags.
TEST(ConnectHelpers, RequestBodiesCanceledResultsAndConnectedStates)
{
    struct Case
    {
        const char *serial;
        const char *name;
        bool confirmDisconnect;
        bool confirmReplace;
        const char *body;
    };
    const Case cases[] = {
        {"S1", "Hub", true, false, R"({"confirmDisconnect":true,"serial":"S1"})"},
        {"", "Hub", false, true, R"({"confirmReplace":true,"name":"Hub"})"},
        {"S1", "", false, false, R"({"serial":"S1"})"},
        {"", "", true, true, R"({"confirmDisconnect":true,"confirmReplace":true})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectRequestBody(c.serial, c.name, c.confirmDisconnect, c.confirmReplace).dump(), c.body);

    // A canceled result is not an error: ok false, canceled true; an empty details object is left
    // out entirely.
    EXPECT_EQ(canceledResult("t", "s", "m", Json::object()).dump(),
              R"({"canceled":true,"message":"m","ok":false,"state":"s","tool":"t"})");
    // Non-empty details go under "details" as given.
    EXPECT_EQ(canceledResult("t", "s", "m", Json{{"connect", 1}})["details"], Json({{"connect", 1}}));
    // Only these three exact states count as connected; the check is case-sensitive, so "Applied"
    // fails, and "confirmation_required" is not yet a connection.
    for (const char *state : {"applied", "equivalent_applied", "already_connected"})
        EXPECT_TRUE(isConnectedOutcome(state)) << state;
    for (const char *state : {"", "ready", "confirmation_required", "connect_error", "Applied"})
        EXPECT_FALSE(isConnectedOutcome(state)) << state;
}

// Type errors are reported per argument before anything else happens, which the final check of an
// empty request log confirms.
TEST_F(ConnectTools, ArgumentsOfTheWrongTypeAreRefusedBeforeTheEditorIsAsked)
{
    struct Case
    {
        const char *tool;
        Json arguments;
        const char *error;
        const char *errorCode;
    };
    // A null is a wrong type too; when serial and name are both wrong, the serial is the one
    // reported.
    const Case cases[] = {
        {"zentrel_connect_assessment", {{"serial", 12}}, "serial must be a string when provided.", "invalid_serial"},
        {"zentrel_connect_assessment", {{"name", nullptr}, {"serial", 5}}, "serial must be a string when provided.",
         "invalid_serial"},
        {"zentrel_connect_assessment", {{"name", nullptr}}, "name must be a string when provided.", "invalid_name"},
        {"zentrel_connect_assessment", {{"confirmDisconnect", "yes"}}, "confirmDisconnect must be a boolean when provided.",
         "invalid_confirm_disconnect"},
        {"zentrel_connect_assessment", {{"confirmReplace", 1}}, "confirmReplace must be a boolean when provided.",
         "invalid_confirm_replace"},
        {"zentrel_connect", {{"serial", "S1"}, {"confirmDisconnect", nullptr}}, "confirmDisconnect must be a boolean when provided.",
         "invalid_confirm_disconnect"},
        {"zentrel_connect", {{"confirmReplace", "false"}}, "confirmReplace must be a boolean when provided.",
         "invalid_confirm_replace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool + std::string(" ") + c.arguments.dump());
        const Json result = resultOf(run({call(1, c.tool, c.arguments)}), 1);
        EXPECT_EQ(result, toolResult(toolErrorObject(c.tool, c.error, c.errorCode, Json::object()), true));
    }
    // No request at all reached the fake editor, not even a status or health check.
    EXPECT_TRUE(editor.requests().empty());
}

// A serial of blanks and an empty name count as no target, so no assessment is posted and the
// device list is fetched instead.
TEST_F(ConnectTools, TheAssessmentWithoutATargetRefreshesTheDeviceList)
{
    script(false, Json::array({kHub}));
    const Json result = resultOf(run({call(1, "zentrel_connect_assessment", {{"serial", "   "}, {"name", ""}})}), 1);
    EXPECT_EQ(result["isError"], false);
    // The status's unsavedChanges is expected both at the top level and inside editorConnection.
    const Json unsaved = editorStatus(false)["unsavedChanges"];
    const Json expected = {
        {"ok", true},
        {"editorAvailable", true},
        {"assessmentRequested", false},
        {"connected", false},
        {"connectInProgress", false},
        {"currentDevice", nullptr},
        {"unsavedChanges", unsaved},
        {"availableDevicesRefreshResourceUri", "zentrel-mcp://available-devices"},
        {"editorConnection",
         {{"connected", false},
          {"connectInProgress", false},
          {"currentDevice", nullptr},
          {"unsavedChanges", unsaved},
          {"statusResourceUri", "zentrel-mcp://status"},
          {"connectTool", "zentrel_connect"}}},
        {"message", "Zentrel Editor is not currently connected to a device."},
        {"guidance", std::string(kAvailableDevicesHint) + " Then call zentrel_connect with the target serial or name to connect."},
        {"availableDevicesRefreshed", true},
        {"availableDevices", deviceList(Json::array({kHub}))},
    };
    // The whole structured answer is compared, so any extra or missing member fails the test.
    EXPECT_EQ(result["structuredContent"], expected);
    EXPECT_EQ(sent("GET", "/api/v1/available-devices").size(), 1u);
    EXPECT_TRUE(sent("POST", "/api/v1/connect-assessment").empty());

    // A list the editor cannot give leaves the refresh out; the answer is still no error.
    editor.answer("GET", "/api/v1/available-devices", {500, R"({"ok":false,"error":"Scan failed."})"});
    // A call with no arguments at all behaves like the blank target above.
    const Json without = resultOf(run({call(2, "zentrel_connect_assessment")}), 2);
    EXPECT_EQ(without["isError"], false);
    EXPECT_FALSE(without["structuredContent"].contains("availableDevicesRefreshed"));
    EXPECT_EQ(without["structuredContent"]["message"], "Zentrel Editor is not currently connected to a device.");
}

// With a target, the editor's assessment is copied whole under "assessment" and its device, state
// and requiresConfirmation are lifted to the top level.
TEST_F(ConnectTools, TheAssessmentOfATargetMergesTheEditorsAnswer)
{
    // Connected to kHub, assessing kDesk; the device list is scripted but should not be fetched.
    script(true, Json::array({kHub, kDesk}));
    const Json assessment = {{"ok", true},        {"state", "disconnect_required"}, {"device", kDesk},
                             {"applied", false},  {"equivalent", false},            {"requiresConfirmation", false},
                             {"connected", true}, {"connectInProgress", false},     {"currentDevice", kHub},
                             {"unsavedChanges", Json::object()}};
    editor.answer("POST", "/api/v1/connect-assessment", ok(assessment));
    // The serial keeps its blanks in the posted body, unlike zentrel_connect, which trims it.
    const Json arguments = {{"serial", " S2 "}, {"confirmReplace", false}};
    const Json result = resultOf(run({call(1, "zentrel_connect_assessment", arguments)}), 1);
    EXPECT_EQ(result["isError"], false);
    const Json &answer = result["structuredContent"];
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["assessmentRequested"], true);
    EXPECT_EQ(answer["assessment"], assessment);
    EXPECT_EQ(answer["device"], kDesk);
    EXPECT_EQ(answer["state"], "disconnect_required");
    EXPECT_EQ(answer["requiresConfirmation"], false);
    EXPECT_FALSE(answer.contains("error"));
    EXPECT_EQ(answer["currentDevice"], kHub);
    // The message names the current device and the assessed target by their titles and quotes the
    // returned state.
    EXPECT_EQ(answer["message"], std::string("Zentrel Editor is currently connected to ") + kHubTitle +
                                     ". Assessment for " + kDeskTitle + " returned state 'disconnect_required'.");
    EXPECT_EQ(answer["guidance"], kConnectedGuidance);
    // The arguments are the body, unchanged; the list is not refreshed without subscribers.
    EXPECT_EQ(bodies("POST", "/api/v1/connect-assessment"), std::vector<Json>{arguments});
    EXPECT_TRUE(sent("GET", "/api/v1/available-devices").empty());

    // A refusal: its error, and the message says so.
    editor.answer("POST", "/api/v1/connect-assessment", {404, R"({"error":"No Zentrel matches serial S9.","ok":false})"});
    const Json refused = resultOf(run({call(2, "zentrel_connect_assessment", {{"serial", "S9"}})}), 2);
    EXPECT_EQ(refused["isError"], true);
    EXPECT_EQ(refused["structuredContent"]["ok"], false);
    EXPECT_EQ(refused["structuredContent"]["error"], "No Zentrel matches serial S9.");
    // A refused assessment has no requiresConfirmation member.
    EXPECT_FALSE(refused["structuredContent"].contains("requiresConfirmation"));
    EXPECT_EQ(refused["structuredContent"]["message"], std::string("Zentrel Editor is currently connected to ") +
                                                           kHubTitle + ". Assessment failed: No Zentrel matches serial S9.");

    // Without an editor: the editor client's error object.
    editor.answer("GET", "/healthz", {503, R"({"ok":false})"});
    const Json absent = resultOf(run({call(3, "zentrel_connect_assessment", {{"serial", "S1"}})}), 3);
    EXPECT_EQ(absent["isError"], true);
    EXPECT_EQ(absent["structuredContent"]["editorAvailable"], false);
}

// Connected and no target: nothing is posted, the answer is "already_connected" with a warning,
// and no prompt is sent even though the client supports forms.
TEST_F(ConnectTools, ConnectWithoutArgumentsWhileConnectedDoesNothing)
{
    script(true, Json::array({kHub, kDesk}));
    const Json result = resultOf(run({initialize(1, true), call(2, "zentrel_connect")}), 2);
    const Json expected = {
        {"ok", true},
        {"tool", "zentrel_connect"},
        {"state", "already_connected"},
        {"connected", true},
        {"currentDevice", kHub},
        {"message", std::string("Zentrel Editor is already connected to ") + kHubTitle + ". No connect action was performed."},
        {"warnings", {"Zentrel Editor is already connected. No connect action was performed."}},
        {"guidance", kConnectedGuidance},
        {"availableDevicesResourceUri", "zentrel-mcp://available-devices"},
        {"statusResourceUri", "zentrel-mcp://status"},
        {"documentSnapshotWithPortOptionsResourceUri", "zentrel-mcp://document-snapshot-with-port-options"},
    };
    // The expected answer is a plain success, compared as the whole tool result.
    EXPECT_EQ(result, toolResult(expected, false));
    EXPECT_TRUE(sent("POST", "/api/v1/connect").empty());
}

// A named connect with no flags sends confirmDisconnect true and no confirmReplace, so a
// replacement still needs the user.
TEST_F(ConnectTools, ANamedConnectSendsTheFlagsItWasGivenOrAllowsADisconnect)
{
    script(false, Json::array({kHub}));
    // Every connect answers "confirmation_required", so each case shows whether the server asks,
    // fails or passes the answer through.
    editor.answer("POST", "/api/v1/connect", ok(connectAnswer("confirmation_required")));
    struct Case
    {
        const char *name;
        Json arguments;
        Json body;
        bool isError;
    };
    // In the second case the serial 7 is not refused by zentrel_connect; the name is sent instead.
    const Case cases[] = {
        // No flags: a disconnect is allowed, the replacement is not, and without form elicitation
        // the user cannot be asked.
        {"a serial and no flags", {{"serial", " S1 "}}, {{"serial", "S1"}, {"confirmDisconnect", true}}, true},
        {"a name and no flags", {{"name", "Hub"}, {"serial", 7}}, {{"name", "Hub"}, {"confirmDisconnect", true}}, true},
        // An explicit flag: the editor's answer as it is, and never a prompt.
        {"confirmReplace false", {{"serial", "S1"}, {"confirmReplace", false}}, {{"serial", "S1"}}, false},
        {"confirmReplace true", {{"serial", "S1"}, {"confirmReplace", true}}, {{"serial", "S1"}, {"confirmReplace", true}}, false},
        {"both flags", {{"serial", "S1"}, {"name", "Hub"}, {"confirmDisconnect", true}, {"confirmReplace", false}},
         {{"serial", "S1"}, {"confirmDisconnect", true}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bodies accumulate over runs, so only the single new body after this count is checked.
        const std::size_t before = sent("POST", "/api/v1/connect").size();
        // The explicit cases from a client that could be asked: they still ask nothing.
        const std::vector<Json> messages = run({initialize(1, !c.isError), call(2, "zentrel_connect", c.arguments)});
        EXPECT_TRUE(prompts(messages).empty());
        const std::vector<Json> sentBodies = bodies("POST", "/api/v1/connect");
        // Exactly one connect per case: no flag set leads to a second post, because no prompt is
        // answered.
        ASSERT_EQ(sentBodies.size(), before + 1);
        EXPECT_EQ(sentBodies.back(), c.body);
        const Json result = resultOf(messages, 2);
        EXPECT_EQ(result["isError"], c.isError);
        if (c.isError) {
            // Without form elicitation the replacement cannot be confirmed, so it ends in this
            // error code.
            EXPECT_EQ(result["structuredContent"]["errorCode"], "connect_confirmation_required");
        } else {
            // With an explicit flag the editor's answer is passed through unchanged, even though
            // it asks for confirmation.
            EXPECT_EQ(result["structuredContent"], connectAnswer("confirmation_required"));
        }
    }
    // A named connect never fetches the device list.
    EXPECT_TRUE(sent("GET", "/api/v1/available-devices").empty());
}

// Only the exact choice "continue" leads to the second connect with confirmReplace; every other
// answer keeps the document and posts once.
TEST_F(ConnectTools, AReplacementIsConfirmedOnlyByTheUsersContinue)
{
    script(false, Json::array({kHub}));
    const Json first = connectAnswer("confirmation_required");
    const Json applied = connectAnswer("applied");

    // A client that cannot be asked.
    editor.answerInTurn("POST", "/api/v1/connect", {ok(first), ok(applied)});
    // No form elicitation: the first answer is returned inside the error's details under
    // "connect".
    const Json unasked = resultOf(run({initialize(1, false), call(2, "zentrel_connect", {{"serial", "S1"}})}), 2);
    EXPECT_EQ(unasked, toolResult(toolErrorObject("zentrel_connect",
                                                  "This client cannot complete the destructive connect confirmation "
                                                  "prompt required to replace the current offline document.",
                                                  "connect_confirmation_required", Json{{"connect", first}}),
                                  true));
    EXPECT_EQ(sent("POST", "/api/v1/connect").size(), 1u);

    // A cancel is reported as a success-shaped result (isError false) carrying the first connect
    // answer.
    const Json canceled = toolResult(canceledResult("zentrel_connect", "connect_cancelled",
                                                    "Connect was canceled before replacing the current offline document.",
                                                    Json{{"connect", first}}),
                                     false);
    // The default error for a prompt that gets no usable reply, with empty details.
    const Json failedDefault =
        toolResult(toolErrorObject("zentrel_connect", "The client did not complete the destructive connect confirmation prompt.",
                                   "elicitation_request_failed", Json::object()),
                   true);
    struct Case
    {
        const char *name;
        std::vector<Json> answers; // the client's lines after the call
        Json result;
        std::size_t posts;
    };
    // "Continue" (the title), "continue " (trailing blank), "cancel", a decline and a reply
    // without an action all cancel; a client error with a message uses that message and the error
    // object as details, and one without a message falls back to the default text.
    const Case cases[] = {
        {"continue", {reply(1, accept("continue"))}, toolResult(applied, false), 2},
        {"the title Continue", {reply(1, accept("Continue"))}, canceled, 1},
        {"continue with a blank", {reply(1, accept("continue "))}, canceled, 1},
        {"cancel", {reply(1, accept("cancel"))}, canceled, 1},
        {"declined", {reply(1, Json{{"action", "decline"}})}, canceled, 1},
        {"no action", {reply(1, Json{{"content", {{"selection", "continue"}}}})}, canceled, 1},
        {"an error of the client",
         {Json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -32603}, {"message", "User closed the form."}}}}},
         toolResult(toolErrorObject("zentrel_connect", "User closed the form.", "elicitation_request_failed",
                                    Json{{"code", -32603}, {"message", "User closed the form."}}),
                    true),
         1},
        {"an error without a message", {Json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", 1}}}}},
         toolResult(toolErrorObject("zentrel_connect", "The client did not complete the destructive connect confirmation prompt.",
                                    "elicitation_request_failed", Json{{"code", 1}}),
                    true),
         1},
        {"the end of input", {}, failedDefault, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded for each case, since the previous run consumed the scripted answers.
        editor.answerInTurn("POST", "/api/v1/connect", {ok(first), ok(applied)});
        const std::size_t before = sent("POST", "/api/v1/connect").size();
        std::vector<Json> lines = {initialize(1, true), call(2, "zentrel_connect", {{"serial", "S1"}})};
        lines.insert(lines.end(), c.answers.begin(), c.answers.end());
        const std::vector<Json> messages = run(lines);
        EXPECT_EQ(resultOf(messages, 2), c.result);
        const std::vector<Json> sentBodies = bodies("POST", "/api/v1/connect");
        ASSERT_EQ(sentBodies.size(), before + c.posts);
        // The first post is always the disconnect-allowed body; the second, when the user
        // continues, adds confirmReplace true.
        EXPECT_EQ(sentBodies[before], Json({{"serial", "S1"}, {"confirmDisconnect", true}}));
        if (c.posts == 2) {
            EXPECT_EQ(sentBodies[before + 1], Json({{"serial", "S1"}, {"confirmDisconnect", true}, {"confirmReplace", true}}));
        }
        // The prompt, word for word.
        const std::vector<Json> asked = prompts(messages);
        ASSERT_EQ(asked.size(), 1u);
        // The prompt is the server's first request in the session, so its id is 1, which the
        // scripted replies use.
        EXPECT_EQ(asked[0]["id"], 1);
        // Compared as dumped text, so every character and the order of every key must match.
        EXPECT_EQ(asked[0]["params"].dump(),
                  R"({"message":"Connecting to Hub (S1, FW 2.1) would replace the current offline document. Continue to  the downloaded preset, or cancel so the current document stays untouched and can be saved manually first.",)"
                  R"("mode":"form","requestedSchema":{"additionalProperties":false,"properties":{"selection":{"description":"Choose Continue to replace the offline document with the device preset, or Cancel to keep the current document untouched.",)"
                  R"("oneOf":[{"const":"continue","title":"Continue"},{"const":"cancel","title":"Cancel"}],"title":"Connect action","type":"string"}},"required":["selection"],"type":"object"}})");
    }

    // A second connect that still does not connect names its state.
    editor.answerInTurn("POST", "/api/v1/connect", {ok(first), ok(connectAnswer("busy"))});
    const Json busy = resultOf(run({initialize(1, true), call(2, "zentrel_connect", {{"serial", "S1"}}), reply(1, accept("continue"))}), 2);
    EXPECT_EQ(busy, toolResult(toolErrorObject("zentrel_connect",
                                               "Connect did not complete successfully after destructive confirmation.",
                                               "busy", Json{{"connect", connectAnswer("busy")}}),
                               true));
}

// A failing or shapeless first connect is never followed by a prompt or a second post.
TEST_F(ConnectTools, AFirstConnectThatFailsOrEndsElsewhereIsReportedAsItIs)
{
    script(false, Json::array({kHub}));
    const Json failed = {{"ok", false}, {"state", "connect_error"}, {"error", "The hub did not answer."}};
    editor.answer("POST", "/api/v1/connect", {502, failed.dump()});
    // A 502 with a body: the editor's body becomes the tool result as is, marked as an error.
    EXPECT_EQ(resultOf(run({call(1, "zentrel_connect", {{"serial", "S1"}})}), 1), toolResult(failed, true));

    // An ok answer with no state is no connected outcome, so it becomes "connect_failed" with the
    // answer in details.
    const Json odd = {{"ok", true}, {"device", kHub}};
    editor.answer("POST", "/api/v1/connect", ok(odd));
    EXPECT_EQ(resultOf(run({call(2, "zentrel_connect", {{"serial", "S1"}})}), 2),
              toolResult(toolErrorObject("zentrel_connect", "Connect did not complete successfully.", "connect_failed",
                                         Json{{"connect", odd}}),
                         true));
    EXPECT_EQ(sent("POST", "/api/v1/connect").size(), 2u);
}

// No target and not connected: an empty list fails at once, no form support fails with the list in
// details, and otherwise the user picks from a prompt.
TEST_F(ConnectTools, ConnectWithoutArgumentsOffersTheDetectedDevices)
{
    script(false, Json::array());
    // The client supports forms, but with no devices there is nothing to offer and no prompt.
    const Json none = resultOf(run({initialize(1, true), call(2, "zentrel_connect")}), 2);
    EXPECT_EQ(none, toolResult(toolErrorObject("zentrel_connect", "No detected Zentrel devices are available to connect.",
                                               "no_devices_available", Json{{"availableDevices", Json::array()}}),
                               true));

    script(false, Json::array({kHub, kDesk}));
    const Json unasked = resultOf(run({initialize(1, false), call(2, "zentrel_connect")}), 2);
    EXPECT_EQ(unasked, toolResult(toolErrorObject("zentrel_connect",
                                                  "This client does not support form elicitation for device selection. "
                                                  "Pass serial or name to zentrel_connect.",
                                                  "device_selection_required",
                                                  Json{{"availableDevices", Json::array({kHub, kDesk})}}),
                                  true));
    // Neither failure posts a connect.
    EXPECT_TRUE(sent("POST", "/api/v1/connect").empty());

    // The device pick of kDesk leads to a connect that answers "applied" directly.
    editor.answer("POST", "/api/v1/connect", ok(connectAnswer("applied", kDesk)));
    const Json cancelled = toolResult(
        canceledResult("zentrel_connect", "connect_cancelled", "Connect was canceled before selecting a device.", Json::object()),
        false);
    const Json invalid = toolResult(toolErrorObject("zentrel_connect", "The client returned an invalid device-selection response.",
                                                    "invalid_elicitation_response", Json::object()),
                                    true);
    struct Case
    {
        const char *name;
        Json answer;
        Json result;
        std::vector<Json> posted;
    };
    // The value is trimmed before matching, but a title, a serial not in the list, "work_offline",
    // a number or an unknown action is invalid; both the cancel choice and the cancel action
    // cancel without posting.
    const Case cases[] = {
        {"a device with blanks around its value", accept(" serial:S2 "), toolResult(connectAnswer("applied", kDesk), false),
         {Json::parse(R"({"serial":"S2","confirmDisconnect":true})")}},
        {"the cancel choice", accept("cancel"), cancelled, {}},
        {"the cancel action", Json{{"action", "cancel"}}, cancelled, {}},
        {"a value of no device", accept("serial:S9"), invalid, {}},
        {"the title of a device", accept(kHubTitle), invalid, {}},
        {"work offline is no choice here", accept("work_offline"), invalid, {}},
        {"a selection that is no text", accept(2), invalid, {}},
        {"an unknown action", Json{{"action", "later"}}, invalid, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sent("POST", "/api/v1/connect").size();
        const std::vector<Json> messages = run({initialize(1, true), call(2, "zentrel_connect"), reply(1, c.answer)});
        EXPECT_EQ(resultOf(messages, 2), c.result);
        std::vector<Json> posted = bodies("POST", "/api/v1/connect");
        // Drops the bodies of earlier cases so only this session's posts are compared.
        posted.erase(posted.begin(), posted.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(posted, c.posted);
        const std::vector<Json> asked = prompts(messages);
        ASSERT_EQ(asked.size(), 1u);
        const Json &params = asked[0]["params"];
        EXPECT_EQ(params["message"], "Choose a detected Zentrel to connect, or cancel without changing the current editor state.");
        const Json &selection = params["requestedSchema"]["properties"]["selection"];
        EXPECT_EQ(selection["title"], "Device selection");
        EXPECT_EQ(selection["description"],
                  "Choose a detected Zentrel to connect now, or cancel without changing the current editor state.");
        // The choices are the detected devices in list order, then Cancel last; this prompt has no
        // Work offline choice.
        EXPECT_EQ(choices(asked[0]), (std::vector<std::pair<std::string, std::string>>{
                                         {"serial:S1", kHubTitle}, {"serial:S2", kDeskTitle}, {"cancel", "Cancel"}}));
    }

    // The device prompt and then the replacement prompt: consecutive ids, requests of the client
    // served in between.
    editor.answerInTurn("POST", "/api/v1/connect", {ok(connectAnswer("confirmation_required")), ok(connectAnswer("applied"))});
    // The ping (id 3) is answered with an empty result while the server waits for the device pick;
    // the replacement prompt then gets id 2.
    const std::vector<Json> messages =
        run({initialize(1, true), call(2, "zentrel_connect"), Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}},
             reply(1, accept("serial:S1")), reply(2, accept("continue"))});
    const std::vector<Json> asked = prompts(messages);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["id"], 1);
    EXPECT_EQ(asked[1]["id"], 2);
    EXPECT_EQ(resultOf(messages, 3), Json::object());
    EXPECT_EQ(resultOf(messages, 2), toolResult(connectAnswer("applied"), false));
}

// Every preset patch succeeds with revision 4 and one editor warning, so the tests see only what
// the device check adds or stops.
class EditCheck : public ConnectTools
{
protected:
    void SetUp() override
    {
        ConnectTools::SetUp();
        editor.answer("POST", "/api/v1/apply-preset-patch",
                      ok(Json{{"ok", true}, {"revision", 4}, {"wouldChange", true}, {"warnings", {"Editor note."}}}));
    }
    // A patch of nothing at revision 3; only the check around it matters.
    static Json patch(int id)
    {
        return call(id, "zentrel_preset_patch", {{"expectedRevision", 3}, {"patch", Json::array()}});
    }
    // Counts every patch posted in the test, across sessions.
    std::size_t patches() const { return sent("POST", "/api/v1/apply-preset-patch").size(); }
};

// When the user cannot be asked, the patch is still posted and the reason is appended after the
// editor's own warning; connected, no warning is added.
TEST_F(EditCheck, AnEditThatCannotAskProceedsWithAWarning)
{
    struct Case
    {
        const char *name;
        bool connected;
        Json devices; // null: the list fails
        bool formElicitation;
        const char *warning; // "" for none
    };
    const Case cases[] = {
        {"connected", true, Json::array({kHub}), true, ""},
        {"device discovery fails", false, nullptr, true,
         "Zentrel Editor is disconnected and device discovery is unavailable. Continuing offline."},
        {"no devices", false, Json::array(), true, "Zentrel Editor is disconnected and no devices are available. Continuing offline."},
        {"no form elicitation", false, Json::array({kHub}), false,
         "Zentrel Editor is disconnected and this client does not support form elicitation. Continuing offline."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null device list is scripted as an empty one and then replaced by a body whose devices
        // are text, which counts as discovery failing rather than as no devices.
        script(c.connected, c.devices.is_null() ? Json::array() : c.devices);
        if (c.devices.is_null())
            editor.answer("GET", "/api/v1/available-devices", {200, R"({"ok":true,"devices":"none"})"});
        const std::size_t before = patches();
        const std::vector<Json> messages = run({initialize(1, c.formElicitation), patch(2)});
        EXPECT_TRUE(prompts(messages).empty());
        EXPECT_EQ(patches(), before + 1);
        Json expected = {{"ok", true}, {"revision", 4}, {"wouldChange", true}, {"warnings", {"Editor note."}}};
        // The expected result gets the case's warning after "Editor note."; the connected case
        // passes "" and expects only the editor's warning.
        appendWarning(expected, c.warning);
        EXPECT_EQ(resultOf(messages, 2), toolResult(expected, false));
    }
    // A connected editor is not asked for its devices.
    EXPECT_EQ(sent("GET", "/api/v1/available-devices").size(), 3u);

    // An editor that cannot give its status: the patch goes, and reports what it meets.
    editor.answer("GET", "/api/v1/status", {500, R"({"ok":false,"error":"Busy."})"});
    const std::vector<Json> messages = run({initialize(1, true), patch(2)});
    EXPECT_EQ(resultOf(messages, 2)["structuredContent"]["warnings"], Json::array({"Editor note."}));
}

// "work_offline" in the first session lets that session's later patch pass without a prompt and
// with its own warning; a new "initialize" prompts again.
TEST_F(EditCheck, WorkingOfflineIsAskedOncePerSession)
{
    script(false, Json::array({kHub, kDesk}));
    // Patch 3 follows the offline choice without a reply; the second initialize restarts the
    // session, whose prompt is again id 1 and is answered with a padded value.
    const std::vector<Json> messages =
        run({initialize(1, true), patch(2), reply(1, accept("work_offline")), patch(3),
             // A new session asks again.
             initialize(4, true), patch(5), reply(1, accept(" work_offline "))});

    const std::vector<Json> asked = prompts(messages);
    ASSERT_EQ(asked.size(), 2u);
    // The prompt lists every detected device and then Work offline, compared character for
    // character.
    EXPECT_EQ(asked[0]["params"].dump(),
              R"json({"message":"Zentrel Editor is disconnected. Choose a detected Zentrel to connect before continuing with this change, or select Work offline to keep editing the offline document.",)json"
              R"json("mode":"form","requestedSchema":{"additionalProperties":false,"properties":{"selection":{"description":"Choose a detected Zentrel to connect before continuing, or work offline for this MCP session.",)json"
              R"json("oneOf":[{"const":"serial:S1","title":"Hub (S1, FW 2.1)"},{"const":"serial:S2","title":"Desk (S2, HW 1.00, FW 1.16.8, firmware)"},{"const":"work_offline","title":"Work offline"}],)json"
              R"json("title":"Device selection","type":"string"}},"required":["selection"],"type":"object"}})json");
    // "initialize" starts the ids again.
    EXPECT_EQ(asked[1]["id"], 1);

    const auto warningsOf = [&](int id) { return resultOf(messages, id)["structuredContent"]["warnings"]; };
    // The first patch after the choice and a later one in the same session carry different
    // warnings, so the two cases can be told apart.
    EXPECT_EQ(warningsOf(2), Json::array({"Editor note.", "Zentrel Editor is disconnected. Continuing offline for this MCP session."}));
    EXPECT_EQ(warningsOf(3), Json::array({"Editor note.", "Zentrel Editor is disconnected. Continuing offline because this MCP "
                                                          "session is marked stay-offline."}));
    EXPECT_EQ(warningsOf(5), Json::array({"Editor note.", "Zentrel Editor is disconnected. Continuing offline for this MCP session."}));
    // All three patches were posted and no connect, because working offline never connects.
    EXPECT_EQ(patches(), 3u);
    EXPECT_TRUE(sent("POST", "/api/v1/connect").empty());
    // The mark stays set on the shared state after the sessions end.
    EXPECT_TRUE(state.workOffline);
}

// A chosen device is connected before the patch; any failure, cancel or invalid answer returns
// without posting the patch.
TEST_F(EditCheck, ADeviceChoiceConnectsFirstAndAnythingElseStopsTheEdit)
{
    script(false, Json::array({kHub, kDesk}));
    const Json failed = {{"ok", false}, {"state", "connect_error"}, {"error", "The hub did not answer."}};
    // The connect that asks to replace the document for kDesk, used in two cases.
    const Json first = connectAnswer("confirmation_required", kDesk);
    // The edit's errors carry the preset patch tool's name, not zentrel_connect's.
    const auto editError = [](const char *error, const char *code, const Json &details = Json::object()) {
        return toolResult(toolErrorObject("zentrel_preset_patch", error, code, details), true);
    };
    struct Case
    {
        const char *name;
        std::vector<FakeAnswer> connects;
        std::vector<Json> answers;
        Json result; // null: the patch's own answer without a warning
        std::vector<Json> posted;
    };
    // Connect bodies sent from the edit check carry only the serial, with no confirmDisconnect; a
    // continued replacement adds confirmReplace true. A declined replacement is a cancel, not an
    // error, and a client error with an empty message falls back to the default text.
    const Case cases[] = {
        {"a device that connects", {ok(connectAnswer("equivalent_applied", kDesk))}, {reply(1, accept("serial:S2"))}, nullptr,
         {Json::parse(R"({"serial":"S2"})")}},
        {"a device whose preset replaces the document",
         {ok(first), ok(connectAnswer("applied", kDesk))},
         {reply(1, accept("serial:S2")), reply(2, accept("continue"))},
         nullptr,
         {Json::parse(R"({"serial":"S2"})"), Json::parse(R"({"serial":"S2","confirmReplace":true})")}},
        {"the replacement declined",
         {ok(first)},
         {reply(1, accept("serial:S2")), reply(2, Json{{"action", "decline"}})},
         toolResult(canceledResult("zentrel_preset_patch", "connect_cancelled",
                                   "Connect was canceled before replacing the current offline document.", Json{{"connect", first}}),
                    false),
         {Json::parse(R"({"serial":"S2"})")}},
        {"a connect that fails", {{502, failed.dump()}}, {reply(1, accept("serial:S1"))}, toolResult(failed, true),
         {Json::parse(R"({"serial":"S1"})")}},
        {"declined", {}, {reply(1, Json{{"action", "decline"}})},
         editError("Device selection was canceled.", "device_selection_cancelled"), {}},
        {"cancelled", {}, {reply(1, Json{{"action", "cancel"}})},
         editError("Device selection was canceled.", "device_selection_cancelled"), {}},
        {"a selection of no device", {}, {reply(1, accept("serial:S3"))},
         editError("The client returned an invalid device-selection response.", "invalid_elicitation_response"), {}},
        {"the client's error", {}, {Json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -1}, {"message", ""}}}}},
         editError("The client did not complete the device-selection elicitation.", "elicitation_request_failed",
                   Json{{"code", -1}, {"message", ""}}),
         {}},
        {"the end of input", {}, {},
         editError("The client did not complete the device-selection elicitation.", "elicitation_request_failed"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without connects post none, so whatever answer was left scripted is never used.
        if (!c.connects.empty())
            editor.answerInTurn("POST", "/api/v1/connect", c.connects);
        const std::size_t patchesBefore = patches();
        const std::size_t connectsBefore = sent("POST", "/api/v1/connect").size();
        std::vector<Json> lines = {initialize(1, true), patch(2)};
        lines.insert(lines.end(), c.answers.begin(), c.answers.end());
        const std::vector<Json> messages = run(lines);
        // A null expected result means the patch itself ran: its answer has only the editor's
        // warning and one more patch was posted.
        if (c.result.is_null()) {
            EXPECT_EQ(resultOf(messages, 2)["structuredContent"]["warnings"], Json::array({"Editor note."}));
            EXPECT_EQ(patches(), patchesBefore + 1);
        } else {
            EXPECT_EQ(resultOf(messages, 2), c.result);
            // Every other case stops before the patch.
            EXPECT_EQ(patches(), patchesBefore);
        }
        std::vector<Json> posted = bodies("POST", "/api/v1/connect");
        posted.erase(posted.begin(), posted.begin() + std::ptrdiff_t(connectsBefore));
        EXPECT_EQ(posted, c.posted);
        // Neither a device choice nor a refusal marks the session as working offline.
        EXPECT_FALSE(state.workOffline);
    }
}

} // namespace connecttools_test
