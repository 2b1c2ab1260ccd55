#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The fault tests' child process (fault_child), started directly so that a kill can be timed to
// the microsecond, optionally under another user through setpriv.
class FaultChild
{
public:
    // Starts `program` with `args`; `as_nobody` runs it through setpriv as nobody:nogroup.
    FaultChild(const QString &program, const QStringList &args, bool as_nobody = false)
    {
        std::vector<QByteArray> argv_bytes;
        if (as_nobody) {
            for (const char *a :
                 {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"})
                argv_bytes.emplace_back(a);
        }
        argv_bytes.push_back(program.toLocal8Bit());
        for (const QString &a : args)
            argv_bytes.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : argv_bytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int rc = as_nobody
                           ? posix_spawnp(&_pid, "setpriv", &actions, nullptr, argv.data(), environ)
                           : posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        _out = out[0];
        if (rc != 0)
            _pid = -1;
    }
    ~FaultChild()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0)
            ::close(_out);
    }
    FaultChild(const FaultChild &) = delete;
    FaultChild &operator=(const FaultChild &) = delete;

    bool started() const { return _pid > 0; }

    // Waits for the child's first byte (its signal that the save begins); false on timeout or
    // when it ended without one.
    bool wait_ready(int timeout_ms = 20000)
    {
        pollfd p{_out, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1)
            return false;
        char byte;
        return ::read(_out, &byte, 1) == 1;
    }

    void kill_now() { ::kill(_pid, SIGKILL); }

    // Waits for the end (killing it after `timeout_ms`); the exit status, or nothing when it was
    // killed or timed out.
    std::optional<int> finish(int timeout_ms = 20000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(_pid, &status, WNOHANG);
            if (r == _pid)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
                _timed_out = true;
                break;
            }
            ::usleep(2000);
        }
        _pid = -1;
        _output += read_available();
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return std::nullopt;
    }

    bool timed_out() const { return _timed_out; }
    // What the child printed (after `finish`).
    QByteArray output() const { return _output; }

private:
    QByteArray read_available()
    {
        QByteArray all;
        char buf[4096];
        ::fcntl(_out, F_SETFL, O_NONBLOCK);
        for (;;) {
            const ssize_t n = ::read(_out, buf, sizeof buf);
            if (n <= 0)
                break;
            all.append(buf, n);
        }
        return all;
    }

    pid_t _pid = -1;
    int _out = -1;
    bool _timed_out = false;
    QByteArray _output;
};

// Runs the child to its end and answers what it printed (empty when it failed or timed out).
inline QByteArray run_fault_child(const QString &program, const QStringList &args,
                                  bool as_nobody = false, int timeout_ms = 20000)
{
    FaultChild child(program, args, as_nobody);
    if (!child.started())
        return {};
    if (!child.finish(timeout_ms))
        return {};
    return child.output();
}
