#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a child process as the unprivileged user "nobody" (when the tests run as
// root, as CI does: root ignores file modes, so a permission test run as root proves
// nothing) and answers its result; -1 when the child could not drop its privileges or died.
// Paths the body uses must be reachable by that user (chmod the test's folder).
inline int run_unprivileged(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t NOBODY = 65534;
            constexpr gid_t NOGROUP = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(NOGROUP, NOGROUP, NOGROUP) != 0 ||
                ::setresuid(NOBODY, NOBODY, NOBODY) != 0)
                ::_exit(255);
        }
        ::_exit(body() & 0x7f);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
