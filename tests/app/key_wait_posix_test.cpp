// The real wait on a terminal: it happens only when both standard input and
// standard output are terminals, which it leaves as it found them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "child_process.h"

namespace {

using kravel::testing::KravelBinary;

// A pseudo-terminal whose other end the test holds.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal()
    {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool Ready() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // What the program wrote to the terminal within the time given, until
    // `until` appears.
    std::string ReadUntil(const std::string& until, int milliseconds) const
    {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (seen.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        return seen;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Starts kravel without arguments, its standard input on the terminal and its
// standard output on the terminal or on /dev/null.
pid_t StartUsage(const PseudoTerminal& terminal, bool outputOnTerminal)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(terminal.slave(), STDIN_FILENO);
        const int out = outputOnTerminal ? terminal.slave() : open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        const std::string program = KravelBinary().string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the child is still running after the time given
// (it is then killed).
int WaitFor(pid_t pid, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10 * 1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeyWait, OnATerminalTheUsageWaitsForOneKeyAndRestoresTheTerminal)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const pid_t pid = StartUsage(terminal, true);
    const std::string shown = terminal.ReadUntil("Press any key", 5000);
    EXPECT_NE(shown.find("usage:"), std::string::npos) << shown;
    ASSERT_NE(shown.find("Press any key"), std::string::npos) << shown;
    usleep(200 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program waits until a key comes";

    ASSERT_EQ(write(terminal.master(), "k", 1), 1);
    EXPECT_EQ(WaitFor(pid, 5000), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON) << "line editing is back on";
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo is back on";
}

TEST(KeyWait, OutputToAFileNeverWaits)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const pid_t pid = StartUsage(terminal, false);
    EXPECT_EQ(WaitFor(pid, 5000), 0) << "no key was given, and none is awaited";
}

}  // namespace
