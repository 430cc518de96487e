/*
 * Starts a program in a forked child under the requested limits and reports its output, how it
 * ended and its peak memory. RunChild makes two pipes and forks; in the child, StartChild sets up
 * the streams, directory and limits and then execs. The parent polls both pipes until they end or
 * the deadline passes, then reaps the child. Where StartChild gives up, the parent sees exit
 * status 127.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kravel::testing {
namespace {

[[noreturn]] void StartChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& workingDirectory, const ChildLimits& limits, int outFd,
                             int errFd)
{
    const int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) dup2(nullFd, STDIN_FILENO);
    switch (limits.output) {
    case ChildOutput::Pipe:
        dup2(outFd, STDOUT_FILENO);
        break;
    case ChildOutput::DevFull: {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(127);
        dup2(full, STDOUT_FILENO);
        close(full);
        break;
    }
    case ChildOutput::Closed:
        close(STDOUT_FILENO);
        break;
    }
    // With errorsToOutput the errors go to the output pipe itself, so they can be read even when
    // standard output is /dev/full or closed.
    if (limits.closeStandardError)
        close(STDERR_FILENO);
    else
        dup2(limits.errorsToOutput ? outFd : errFd, STDERR_FILENO);
    // A descriptor of 0 to 2 here is itself a standard stream and must stay open.
    if (nullFd > STDERR_FILENO) close(nullFd);
    close(outFd);
    close(errFd);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    // Sanitizer runtimes reserve huge address ranges, so such a build could not start under this
    // limit.
    if (limits.addressSpace != 0 && !IsSanitizerBuild()) {
        const rlimit limit{limits.addressSpace, limits.addressSpace};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (limits.fileSize != 0) {
        // As `ulimit -f` leaves it: kravel itself must keep SIGXFSZ from
        // ending it.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{limits.fileSize, limits.fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.noThreads) {
        // Root is exempt from RLIMIT_NPROC, so it is given up first; the group goes before the
        // user, because setgid needs the privilege that setuid drops.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
        const rlimit limit{1, 1};
        setrlimit(RLIMIT_NPROC, &limit);
    }
    // storage is complete before argv takes pointers into it, as a later push_back could move the
    // strings.
    std::vector<std::string> storage;
    storage.push_back(program.string());
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

std::string UnenforcedLimits(const ChildLimits& limits)
{
    // The sanitizers' runtimes start threads of their own.
    if (limits.noThreads && IsSanitizerBuild()) return "a sanitizer build cannot run without threads";
    return {};
}

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDirectory, const ChildLimits& limits)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        StartChild(program, args, workingDirectory, limits, outPipe[1], errPipe[1]);
    }
    // While the parent held a write end, read would not report the end of that pipe.
    close(outPipe[1]);
    close(errPipe[1]);

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        // Going round again works out the time left afresh, so signals do not extend the deadline.
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                // Zero bytes or an error retires the pipe: poll skips a negative descriptor, and
                // the loop ends once both are gone.
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // A child killed at the deadline is reaped here too, so it has both timedOut and signal
    // SIGKILL set.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.maxRssKiB = usage.ru_maxrss;
    return result;
}

}  // namespace kravel::testing
