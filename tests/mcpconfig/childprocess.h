/*
 * Starts a program with posix_spawn, or posix_spawnp when searchPath is set. The child's standard
 * input is /dev/null and its standard error goes to a pipe. Its standard output goes to a pipe, is
 * closed, or is /dev/full, as chosen. The parent polls both pipes together until each reaches end
 * of file, so a child blocked on one full pipe cannot stall the reading of the other. It then
 * reaps the child and turns its wait status into one exit code.
 */
#pragma once

// Runs a program with exactly the given environment and collects its exit code and both output streams.

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mcpconfig_test {

struct ChildResult
{
    // Stays -1 when the pipes cannot be made or the spawn fails, which sets those cases apart from
    // any real exit or signal code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Where the child's standard output goes: a pipe read into ChildResult::out, nowhere (closed), or a device
// that refuses every write for want of space.
enum class StandardOutput { Pipe, Closed, Full };

inline ChildResult runChild(const std::string &program, const std::vector<std::string> &arguments,
                            const std::vector<std::string> &environment, bool searchPath = false,
                            StandardOutput output = StandardOutput::Pipe)
{
    ChildResult result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; only the descriptors that dup2
    // places on 1 and 2 stay open there.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (output) {
    case StandardOutput::Pipe: posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1); break;
    case StandardOutput::Closed: posix_spawn_file_actions_addclose(&actions, 1); break;
    case StandardOutput::Full: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = environment;
    std::vector<char *> envp;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
                                   : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the read ends would never see end of file and the
    // loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // A timeout of -1 waits with no limit; a signal interruption just polls again.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events also lead to a read, so a pipe closed by the child ends
            // with read returning 0 or -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // A negative descriptor makes poll skip that entry, and the count of open streams
                // drives the loop's end.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its status; a signal gives 128 plus its number, so a child killed by
    // signal 9 reports 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace mcpconfig_test
