#pragma once

// The simulated hub program zentrel-hubsim started as a child process for end-to-end tests: it
// lists its pseudo-terminal in a port list file, prints the pty path and its control socket as
// its first two lines, and takes JSON control lines on its standard input, answering each with
// one line. Reads wait on the pipe with a bound; nothing sleeps.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Reads one line from a descriptor within the time given; "" on time-out or end. `buffer` keeps
// what came after the line for the next call.
inline std::string readLine(int fd, std::string &buffer, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return {};
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffer.append(chunk, size_t(n));
    }
}

class HubSimProcess
{
public:
    // Starts the program with the arguments; nothing is read yet.
    HubSimProcess(const std::string &program, const std::vector<std::string> &args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(program.c_str()));
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~HubSimProcess()
    {
        // The end of its input, or SIGTERM, ends the program, which unlists its port.
        closeStdin();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    HubSimProcess(const HubSimProcess &) = delete;
    HubSimProcess &operator=(const HubSimProcess &) = delete;

    // Reads the first two lines (the pty path and the control socket); whether a pty came.
    bool readAddresses()
    {
        m_ptyPath = line();
        m_control = line();
        return m_ptyPath.rfind("/dev/", 0) == 0;
    }
    const std::string &ptyPath() const { return m_ptyPath; }

    // One line of the program's output within ten seconds; "" on time-out or end.
    std::string line() { return readLine(m_stdout, m_buffer); }

    // One control command on standard input; its answer (null when none came).
    nlohmann::json command(const nlohmann::json &cmd)
    {
        const std::string text = cmd.dump() + "\n";
        if (::write(m_stdin, text.data(), text.size()) != ssize_t(text.size()))
            return {};
        return nlohmann::json::parse(line(), nullptr, false);
    }

    void closeStdin()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
    }

    // The exit status after standard input closed; -1 when it did not end in time.
    int wait(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            // Wait for the pipe of its output to close, which it does when it exits.
            pollfd p = {m_stdout, POLLIN, 0};
            ::poll(&p, 1, 50);
            char chunk[4096];
            if (p.revents & POLLIN)
                (void)::read(m_stdout, chunk, sizeof chunk);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
    std::string m_ptyPath;
    std::string m_control;
};
