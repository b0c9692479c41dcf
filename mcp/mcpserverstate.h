#pragma once

// The state of one zentrel-mcp process: created by mcpMain before the read loop, destroyed after
// shutdown, passed by reference to every handler.
//
// protocolVersion belongs to the main thread (the reader of standard input). formElicitation,
// workOffline and nextRequestId are written by "initialize" on the main thread and read and written
// by the calls that run beside it (callrunner.h), so they are atomic. The fields from subscribedUris
// to pollerThread are
// shared with the resource-change poller thread and are read and written only under `mutex`;
// `wakeup` is notified (all) whenever subscribedUris or stopRequested change. The mutex is never
// held while calling the editor or writing to standard output.

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace mcp_stdio_http {

class CallRunner;

struct McpServerState
{
    // The version agreed by the last successful "initialize"; empty before.
    std::string protocolVersion;
    // The client declared form elicitation at "initialize".
    std::atomic<bool> formElicitation{false};
    // The user chose to work offline for this session during a device choice.
    std::atomic<bool> workOffline{false};
    // The id of the next server-to-client request; "initialize" starts it again at 1.
    std::atomic<qint32> nextRequestId{1};
    // While the read loop runs: the calls that run beside it and wait for the client's answers.
    // Null otherwise (handlers then run on the calling thread). Set and cleared by serveMessages.
    CallRunner *calls = nullptr;

    // Resource URIs the client has subscribed to.
    std::set<std::string> subscribedUris;
    // Per subscribable URI (a fixed few), the place in the client's order (runEditorCall) of the
    // request that last changed its subscription: a subscription that ends after a later request
    // for the same URI has no say.
    std::map<std::string, std::uint64_t> subscriptionOrder;
    // The place of the last request started by runEditorCall (on the reading thread).
    std::uint64_t lastRequestOrder = 0;
    // The last known content fingerprint per subscribed URI.
    std::map<std::string, std::string> fingerprints;
    // The instance key of the editor that owns the current change-feed session.
    std::string editorKey;
    // The change-feed session registered with that editor; empty when there is none.
    std::string sessionId;
    // The subscription set the editor last accepted for sessionId.
    std::set<std::string> syncedUris;
    // The change-feed position already consumed.
    std::uint64_t latestSeq = 0;
    bool pollerRunning = false;
    // Shutdown has begun; the poller ends at its next check.
    bool stopRequested = false;
    std::unique_ptr<std::thread> pollerThread;

    std::mutex mutex;
    std::condition_variable wakeup;
};

} // namespace mcp_stdio_http
