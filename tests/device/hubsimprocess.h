#pragma once

// The simulated hub program zentrel-hubsim started as a child process for end-to-end tests: it
// lists its pseudo-terminal in a port list file and takes JSON control lines on its standard
// input, answering each with one line. Reads wait on the pipe with a bound; nothing sleeps.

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

class HubSimProcess
{
public:
    // Starts the program with the arguments; the first two lines it prints (the pty path and
    // the control socket) are read before the constructor returns.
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
        m_ptyPath = line();
        m_control = line();
    }
    ~HubSimProcess()
    {
        // The end of its input, or SIGTERM, ends the program, which unlists its port.
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    HubSimProcess(const HubSimProcess &) = delete;
    HubSimProcess &operator=(const HubSimProcess &) = delete;

    bool started() const { return m_ptyPath.rfind("/dev/", 0) == 0; }
    const std::string &ptyPath() const { return m_ptyPath; }

    // One control command; its answer (null when none came).
    nlohmann::json command(const nlohmann::json &cmd)
    {
        const std::string text = cmd.dump() + "\n";
        if (::write(m_stdin, text.data(), text.size()) != ssize_t(text.size()))
            return {};
        return nlohmann::json::parse(line(), nullptr, false);
    }

private:
    // One line of the program's output within ten seconds; "" on time-out or end.
    std::string line()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p = {m_stdout, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return {};
            char chunk[4096];
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            m_buffer.append(chunk, size_t(n));
        }
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
    std::string m_ptyPath;
    std::string m_control;
};
