#pragma once

// The lines of a scripted client, released to zentrel-mcp's read loop as a client that asks one
// thing at a time would send them: the next line only once the server has no call running (the
// client has its answers) or has asked the client something itself and waits for the answer (a
// client answers, and may send other requests, while its own request waits). So an answer never
// comes before the prompt it answers, as no real client's can. Each wait is bounded; the end of the
// lines is the end of input. Shared by the tests and the fuzz target of the prompts; no GoogleTest.

#include "mcp/callrunner.h"
#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace mcp_test {

using mcp_stdio_http::Json;

// Output that a test may read while other threads write: the complete lines, counted as they
// are completed.
class LineBuffer : public std::streambuf
{
public:
    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_grown.wait_for(lock, timeout, [&] { return m_lines.size() >= count; });
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = char(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (std::streamsize i = 0; i < count; ++i) {
                if (text[i] == '\n') {
                    m_lines.push_back(m_partial);
                    m_partial.clear();
                } else {
                    m_partial.push_back(text[i]);
                }
            }
        }
        m_grown.notify_all();
        return count;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_grown;
    std::vector<std::string> m_lines;
    std::string m_partial;
};

class ScriptedInput : public std::streambuf
{
public:
    ScriptedInput(std::vector<std::string> lines, const mcp_stdio_http::McpServerState &state, const LineBuffer &output)
        : m_lines(std::move(lines)), m_state(state), m_output(output)
    {
    }

protected:
    int_type underflow() override
    {
        if (m_next == m_lines.size())
            return traits_type::eof();
        m_current = m_lines[m_next++];
        const Json line = Json::parse(m_current, nullptr, false);
        const bool answer = line.is_object() && !line.contains("method") && line.contains("id");
        const std::string id = answer ? line["id"].dump() : std::string();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!mayGo() && std::chrono::steady_clock::now() < deadline)
            m_output.waitForLines(m_output.lines().size() + 1, std::chrono::milliseconds(5)); // a poll interval
        // An answer to a prompt that waits takes it; any other is dropped or refused by the loop.
        if (answer && unanswered()[id] > 0)
            ++m_answered[id];
        m_current.push_back('\n');
        setg(m_current.data(), m_current.data(), m_current.data() + m_current.size());
        return traits_type::to_int_type(m_current.front());
    }

private:
    bool callsRunning() const { return m_state.calls && m_state.calls->running() > 0; }
    // The server's requests written and not yet answered, by the compact text of their ids.
    std::map<std::string, int> unanswered() const
    {
        std::map<std::string, int> open;
        for (const std::string &text : m_output.lines()) {
            const Json message = Json::parse(text, nullptr, false);
            if (message.is_object() && message.contains("method") && message.contains("id"))
                ++open[message["id"].dump()];
        }
        for (const auto &[id, count] : m_answered)
            open[id] -= count;
        return open;
    }
    // A client sends a line once it has all its answers, or while the server waits for one of its
    // own (then everything it sends is read, as the waiting call always read it).
    bool mayGo() const
    {
        if (!callsRunning())
            return true;
        for (const auto &entry : unanswered()) {
            if (entry.second > 0)
                return true;
        }
        return false;
    }

    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    const mcp_stdio_http::McpServerState &m_state;
    const LineBuffer &m_output;
    std::map<std::string, int> m_answered;
    std::string m_current;
};

} // namespace mcp_test
