/*
 * Each outgoing message starts from envelope(), gets its id, result, error or method members, and
 * goes through writeJsonLine, which serializes outside the lock and then writes and flushes under
 * g_outputMutex. Both streams are replaceable globals; a null pointer falls back to std::cin or
 * std::cout each time it is used. readStdinLine keeps reading until it finds a non-empty line.
 */
#include "mcp/jsonrpc.h"

#include <iostream>
#include <mutex>

namespace mcp_stdio_http {

namespace {

std::istream *g_input = nullptr;
std::ostream *g_output = nullptr;
// Guards the two stream pointers in setJsonRpcStreams and every write; input() reads g_input
// without taking it.
std::mutex g_outputMutex;

std::istream &input()
{
    return g_input ? *g_input : std::cin;
}

Json envelope()
{
    return Json{{"jsonrpc", "2.0"}};
}

} // namespace

void setJsonRpcStreams(std::istream *inputStream, std::ostream *outputStream)
{
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    g_input = inputStream;
    g_output = outputStream;
}

bool stdinGood()
{
    return input().good();
}

bool readStdinLine(std::string &line)
{
    line.clear();
    std::istream &in = input();
    for (;;) {
        // A last line without a line feed still reads (end of input is set, not failure).
        if (!std::getline(in, line))
            return false;
        // Only one carriage return is removed, so a CRLF line reads like an LF line, and a line
        // holding only "\r" becomes empty and is skipped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            return true;
    }
}

void writeJsonLine(const Json &object)
{
    // Serializing before locking keeps the mutex held only for the write and flush.
    std::string text = compactJson(object);
    text.push_back('\n');
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    // The fallback is chosen under the lock, so setJsonRpcStreams cannot swap the pointer in the
    // middle of a write.
    std::ostream &out = g_output ? *g_output : std::cout;
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
}

Json jsonRpcErrorObject(int code, const std::string &message, const std::optional<Json> &data)
{
    Json error = {{"code", code}, {"message", message}};
    // An engaged optional that holds null still adds "data": null.
    if (data)
        error["data"] = *data;
    return error;
}

void sendResult(const Json &id, const Json &result)
{
    Json message = envelope();
    message["id"] = id;
    message["result"] = result;
    writeJsonLine(message);
}

void sendError(const Json &id, int code, const std::string &message, const Json &data)
{
    Json answer = envelope();
    answer["id"] = id;
    // A Json always converts to an engaged optional, so every error sent here carries "data",
    // which is null when nullptr is passed.
    answer["error"] = jsonRpcErrorObject(code, message, data);
    writeJsonLine(answer);
}

void sendRequest(qint32 id, const std::string &method, const Json &params)
{
    Json message = envelope();
    message["id"] = id;
    message["method"] = method;
    message["params"] = params;
    writeJsonLine(message);
}

void sendNotification(const std::string &method, const Json &params)
{
    Json message = envelope();
    message["method"] = method;
    message["params"] = params;
    writeJsonLine(message);
}

void sendResourceUpdated(const std::string &uri)
{
    sendNotification("notifications/resources/updated", Json{{"uri", uri}});
}

void sendInvalidPayload()
{
    sendError(nullptr, -32700, kInvalidJsonPayloadText, nullptr);
}

} // namespace mcp_stdio_http
