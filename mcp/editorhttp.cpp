#include "mcp/editorhttp.h"

#include <httplib.h>

namespace mcp_stdio_http {

namespace {

EditorTimeouts g_timeouts;

const char kUserAgent[] = "zentrel-mcp/0.1.0";

// One request on a client of its own; the connection closes with it.
template <typename Send>
EditorHttpAnswer exchange(const EditorDiscoveryRecord &record, std::chrono::milliseconds readTimeout, Send send)
{
    EditorHttpAnswer answer;
    if (!isLoopbackBaseUrl(record.baseUrl)) {
        // Callers only hand on records that passed this check; a record from anywhere else does
        // not get the token either.
        answer.transportError = int(httplib::Error::Connection);
        return answer;
    }
    httplib::Client client(record.baseUrl.toStdString());
    client.set_connection_timeout(g_timeouts.connection);
    client.set_read_timeout(readTimeout);
    const httplib::Result result = send(client);
    if (!result) {
        answer.transportError = int(result.error());
        return answer;
    }
    answer.transportOk = true;
    answer.status = result->status;
    answer.body = result->body;
    return answer;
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
    const EditorHttpAnswer answer = exchange(record, readTimeout, [&](httplib::Client &client) {
        return client.Get(path, requestHeaders(record, withAuth));
    });
    return checkEditorResponse(answer, json, error);
}

bool editorPost(const EditorDiscoveryRecord &record, const std::string &path, const Json &body, Json &json,
                std::string &error, std::chrono::milliseconds readTimeout)
{
    const std::string text = compactJson(body);
    const EditorHttpAnswer answer = exchange(record, readTimeout, [&](httplib::Client &client) {
        return client.Post(path, requestHeaders(record, true), text, "application/json");
    });
    return checkEditorPostResponse(answer, json, error);
}

} // namespace mcp_stdio_http
