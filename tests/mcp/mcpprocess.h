#pragma once

// Runs the built zentrel-mcp as an AI client does: its standard input and output are pipes of the
// test, lines are written and read with time-outs (a read that waits longer fails the test instead
// of hanging it), and its error output goes to a file shown on failure. The environment is private:
// a temporary HOME and XDG_DATA_HOME and the ZENTREL_MCP_STATE_DIR the test gives.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ZT_MCP_EXE
#error "ZT_MCP_EXE must name the built zentrel-mcp"
#endif

namespace mcp_test {

using namespace std::chrono_literals;

class McpProcess
{
public:
    // `home` is a private folder; `extraEnvironment` holds "NAME=value" entries.
    McpProcess(const std::string &home, const std::string &stateDir,
               const std::vector<std::string> &extraEnvironment = {})
        : McpProcess(home, withDefaults(home, stateDir, extraEnvironment), ExactEnvironment())
    {
    }

    // The program gets exactly `environment` ("NAME=value" entries), with only the sanitizers'
    // options added; its standard error goes to a file in `home`.
    struct ExactEnvironment
    {
    };
    McpProcess(const std::string &home, std::vector<std::string> environment, ExactEnvironment)
        : m_errorFile(home + "/zentrel-mcp.stderr")
    {
        // A child that has ended must not end the test through a write to its input.
        std::signal(SIGPIPE, SIG_IGN);
        int inPipe[2];
        int outPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char *value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The test ignores SIGPIPE; the program starts with the default action, as under a client.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::string program = ZT_MCP_EXE;
        std::vector<char *> argv = {program.data(), nullptr};
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(inPipe[0]);
        close(outPipe[1]);
        m_input = inPipe[1];
        m_output = outPipe[0];
        if (spawned != 0) {
            ADD_FAILURE() << "posix_spawn failed: " << spawned;
            m_pid = -1;
        }
    }

    ~McpProcess()
    {
        closeInput();
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }

    static std::vector<std::string> withDefaults(const std::string &home, const std::string &stateDir,
                                                 const std::vector<std::string> &extraEnvironment)
    {
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                                "ZENTREL_MCP_STATE_DIR=" + stateDir};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        return environment;
    }

    McpProcess(const McpProcess &) = delete;
    McpProcess &operator=(const McpProcess &) = delete;

    pid_t pid() const { return m_pid; }

    void writeRaw(const std::string &bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(m_input, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ADD_FAILURE() << "write to zentrel-mcp failed";
                return;
            }
            written += std::size_t(n);
        }
    }
    void writeLine(const std::string &line) { writeRaw(line + "\n"); }

    void closeInput()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
    }

    // The client stops reading: the read end of the program's output is closed.
    void closeOutput()
    {
        if (m_output >= 0)
            close(m_output);
        m_output = -1;
        m_outputEnded = true;
    }

    // The next output line without its line feed; nothing at the end of output, and nothing (with
    // a failure) when none comes within the time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 30s)
    {
        std::optional<std::string> line = tryReadLine(timeout);
        if (!line && !m_outputEnded)
            ADD_FAILURE() << "no line from zentrel-mcp within " << timeout.count() << " ms; stderr:\n" << errorOutput();
        return line;
    }

    // The same without a failure: a caller that serves an event loop between short reads.
    std::optional<std::string> tryReadLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            if (m_outputEnded)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            fill(left);
        }
    }

    // Whether the program has ended, without waiting.
    bool exited()
    {
        if (!m_exited && m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return m_exited;
    }
    int exitStatus() const { return m_status; }

    // Everything the program writes until it closes its output.
    std::string readToEnd(std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_outputEnded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "zentrel-mcp kept its output open; stderr:\n" << errorOutput();
                break;
            }
            fill(left);
        }
        std::string rest;
        rest.swap(m_buffer);
        return rest;
    }

    // The exit status (128 + signal for a signal), or -1 when it does not end within the time-out.
    int waitForExit(std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exited) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "zentrel-mcp did not end; stderr:\n" << errorOutput();
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return m_status;
    }

    std::string errorOutput() const
    {
        std::ifstream file(m_errorFile);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    void fill(std::chrono::milliseconds timeout)
    {
        pollfd descriptor = {m_output, POLLIN, 0};
        const int ready = poll(&descriptor, 1, int(timeout.count()));
        if (ready < 0 && errno == EINTR)
            return;
        if (ready <= 0)
            return;
        char chunk[65536];
        const ssize_t n = read(m_output, chunk, sizeof chunk);
        if (n > 0)
            m_buffer.append(chunk, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            m_outputEnded = true;
    }

    std::string m_errorFile;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    bool m_outputEnded = false;
    bool m_exited = false;
    int m_status = -1;
};

} // namespace mcp_test
