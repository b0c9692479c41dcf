/*
 * Starts a child program with its standard input and output on pipes held by the test and its
 * error output in a temporary file, then lets the test write, read lines or all output, and wait
 * for the exit under deadlines. readLine and readToEnd share the m_pending buffer, so bytes read
 * past a line are kept for the next call. closeInput gives the child end of input, and closeOutput
 * makes its writes fail. The destructor closes both pipes, kills and reaps a child that has not
 * been waited for, and removes the temporary file and folder.
 */
#pragma once

// Runs the built mcp-stdio-http as an AI client runs a bridge: its standard input and output are
// pipes of the test, its error output a file shown on failure; SIGPIPE is at its default in the
// child, as under a client. Reads and the wait for its exit have generous bounds.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ZT_MCP_STDIO_HTTP_EXE
#error "ZT_MCP_STDIO_HTTP_EXE must name the built mcp-stdio-http"
#endif

namespace bridge_test {

class DriverProcess
{
public:
    // Uses the executable path given to the build through ZT_MCP_STDIO_HTTP_EXE.
    explicit DriverProcess(std::vector<std::string> arguments)
        : DriverProcess(ZT_MCP_STDIO_HTTP_EXE, std::move(arguments))
    {
    }

    // Another program over the same loop (zentrel-seerix, its test program).
    DriverProcess(std::string program, std::vector<std::string> arguments)
    {
        // The test itself ignores SIGPIPE, so writing after the child has closed its input makes
        // write fail instead of killing the test process.
        std::signal(SIGPIPE, SIG_IGN);
        char folder[] = "/tmp/mcp-stdio-http-test-XXXXXX";
        // If mkdtemp fails, m_errorFile stays /dev/null, so the child's error output is discarded
        // and errorOutput reads empty text.
        if (::mkdtemp(folder)) {
            m_folder = folder;
            m_errorFile = m_folder + "/stderr";
        }
        int inPipe[2];
        int outPipe[2];
        // O_CLOEXEC keeps the test's own pipe ends out of the child; the dup2 actions give the
        // child clean copies on descriptors 0 and 1. On failure m_pid stays -1.
        if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // Ignored signals stay ignored across exec, so SIGPIPE must be reset explicitly;
        // setsigdefault takes effect only together with the POSIX_SPAWN_SETSIGDEF flag.
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // The program path also serves as argv[0].
        arguments.insert(arguments.begin(), program);
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number rather than setting errno.
        const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        // The test's copies of the child's ends are closed just before this, so reads see end of
        // file once the child exits and the child sees end of input when closeInput runs.
        m_input = inPipe[1];
        m_output = outPipe[0];
        if (spawned != 0) {
            ADD_FAILURE() << "posix_spawn failed: " << spawned;
            // With m_pid at -1 the destructor sends no signal.
            m_pid = -1;
        }
    }

    ~DriverProcess()
    {
        // Closing input first gives the child end of input before any kill.
        closeInput();
        closeOutput();
        // A child that was never reaped through waitForExit is killed and waited for, so no zombie
        // is left.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty()) {
            ::unlink(m_errorFile.c_str());
            ::rmdir(m_folder.c_str());
        }
    }

    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    void write(const std::string &bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            // write may take only part of the buffer, so the loop continues from the first byte
            // not yet written.
            const ssize_t n = ::write(m_input, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            // A zero result or any error other than EINTR, such as EPIPE after the child closed
            // its input, ends the write as a test failure.
            if (n <= 0) {
                ADD_FAILURE() << "write to mcp-stdio-http failed";
                return;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    void closeInput()
    {
        // Both close methods mark the descriptor as -1, so calling them again, or from the
        // destructor, does nothing.
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // The client stops reading.
    void closeOutput()
    {
        if (m_output >= 0)
            ::close(m_output);
        m_output = -1;
    }

    // The next line written (without its '\n'); empty when the output ends or stays silent.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // A line already buffered is returned before reading, so one read that brings several
            // lines serves several calls.
            const std::size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Text after the last newline stays in m_pending when output ends here; readToEnd
            // picks it up.
            if (m_output < 0 || left.count() <= 0) {
                ADD_FAILURE() << "no line from the program; stderr:\n" << errorOutput();
                return std::string();
            }
            pollfd descriptor = {m_output, POLLIN, 0};
            // A poll timeout or interrupted poll loops back, and the remaining time is recomputed
            // until the deadline.
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n > 0)
                m_pending.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeOutput();
        }
    }

    // Everything written until the program closes its output (after what readLine has not taken).
    std::string readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        // A moved-from string has unspecified contents, hence the explicit clear.
        std::string text = std::move(m_pending);
        m_pending.clear();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Reading ends only when end of file closes the output or the deadline passes.
        while (m_output >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "mcp-stdio-http kept its output open; stderr:\n" << errorOutput();
                break;
            }
            pollfd descriptor = {m_output, POLLIN, 0};
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n > 0)
                text.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeOutput();
        }
        return text;
    }

    // The exit status (128 + signal for a signal), or -1 when it does not end in time.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exited) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so the loop keeps
            // checking every 5 milliseconds until the deadline.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                // A child killed by SIGKILL, signal 9, reports 137.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "mcp-stdio-http did not end; stderr:\n" << errorOutput();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }

    std::string errorOutput() const
    {
        // Reads the whole error file at the moment of the call; the child may still be adding to
        // it.
        std::ifstream file(m_errorFile);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string m_folder;
    std::string m_pending;
    std::string m_errorFile = "/dev/null";
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_exited = false;
    // Valid only once m_exited is true; later waitForExit calls return it without waiting again.
    int m_status = -1;
};

} // namespace bridge_test
