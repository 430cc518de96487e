/*
 * Carries the answer of a forked child back as its exit status; a failed fork, a signal or a
 * nonzero status counts as false.
 */
#include "unprivileged_check.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kravel::testing {

bool HoldsWithoutPrivileges(const std::function<bool()>& check, std::string&)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kravel::testing
