/*
 * Runs editor calls on a small pool of worker threads and pairs the server's own requests with the
 * client's answers. One mutex guards the queue, the counters, the worker list and the waits. One
 * condition variable wakes every waiter on any change: a queued call, an ended call, a delivered
 * answer, the end of input or shutdown. start queues and may add a worker, and work pulls calls. A
 * wait is registered by expectAnswer or awaitAnswer and completed by deliverAnswer or released by
 * endOfInput. finish needs the running count to reach zero before it joins.
 */
#include "mcp/callrunner.h"

#include "mcp/jsonrpc.h"
#include "mcp/mcpserverstate.h"

#include <cstdint>

namespace mcp_stdio_http {

bool CallRunner::start(std::function<void()> call)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // m_running counts queued calls as well as running ones, so the limit covers calls still
        // waiting for a worker; a refused call is never queued.
        if (m_running >= kMaxCallsInFlight)
            return false;
        ++m_running;
        m_queue.push_back(std::move(call));
        // Idle workers take queued calls one each (a worker counts as idle until it wakes); a call
        // beyond them gets a worker of its own. A worker just ending a call takes the next one.
        if (m_queue.size() > size_t(m_idle) && int(m_workers.size()) < kMaxCallsInFlight)
            m_workers.emplace_back([this] { work(); });
    }
    // notify_all after unlocking: workers, answer waits and finish share this condition variable,
    // so a single notify could wake the wrong thread.
    m_changed.notify_all();
    return true;
}

int CallRunner::running() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void CallRunner::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Raised before sleeping so start counts this worker as free while it waits.
        ++m_idle;
        m_changed.wait(lock, [this] { return m_finishing || !m_queue.empty(); });
        --m_idle;
        // An empty queue here means m_finishing is set, and the worker exits; finish waited for
        // m_running to reach zero, so no queued call is left.
        if (m_queue.empty())
            return;
        std::function<void()> call = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked while the call runs, so a call blocked in awaitAnswer does not stop answers,
        // starts or other calls.
        lock.unlock();
        call();
        lock.lock();
        --m_running;
        m_changed.notify_all();
    }
}

void CallRunner::expectAnswer(const Json &id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Registered before the request is sent, so deliverAnswer finds it even when the answer
    // arrives before awaitAnswer begins.
    auto wait = std::make_shared<Wait>();
    wait->id = id;
    m_waits.push_back(std::move(wait));
}

bool CallRunner::awaitAnswer(const Json &id, Json &result, Json &error)
{
    result = Json::object();
    error = Json::object();
    std::unique_lock<std::mutex> lock(m_mutex);
    std::shared_ptr<Wait> wait;
    for (const auto &candidate : m_waits) {
        if (candidate->id == id) {
            wait = candidate;
            break;
        }
    }
    if (!wait) {
        wait = std::make_shared<Wait>();
        wait->id = id;
        m_waits.push_back(wait);
    }
    // Also released at end of input; done is checked afterwards, so an answer that arrived first
    // still wins.
    m_changed.wait(lock, [&] { return wait->done || m_inputEnded; });
    // Removed either way, so each wait serves one answer.
    m_waits.remove(wait);
    if (!wait->done)
        return false;
    result = std::move(wait->result);
    error = std::move(wait->error);
    return wait->answered;
}

bool CallRunner::deliverAnswer(const Json &message)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        bool waiting = false;
        for (const auto &wait : m_waits)
            waiting = waiting || !wait->done;
        if (!waiting)
            return false;
        const Json id = memberOrNull(message, "id");
        // The first undone wait with an equal id takes it; with no match the answer is dropped yet
        // reported taken. Example: waits for ids 3 and 5, answer id 4, true and nobody woken with
        // data.
        for (const auto &wait : m_waits) {
            if (wait->done || wait->id != id)
                continue;
            wait->done = true;
            wait->answered = readClientAnswer(message, wait->result, wait->error);
            break;
        }
    }
    m_changed.notify_all();
    return true;
}

void CallRunner::endOfInput()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_inputEnded = true;
    }
    m_changed.notify_all();
}

void CallRunner::finish()
{
    std::vector<std::thread> workers;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running == 0; });
        m_finishing = true;
        // Joined outside the lock, since each worker must take the lock to see m_finishing and
        // leave.
        workers.swap(m_workers);
    }
    m_changed.notify_all();
    for (std::thread &worker : workers)
        worker.join();
}

bool readClientAnswer(const Json &message, Json &result, Json &error)
{
    result = Json::object();
    error = Json::object();
    const Json answerResult = memberOrNull(message, "result");
    // A "result" object wins even beside an "error"; a null or non-object result falls through to
    // the error check.
    if (answerResult.is_object()) {
        result = answerResult;
        return true;
    }
    const Json answerError = memberOrNull(message, "error");
    if (answerError.is_object())
        error = answerError;
    return false;
}

namespace {

thread_local std::uint64_t t_requestOrder = 0;

} // namespace

std::uint64_t currentRequestOrder()
{
    return t_requestOrder;
}

void runEditorCall(McpServerState &state, const Json &id, std::function<void()> call)
{
    // Numbered as runEditorCall is called, so orders follow reading order even when calls end out
    // of order.
    const std::uint64_t order = ++state.lastRequestOrder;
    auto inOrder = [order, call = std::move(call)] {
        t_requestOrder = order;
        call();
        // Reset so a worker reports 0 between calls.
        t_requestOrder = 0;
    };
    // No runner (no read loop): the call runs on this thread, still stamped.
    if (!state.calls) {
        inOrder();
        return;
    }
    // A refused call never runs; the error answers its id instead.
    if (!state.calls->start(std::move(inOrder)))
        sendError(id, -32603, "Too many requests in progress.", nullptr);
}

} // namespace mcp_stdio_http
