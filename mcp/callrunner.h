#pragma once

// The requests that call the editor run beside the reading of standard input. While the read
// loop runs (serveMessages), resource reads, subscriptions and tool calls go to worker threads, so
// that a slow editor, or whatever listens on a stale record's port until the call's deadline,
// never holds up "ping" or any other request, and the client's answers to the server's own
// requests (the prompts of a tool) reach the call that waits for them while the loop reads on.
//
// At most kMaxCallsInFlight calls run at once; a request beyond them is refused at once with
// -32603 "Too many requests in progress.". Each call writes its own answer as one line, so answers
// come in the order in which the calls end.
//
// An answer of the client (an "id" without a "method") goes to the call that awaits that id. The
// call registers its wait before its request goes out, so an answer that comes at once is not
// lost. While any call waits, an answer to no waiting request is dropped, as the one waiting call
// of a client that asks one thing at a time always did; with no call waiting it is refused like
// any message without a method.
//
// Without a read loop (handlers called directly, as tests and fuzz targets do) a call runs on the
// calling thread and a wait reads input itself (awaitClientResponse).
//
// Threads: the reading thread starts calls, delivers answers and ends the input; the calls run on
// up to kMaxCallsInFlight workers, started as needed and joined by finish().

#include "mcp/jsonvalues.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mcp_stdio_http {

struct McpServerState;

inline constexpr int kMaxCallsInFlight = 8;

class CallRunner
{
public:
    CallRunner() = default;
    ~CallRunner() { finish(); }
    CallRunner(const CallRunner &) = delete;
    CallRunner &operator=(const CallRunner &) = delete;

    // Runs `call` on a worker; false when kMaxCallsInFlight calls run (nothing is started).
    bool start(std::function<void()> call);
    // Calls started and not yet ended.
    int running() const;

    // Before a request of the server goes out: its answer will be awaited.
    void expectAnswer(const Json &id);
    // A call's wait for the answer with this id (compared as JSON values). True with its "result"
    // object; false with its "error" object, for an answer with neither, and at the end of input.
    bool awaitAnswer(const Json &id, Json &result, Json &error);
    // An answer read by the loop: true when it was taken (handed to its call, or dropped while a
    // call waits), false when no call waits.
    bool deliverAnswer(const Json &message);
    // The input has ended: every wait ends, now or when it begins, with false.
    void endOfInput();

    // Waits until every call has ended, then joins the workers.
    void finish();

private:
    struct Wait
    {
        Json id;
        bool done = false;
        bool answered = false;
        Json result = Json::object();
        Json error = Json::object();
    };

    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_workers;
    int m_running = 0;
    int m_idle = 0;
    bool m_finishing = false;
    bool m_inputEnded = false;
    std::list<std::shared_ptr<Wait>> m_waits;
};

// A client's answer to one of the server's requests: true with its "result" object; false with
// its "error" object, or with neither (both left empty objects).
bool readClientAnswer(const Json &message, Json &result, Json &error);

// Runs the part of a request that calls the editor, which writes the request's answer: on a
// worker while the read loop runs (or refuses the request when too many run), else at once.
void runEditorCall(McpServerState &state, const Json &id, std::function<void()> call);

// Within a call that runEditorCall started, its request's place in the client's order (1, 2, ...
// as they were read); 0 elsewhere. Calls end in any order; this says which request came last.
std::uint64_t currentRequestOrder();

} // namespace mcp_stdio_http
