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
#include "scriptedinput.h"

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
// in process: its lines go to the read loop as ScriptedInput releases them.
class ScriptedClient
{
public:
    ScriptedClient(const std::vector<Json> &lines, const mcp_stdio_http::McpServerState &state)
        : m_input(texts(lines), state, m_output)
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
    static std::vector<std::string> texts(const std::vector<Json> &lines)
    {
        std::vector<std::string> result;
        for (const Json &line : lines)
            result.push_back(line.dump());
        return result;
    }

    LineBuffer m_output;
    ScriptedInput m_input;
    std::istream m_in;
    std::ostream m_out;
};

} // namespace mcp_test
