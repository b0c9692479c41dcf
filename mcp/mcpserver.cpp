#include "mcp/mcpserver.h"

#include "mcp/callrunner.h"
#include "mcp/dispatch.h"
#include "mcp/editorclient.h"
#include "mcp/jsonrpc.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace mcp_stdio_http {

namespace {

// True once /proc/self/status names a tracer.
bool debuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atol(line.c_str() + 10) != 0;
    }
    return false;
}

// The line as a JSON object, or the -32700 answer and false.
bool readMessage(const std::string &line, Json &message)
{
    if (parseJsonObjectText(line, message))
        return true;
    sendInvalidPayload();
    return false;
}

// A call on a full preset reads an answer of about a hundred kilobytes and writes one of about
// twice that (the data and its text block), on a worker thread. Above the allocator's default
// threshold each of those strings is a mapping of fresh pages made and dropped per call, and the
// worker's heap is handed back and faulted in again: a third more time for such a call. Buffers up
// to a few megabytes stay in the heap, and up to 8 MiB of free heap is kept for the next call.
void keepAnswersInTheHeap()
{
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

} // namespace

void waitForDebuggerIfRequested()
{
    if (qEnvironmentVariable("ZENTREL_MCP_WAIT_FOR_DEBUGGER").isEmpty())
        return;
    while (!debuggerAttached())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::raise(SIGTRAP);
}

void serveMessages(McpServerState &state)
{
    CallRunner calls;
    state.calls = &calls;
    std::string line;
    while (stdinGood()) {
        if (!readStdinLine(line))
            break;
        Json message;
        if (readMessage(line, message))
            dispatchMessage(message, state);
    }
    // The calls still running end (a prompt's wait with the input), each writing its answer.
    calls.endOfInput();
    calls.finish();
    state.calls = nullptr;
}

void expectClientResponse(const Json &id, McpServerState &state)
{
    if (state.calls)
        state.calls->expectAnswer(id);
}

bool awaitClientResponse(const Json &id, McpServerState &state, Json &result, Json &error)
{
    if (state.calls)
        return state.calls->awaitAnswer(id, result, error);
    result = Json::object();
    error = Json::object();
    std::string line;
    for (;;) {
        if (!stdinGood() || !readStdinLine(line))
            return false;
        Json message;
        if (!readMessage(line, message))
            continue;
        const std::string method = stringMember(message, "method");
        if (method.empty()) {
            // An answer; one to another request, or with the id in another type, is dropped.
            if (memberOrNull(message, "id") != id)
                continue;
            return readClientAnswer(message, result, error);
        }
        if (!hasMember(message, "id"))
            continue; // a notification
        // A request of the client while it owes us an answer: served at once, nested here.
        dispatchMessage(message, state);
    }
}

void shutdownServer(McpServerState &state)
{
    std::string sessionId;
    std::string editorKey;
    std::unique_ptr<std::thread> poller;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.stopRequested = true;
        sessionId = state.sessionId;
        editorKey = state.editorKey;
        state.sessionId.clear();
        state.syncedUris.clear();
        state.latestSeq = 0;
        poller = std::move(state.pollerThread);
    }
    state.wakeup.notify_all();

    if (!sessionId.empty()) {
        // Only the editor instance that holds the session is asked; a restarted or replaced one
        // never knew it.
        EditorDiscoveryRecord record;
        if (readAdvertisedEditor(record) && isEditorHealthy(record) && editorInstanceKey(record) == editorKey)
            deleteEditorSession(record, sessionId);
    }
    if (poller && poller->joinable())
        poller->join();
}

int mcpMain(int argc, char **argv)
{
    // The application object only names the program's per-user locations; no event loop runs.
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnek"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentrel MCP Proxy"));

    // Standard input and output carry bytes: there is no line-end translation to switch off on
    // this platform. A client that closes our output must not end the process by a signal: the
    // writes fail unnoticed and the exit status stays 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    // Standard input is tied to standard output: every read would flush it from the reading
    // thread, outside the output mutex, while a call writes its answer. Each line is flushed as it
    // is written anyway.
    std::cin.tie(nullptr);
    keepAnswersInTheHeap();

    waitForDebuggerIfRequested();

    {
        McpServerState state;
        serveMessages(state);
        shutdownServer(state);
    }
    return 0;
}

} // namespace mcp_stdio_http
