#pragma once

// The HTTP side of zentrel-mcp's client of the editor's loopback interface: one GET or POST to the
// editor named by a discovery record, with the token header, the time-outs and the checks of the
// answer that turn every transport, status and body failure into one of a few fixed texts.
//
// Every call is an exchange of its own (exchangeWithLoopback), so calls from several threads share
// nothing; each has an overall deadline and bounds on the answer it reads (below). A record whose
// base URL is not exactly "http://127.0.0.1:<port>" is never connected to: the token goes only to
// this machine. No exception leaves these functions.

#include "localapi/shared/discoveryfile.h"
#include "mcp/jsonvalues.h"
#include "seerix/stdio-bridge/loopbackexchange.h"

#include <chrono>
#include <string>

namespace mcp_stdio_http {

// The time-outs of every editor call, from this one place. Tests shorten them before any call;
// they are not changed while calls run. A read time-out is the deadline of the whole exchange,
// from its start to the last byte of the answer, however slowly the bytes come.
struct EditorTimeouts
{
    std::chrono::milliseconds connection{2000};
    // POSTs, the probe routes and the session routes.
    std::chrono::milliseconds shortRead{5000};
    // Document reads, device scans, the health route, the change poll and connecting a hub.
    std::chrono::milliseconds longRead{60000};
};
const EditorTimeouts &editorTimeouts();
void setEditorTimeouts(const EditorTimeouts &timeouts);

// The largest answer body of the editor that a call keeps (a document of the largest preset is a
// small part of it); a larger one, or a head over kMaxReplyHeadBytes, ends the call as a transport
// failure, "HTTP request failed (7).", as an exchange past its deadline ends as cpp-httplib's read
// time-out, "HTTP request failed (4).".
inline constexpr std::size_t kMaxEditorAnswerBytes = kMaxReplyBodyBytes;

// What came back from one request: a transport failure with cpp-httplib's numeric error, or a
// status and a body.
using EditorHttpAnswer = LoopbackAnswer;

// The header that carries the editor's per-start token.
inline constexpr const char *kAuthHeader = "X-Zentrel-Auth";

// GET of `path` (with its query); the token header only when withAuth. True for status 200 with a
// JSON object body (which may be empty), which is then `json`.
bool editorGet(const EditorDiscoveryRecord &record, const std::string &path, bool withAuth, Json &json,
               std::string &error, std::chrono::milliseconds readTimeout);
// POST of `body` as compact JSON with the token header. True for status 200 with a non-empty JSON
// object; for other statuses `json` keeps the editor's answer when it is an object.
bool editorPost(const EditorDiscoveryRecord &record, const std::string &path, const Json &body, Json &json,
                std::string &error, std::chrono::milliseconds readTimeout);

// The checks of a GET's and of a POST's answer, as above.
bool checkEditorResponse(const EditorHttpAnswer &answer, Json &json, std::string &error);
bool checkEditorPostResponse(const EditorHttpAnswer &answer, Json &json, std::string &error);
// The error text of an answer other than 200: the body's "error" when the body is a JSON object
// whose "error" is a non-empty string, else `fallback`.
std::string editorHttpErrorText(const std::string &body, const std::string &fallback);
// The bytes as a JSON object; else false with "Invalid JSON payload." and an empty object.
bool parseJsonObjectBytes(const std::string &bytes, Json &json, std::string &error);

// The texts of these checks; %1 in the last three is filled with a number.
inline constexpr const char *kEditorInvalidJsonText = "Editor returned invalid JSON.";
std::string transportFailureText(int httpLibError); // "HTTP request failed (%1)."
std::string httpStatusText(int status);             // "Editor returned HTTP %1."

} // namespace mcp_stdio_http
