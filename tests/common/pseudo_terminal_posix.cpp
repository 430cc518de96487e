/*
 * Opens a pseudo-terminal pair and runs kravel on its terminal side while the test's side collects
 * what is shown. RunKravelOnTerminal forks a child with the terminal as its output and error, then
 * alternates between reading the master and checking whether the child has exited. The parent
 * keeps the terminal side open as well, so the end of the run is learned from waitpid and not from
 * the end of the stream.
 */
#include "pseudo_terminal.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "child_process.h"

namespace kravel::testing {

std::string TerminalsUnavailable()
{
    return {};
}

PseudoTerminal::PseudoTerminal()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // Returning early leaves slave_ at -1, so Ready() is false, and the destructor closes just
    // what was opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
}

PseudoTerminal::~PseudoTerminal()
{
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

void PseudoTerminal::PassBytesUnchanged() const
{
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) return;
    // With OPOST set, the terminal could turn each "\n" written into "\r\n".
    settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(slave_, TCSANOW, &settings);
}

std::string PseudoTerminal::ReadUntil(const std::string& until, int milliseconds) const
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The whole text is searched each time, since `until` may arrive split over two reads.
    while (seen.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master_, POLLIN, 0};
        // Short waits let the loop check the deadline even when nothing arrives.
        if (poll(&fd, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
}

TerminalRun RunKravelOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                                const std::vector<std::string>& environment)
{
    TerminalRun run;
    const PseudoTerminal terminal;
    // The caller then gets exit code -1 and no text.
    if (!terminal.Ready()) return run;
    terminal.PassBytesUnchanged();
    const pid_t pid = fork();
    if (pid == 0) {
        const int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, STDIN_FILENO);
        dup2(terminal.slave(), STDOUT_FILENO);
        dup2(terminal.slave(), STDERR_FILENO);
        if (chdir(workingDirectory.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        for (const std::string& change : environment) {
            // The first '=' splits the entry: "A=b=c" sets A to "b=c", and "A=" sets it to an
            // empty value.
            const std::size_t equals = change.find('=');
            if (equals == std::string::npos)
                unsetenv(change.c_str());
            else
                setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
        }
        std::vector<std::string> storage = {KravelBinary().string()};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : storage) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool exited = false;
    // Read while the program runs, so that it never waits on a full
    // terminal; then what is left.
    for (;;) {
        pollfd fd{terminal.master(), POLLIN, 0};
        // Once the child has exited, poll no longer waits: it just picks up what the terminal
        // still holds, and the loop ends when that is drained.
        if (poll(&fd, 1, exited ? 0 : 20) > 0) {
            char buffer[4096];
            const ssize_t got = read(terminal.master(), buffer, sizeof buffer);
            if (got > 0) {
                run.shown.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
        }
        if (exited) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // exitCode is still -1 here, while shown keeps what was read before the kill.
            return run;
        }
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace kravel::testing
