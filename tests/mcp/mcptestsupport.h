#pragma once

// In-process helpers of the zentrel-mcp tests: a private discovery folder, the JSON-RPC channel
// over string streams (or over an output that another thread may write while the test reads it),
// and shortened editor time-outs and poller waits, each put back when it goes.

#include "localapi/shared/discoveryfile.h"
#include "mcp/callrunner.h"
#include "mcp/editorhttp.h"
#include "mcp/jsonrpc.h"
#include "mcp/mcpserverstate.h"
#include "mcp/resourcepoller.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace mcp_test {

using mcp_stdio_http::Json;

// ZENTREL_MCP_STATE_DIR pointed at an empty temporary folder for the object's lifetime.
class ScopedStateDir
{
public:
    ScopedStateDir()
        : m_had(qEnvironmentVariableIsSet("ZENTREL_MCP_STATE_DIR"))
        , m_saved(qgetenv("ZENTREL_MCP_STATE_DIR"))
    {
        qputenv("ZENTREL_MCP_STATE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    }
    ~ScopedStateDir()
    {
        if (m_had)
            qputenv("ZENTREL_MCP_STATE_DIR", m_saved);
        else
            qunsetenv("ZENTREL_MCP_STATE_DIR");
    }
    ScopedStateDir(const ScopedStateDir &) = delete;
    ScopedStateDir &operator=(const ScopedStateDir &) = delete;

    std::string path() const { return m_dir.filePath(QStringLiteral("state")).toStdString(); }
    void advertise(const EditorDiscoveryRecord &record) const { ASSERT_TRUE(writeDiscoveryFile(record)); }

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_saved;
};

// The channel reads `input` and writes into a string for the object's lifetime.
class ScopedStreams
{
public:
    explicit ScopedStreams(const std::string &input = std::string())
        : m_in(input)
    {
        mcp_stdio_http::setJsonRpcStreams(&m_in, &m_out);
    }
    ~ScopedStreams() { mcp_stdio_http::setJsonRpcStreams(nullptr, nullptr); }
    ScopedStreams(const ScopedStreams &) = delete;
    ScopedStreams &operator=(const ScopedStreams &) = delete;

    std::string output() const { return m_out.str(); }
    // The output cut at line feeds (the text after the last one, if any, is a last element).
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream stream(m_out.str());
        std::string line;
        while (std::getline(stream, line))
            result.push_back(line);
        return result;
    }
    // Every output line parsed; a line that does not parse fails the test.
    std::vector<Json> messages() const
    {
        std::vector<Json> result;
        for (const std::string &line : lines()) {
            Json message = Json::parse(line, nullptr, false);
            EXPECT_FALSE(message.is_discarded()) << line;
            result.push_back(message);
        }
        return result;
    }

private:
    std::istringstream m_in;
    std::ostringstream m_out;
};

// Editor time-outs of a test: a quick short read, a long read that a test never reaches.
class ScopedTimeouts
{
public:
    explicit ScopedTimeouts(std::chrono::milliseconds shortRead = std::chrono::milliseconds(300),
                            std::chrono::milliseconds longRead = std::chrono::milliseconds(30000))
        : m_saved(mcp_stdio_http::editorTimeouts())
    {
        mcp_stdio_http::EditorTimeouts timeouts = m_saved;
        timeouts.shortRead = shortRead;
        timeouts.longRead = longRead;
        mcp_stdio_http::setEditorTimeouts(timeouts);
    }
    ~ScopedTimeouts() { mcp_stdio_http::setEditorTimeouts(m_saved); }
    ScopedTimeouts(const ScopedTimeouts &) = delete;
    ScopedTimeouts &operator=(const ScopedTimeouts &) = delete;

private:
    mcp_stdio_http::EditorTimeouts m_saved;
};

// The poller's waits of a test.
class ScopedPollerTimings
{
public:
    ScopedPollerTimings(std::chrono::milliseconds retryDelay, std::int64_t editorWaitMs)
        : m_saved(mcp_stdio_http::resourcePollerTimings())
    {
        mcp_stdio_http::setResourcePollerTimings({retryDelay, editorWaitMs});
    }
    ~ScopedPollerTimings() { mcp_stdio_http::setResourcePollerTimings(m_saved); }
    ScopedPollerTimings(const ScopedPollerTimings &) = delete;
    ScopedPollerTimings &operator=(const ScopedPollerTimings &) = delete;

private:
    mcp_stdio_http::ResourcePollerTimings m_saved;
};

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

// The channel writes into a buffer that the test may read while other threads write, and reads
// `input` (or the bytes a test hands a stream buffer of its own while the loop reads).
class CapturedChannel
{
public:
    explicit CapturedChannel(const std::string &input = std::string())
        : m_text(input)
        , m_in(&m_text)
        , m_out(&m_buffer)
    {
        mcp_stdio_http::setJsonRpcStreams(&m_in, &m_out);
    }
    explicit CapturedChannel(std::streambuf *input)
        : m_in(input)
        , m_out(&m_buffer)
    {
        mcp_stdio_http::setJsonRpcStreams(&m_in, &m_out);
    }
    ~CapturedChannel() { mcp_stdio_http::setJsonRpcStreams(nullptr, nullptr); }
    CapturedChannel(const CapturedChannel &) = delete;
    CapturedChannel &operator=(const CapturedChannel &) = delete;

