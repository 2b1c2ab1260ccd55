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
    // `memory_limit_mb` bounds the child's memory (0: no bound), so a reader that would read
    // without end stops early instead of taking the machine's memory.
    FaultChild(const QString &program, const QStringList &args, bool as_nobody = false,
               int memory_limit_mb = 0)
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
        else if (memory_limit_mb > 0)
            limit_memory(memory_limit_mb);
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
        rusage usage{};
        for (;;) {
            const pid_t r = ::wait4(_pid, &status, WNOHANG, &usage);
            if (r == _pid)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(_pid, SIGKILL);
                ::wait4(_pid, &status, 0, &usage);
                _timed_out = true;
                break;
            }
            ::usleep(2000);
        }
        _pid = -1;
        _max_rss_kb = usage.ru_maxrss;
        _output += read_available();
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return std::nullopt;
    }

    bool timed_out() const { return _timed_out; }
    // The child's peak resident memory (after `finish`).
    long max_rss_kb() const { return _max_rss_kb; }
    // What the child printed (after `finish`).
    QByteArray output() const { return _output; }

private:
    // An address-space bound for a plain build; a sanitizer's shadow memory needs more address
    // space than it uses, so there the sanitizer's own resident-memory bound serves.
    void limit_memory(int mb)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        Q_UNUSED(mb);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        Q_UNUSED(mb);
#else
        const rlimit limit{rlim_t(mb) << 20, rlim_t(mb) << 20};
        ::prlimit(_pid, RLIMIT_AS, &limit, nullptr);
#endif
#else
        const rlimit limit{rlim_t(mb) << 20, rlim_t(mb) << 20};
        ::prlimit(_pid, RLIMIT_AS, &limit, nullptr);
#endif
    }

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
    long _max_rss_kb = 0;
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
