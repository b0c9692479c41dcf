#include "mcp/editorhttp.h"

#include <httplib.h>

namespace mcp_stdio_http {

namespace {

EditorTimeouts g_timeouts;

const char kUserAgent[] = "zentrel-mcp/0.1.0";

// One request on a client of its own; the connection closes with it. The whole exchange, from
// the connection to the last byte of the answer, ends within `deadline`, and an answer's head over
// kMaxReplyHeadBytes or body over kMaxEditorAnswerBytes ends it too: whatever listens on an
// advertised port (a stale record's port taken by another program) can hold a call no longer and
// make it keep no more.
EditorHttpAnswer exchange(const EditorDiscoveryRecord &record, std::chrono::milliseconds deadline,
                          httplib::Request request)
{
    const int port = loopbackPort(record.baseUrl);
    if (port == 0) {
        // Callers only hand on records that passed this check; a record from anywhere else does
        // not get the token either.
        EditorHttpAnswer answer;
        answer.transportError = int(httplib::Error::Connection);
        return answer;
    }
    LoopbackTimeouts timeouts;
    timeouts.connection = g_timeouts.connection;
    timeouts.write = deadline;
    timeouts.deadline = deadline;
    return exchangeWithLoopback(port, std::move(request), timeouts);
}

httplib::Headers requestHeaders(const EditorDiscoveryRecord &record, bool withAuth)
{
    httplib::Headers headers{{"User-Agent", kUserAgent}};
    if (withAuth)
        headers.emplace(kAuthHeader, record.authToken.toStdString());
    return headers;
}

} // namespace

const EditorTimeouts &editorTimeouts()
{
    return g_timeouts;
}

void setEditorTimeouts(const EditorTimeouts &timeouts)
{
    g_timeouts = timeouts;
}

std::string transportFailureText(int httpLibError)
{
    return "HTTP request failed (" + std::to_string(httpLibError) + ").";
}

std::string httpStatusText(int status)
{
    return "Editor returned HTTP " + std::to_string(status) + ".";
}

bool parseJsonObjectBytes(const std::string &bytes, Json &json, std::string &error)
{
    if (parseJsonObjectText(bytes, json))
        return true;
    error = kInvalidJsonPayloadText;
    return false;
}

std::string editorHttpErrorText(const std::string &body, const std::string &fallback)
{
    Json object;
    if (parseJsonObjectText(body, object)) {
        const std::string text = stringMember(object, "error");
        if (!text.empty())
            return text;
    }
    return fallback;
}

bool checkEditorResponse(const EditorHttpAnswer &answer, Json &json, std::string &error)
{
    json = Json::object();
    error.clear();
    if (!answer.transportOk) {
        error = transportFailureText(answer.transportError);
        return false;
    }
    if (answer.status != 200) {
        error = editorHttpErrorText(answer.body, httpStatusText(answer.status));
        return false;
    }
    if (!parseJsonObjectText(answer.body, json)) {
        error = kEditorInvalidJsonText;
        return false;
    }
    return true;
}

bool checkEditorPostResponse(const EditorHttpAnswer &answer, Json &json, std::string &error)
{
    json = Json::object();
    error.clear();
    if (!answer.transportOk) {
        error = transportFailureText(answer.transportError);
        return false;
    }
    if (!answer.body.empty() && !parseJsonObjectBytes(answer.body, json, error))
        return false;
    if (answer.status == 200) {
        if (json.empty()) {
            error = kEditorInvalidJsonText;
            return false;
        }
        return true;
    }
    error = stringMember(json, "error");
    if (error.empty())
        error = httpStatusText(answer.status);
    return false;
}

bool editorGet(const EditorDiscoveryRecord &record, const std::string &path, bool withAuth, Json &json,
               std::string &error, std::chrono::milliseconds readTimeout)
{
    httplib::Request request;
    request.method = "GET";
    request.path = path;
    request.headers = requestHeaders(record, withAuth);
    return checkEditorResponse(exchange(record, readTimeout, std::move(request)), json, error);
}

bool editorPost(const EditorDiscoveryRecord &record, const std::string &path, const Json &body, Json &json,
                std::string &error, std::chrono::milliseconds readTimeout)
{
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = requestHeaders(record, true);
    request.headers.emplace("Content-Type", "application/json");
    request.body = compactJson(body);
    return checkEditorPostResponse(exchange(record, readTimeout, std::move(request)), json, error);
}

} // namespace mcp_stdio_http
