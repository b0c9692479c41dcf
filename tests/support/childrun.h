#pragma once

// Runs a program to its end with the given arguments and environment, writing `input` to its
// standard input (then closing it) and collecting its standard output and standard error; a program
// still running after `limitMs` is killed. Any thread.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

struct ChildRun
{
    int exitCode = -1; // -1 when it did not exit by itself
    QByteArray out;
    QByteArray err;

    QList<QByteArray> lines() const
    {
        QList<QByteArray> result = out.split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
};

// The environment of this process, as "NAME=value" entries.
inline QStringList currentEnvironment()
{
    QStringList entries;
    for (char **entry = environ; *entry; ++entry)
        entries.append(QString::fromLocal8Bit(*entry));
    return entries;
}

inline ChildRun runChild(const QString &program, const QStringList &arguments, const QStringList &environment,
    int limitMs = 120000, const QByteArray &input = QByteArray())
{
    ChildRun run;
    std::vector<std::string> args{program.toStdString()};
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    std::vector<std::string> env;
    for (const QString &entry : environment)
        env.push_back(entry.toStdString());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Small inputs only: the whole input is written before the outputs are read.
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A child that is gone before it read its input must not end this process.
    if (!input.isEmpty())
        signal(SIGPIPE, SIG_IGN);
    if (pid > 0 && !input.isEmpty() && write(inPipe[1], input.constData(), size_t(input.size())) != input.size())
        kill(pid, SIGKILL);
    close(inPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray *sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const qint64 remaining = limitMs - timer.elapsed();
        if (remaining <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, int(remaining)) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, int(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace test_support
