#pragma once

// Runs the stdio loop in process, as a client that writes lines while the loop runs: the input is
// a stream that blocks until the test pushes more bytes or closes it, the output a stream that
// collects lines (and can be made to fail, like a client that stopped reading). HeldForward is a
// forward function whose calls wait until the test releases them or their token is cancelled.
// Every wait has a generous bound and fails the test when it passes.

#include "seerix/stdio-bridge/stdioloop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

using namespace std::chrono_literals;
using nlohmann::json;

inline constexpr std::chrono::milliseconds kWaitBound = 30s;

// Input bytes that arrive while the reader waits; end of input once closed and drained.
class BlockingInput : public std::streambuf
{
public:
    void push(const std::string &bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending += bytes;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

protected:
    int_type underflow() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_closed; });
        if (m_pending.empty())
            return traits_type::eof();
        m_buffer.swap(m_pending);
        m_pending.clear();
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + m_buffer.size());
        return traits_type::to_int_type(m_buffer.front());
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::string m_buffer;
    bool m_closed = false;
};

// Collects what the loop writes; after failFromNowOn() every write fails.
class CapturedOutput : public std::streambuf
{
public:
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    // The complete lines, without their '\n'.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n', start)) {
            result.push_back(m_text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = kWaitBound) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_lineCount >= count; });
    }
    void failFromNowOn()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failing = true;
    }

protected:
    std::streamsize xsputn(const char *bytes, std::streamsize count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failing)
            return 0;
        m_text.append(bytes, static_cast<std::size_t>(count));
        for (std::streamsize i = 0; i < count; ++i) {
            if (bytes[i] == '\n')
                ++m_lineCount;
        }
        m_changed.notify_all();
        return count;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failing ? -1 : 0;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_text;
    std::size_t m_lineCount = 0;
    bool m_failing = false;
};

// runStdioLoop on a thread of its own over a BlockingInput and a CapturedOutput.
class LoopRun
{
public:
    explicit LoopRun(mcp_stdio_http::BridgeOptions options) : m_options(std::move(options))
    {
        m_thread = std::thread([this] {
            try {
                m_status = mcp_stdio_http::runStdioLoop(m_inputStream, m_outputStream, m_options);
            } catch (const std::exception &error) {
                m_error = error.what();
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_changed.notify_all();
        });
    }
    ~LoopRun()
    {
        m_input.close();
        if (m_thread.joinable())
            m_thread.join();
    }
    LoopRun(const LoopRun &) = delete;
    LoopRun &operator=(const LoopRun &) = delete;

    void writeLine(const std::string &line) { m_input.push(line + "\n"); }
    void writeRaw(const std::string &bytes) { m_input.push(bytes); }
    void closeInput() { m_input.close(); }

    // Closes the input and waits for the loop's exit status (-1 when it did not end in time).
    int finish()
    {
        m_input.close();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, kWaitBound, [this] { return m_finished; })) {
            ADD_FAILURE() << "the loop did not end";
            return -1;
        }
        lock.unlock();
        m_thread.join();
        return m_status;
    }
    bool finished() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

    CapturedOutput &output() { return m_output; }
    std::vector<std::string> lines() const { return m_output.lines(); }
    bool waitForLines(std::size_t count) const { return m_output.waitForLines(count); }
    const std::string &error() const { return m_error; }

private:
    mcp_stdio_http::BridgeOptions m_options;
    BlockingInput m_input;
    CapturedOutput m_output;
    std::istream m_inputStream{&m_input};
    std::ostream m_outputStream{&m_output};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    int m_status = -1;
    std::string m_error;
    std::thread m_thread;
};

// A forward function whose calls wait until released or until their token is cancelled. A released
// request with an id is answered with {"id":..,"jsonrpc":"2.0","result":{"method":..}} through
// onMessage; a cancelled one fails with "request cancelled" / "cancelled".
class HeldForward
{
public:
    mcp_stdio_http::ForwardFunction function()
    {
        return [this](const std::string &line, const mcp_stdio_http::ForwardOptions &options) {
            return call(line, options);
        };
    }

    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = kWaitBound) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_lines.size() >= count; });
    }
    // Lets every held call, now and later, answer.
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::shared_ptr<mcp_stdio_http::Cancellation>> tokens() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tokens;
    }

private:
    mcp_stdio_http::UpstreamResponse call(const std::string &line, const mcp_stdio_http::ForwardOptions &options)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
            m_tokens.push_back(options.cancellation);
            m_changed.notify_all();
        }
        const auto &token = options.cancellation;
        if (token) {
            token->setAbortHook([this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_changed.notify_all();
            });
        }
        bool cancelled = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_released || (token && token->isCancelled()); });
            cancelled = !m_released;
        }
        if (token)
            token->clearAbortHook();
        if (cancelled)
            return mcp_stdio_http::UpstreamResponse::failure("request cancelled", "cancelled");
        const json message = json::parse(line);
        if (message.contains("id") && options.onMessage) {
            json response = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", {{"method", message["method"]}}}};
            options.onMessage(response.dump());
        }
        return mcp_stdio_http::UpstreamResponse::success({});
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_released = false;
    std::vector<std::string> m_lines;
    std::vector<std::shared_ptr<mcp_stdio_http::Cancellation>> m_tokens;
};

// A request line: {"id":<idJson>,"jsonrpc":"2.0","method":<method>} plus params when given.
inline std::string requestLine(const std::string &idJson, const std::string &method = "tools/list",
                               const json &params = json())
{
    json message = {{"jsonrpc", "2.0"}, {"method", method}, {"id", json::parse(idJson)}};
    if (!params.is_null())
        message["params"] = params;
    return message.dump();
}

inline std::string notificationLine(const std::string &method, const json &params = json())
{
    json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null())
        message["params"] = params;
    return message.dump();
}

inline std::string cancelLine(const std::string &requestIdJson)
{
    return notificationLine("notifications/cancelled", {{"requestId", json::parse(requestIdJson)}});
}

// params with _meta naming the protocol version whose cancellations stay local.
inline json localCancelParams()
{
    return {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}}}};
}

inline std::string errorLine(const std::string &idJson, const std::string &message, const std::string &category)
{
    return R"({"error":{"code":-32603,"data":{"category":")" + category + R"("},"message":")" + message + R"("},"id":)"
           + idJson + R"(,"jsonrpc":"2.0"})";
}

} // namespace bridge_test
