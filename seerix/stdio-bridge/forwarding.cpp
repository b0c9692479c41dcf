/*
 * Implements the cancellation token's hook handling and the two UpstreamResponse constructors. The
 * flag and the hook change under one mutex, so cancel() and setAbortHook() cannot pass each other:
 * whichever of them runs second runs the hook.
 */
#include "seerix/stdio-bridge/forwarding.h"

namespace mcp_stdio_http {

void Cancellation::cancel()
{
    // The hook runs while the mutex is held, so clearAbortHook() waits for a running hook to
    // finish.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled.store(true);
    if (m_abortHook)
        m_abortHook();
}

void Cancellation::setAbortHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abortHook = std::move(hook);
    if (m_cancelled.load() && m_abortHook)
        m_abortHook();
}

void Cancellation::clearAbortHook()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abortHook = nullptr;
}

UpstreamResponse UpstreamResponse::failure(std::string errorMessage, std::string category)
{
    // ok stays at its default of false.
    UpstreamResponse response;
    response.errorMessage = std::move(errorMessage);
    response.category = std::move(category);
    return response;
}

UpstreamResponse UpstreamResponse::success(std::vector<std::string> messages)
{
    UpstreamResponse response;
    response.ok = true;
    response.messages = std::move(messages);
    return response;
}

} // namespace mcp_stdio_http