    // The complete lines written so far.
    std::vector<std::string> lines() const { return m_buffer.lines(); }
    // Waits until at least `count` lines were written, at most `timeout`; whether they were.
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        return m_buffer.waitForLines(count, timeout);
    }

private:
    std::stringbuf m_text;
    std::istream m_in;
    LineBuffer m_buffer;
    std::ostream m_out;
};

// A client that asks one thing at a time and answers the server's prompts, for scripted sessions
// in process: its lines go to the read loop in order, but a request (or notification) only once
// the server has no call running or has asked the client something itself (a client answers
// requests while its own request waits), and an answer only once the server has sent the request
// it answers, or has no call running (to show what an answer to nothing gets). Each wait is
// bounded; the end of the lines is the end of input.
class ScriptedClient
{
public:
    ScriptedClient(const std::vector<Json> &lines, const mcp_stdio_http::McpServerState &state)
        : m_input(lines, state, m_output)
        , m_in(&m_input)
        , m_out(&m_output)
    {
        mcp_stdio_http::setJsonRpcStreams(&m_in, &m_out);
    }
    ~ScriptedClient() { mcp_stdio_http::setJsonRpcStreams(nullptr, nullptr); }
    ScriptedClient(const ScriptedClient &) = delete;
    ScriptedClient &operator=(const ScriptedClient &) = delete;

    // Every output line parsed; a line that does not parse fails the test.
    std::vector<Json> messages() const
    {
        std::vector<Json> result;
        for (const std::string &line : m_output.lines()) {
            Json message = Json::parse(line, nullptr, false);
            EXPECT_FALSE(message.is_discarded()) << line;
            result.push_back(message);
        }
        return result;
    }

private:
    class Input : public std::streambuf
    {
    public:
        Input(const std::vector<Json> &lines, const mcp_stdio_http::McpServerState &state, const LineBuffer &output)
            : m_lines(lines), m_state(state), m_output(output)
        {
        }

    protected:
        int_type underflow() override
        {
            if (m_next == m_lines.size())
                return traits_type::eof();
            const Json &line = m_lines[m_next++];
            const bool answer = !line.contains("method") && line.contains("id");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!mayGo(line, answer) && std::chrono::steady_clock::now() < deadline)
                m_output.waitForLines(m_output.lines().size() + 1, std::chrono::milliseconds(5)); // a poll interval
            if (answer)
                ++m_answered[line["id"].dump()];
            m_current = line.dump() + "\n";
            setg(m_current.data(), m_current.data(), m_current.data() + m_current.size());
            return traits_type::to_int_type(m_current.front());
        }

    private:
        bool callsRunning() const { return m_state.calls && m_state.calls->running() > 0; }
        // The server's requests written and not yet answered, by id.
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
        bool mayGo(const Json &line, bool answer) const
        {
            if (!callsRunning())
                return true;
            const std::map<std::string, int> open = unanswered();
            if (answer) {
                const auto it = open.find(line["id"].dump());
                return it != open.end() && it->second > 0;
            }
            for (const auto &entry : open) {
                if (entry.second > 0)
                    return true;
            }
            return false;
        }

        std::vector<Json> m_lines;
        std::size_t m_next = 0;
        const mcp_stdio_http::McpServerState &m_state;
        const LineBuffer &m_output;
        std::map<std::string, int> m_answered;
        std::string m_current;
    };

    LineBuffer m_output;
    Input m_input;
    std::istream m_in;
    std::ostream m_out;
};

} // namespace mcp_test
