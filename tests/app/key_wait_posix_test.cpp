// The real wait on a terminal: it happens only when both standard input and
// standard output are terminals, which it leaves as it found them, also when
// a signal ends it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "child_process.h"
#include "pseudo_terminal.h"

namespace {

using kravel::testing::KravelBinary;
using kravel::testing::PseudoTerminal;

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

// A signal that ends the process during the wait ends it as it would have,
// but only after the terminal has its line editing and echo back: shells
// like dash do not repair it.
TEST(KeyWait, ASignalDuringTheWaitLeavesTheTerminalAsItWas)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ready());
        const pid_t pid = StartUsage(terminal, true);
        ASSERT_NE(terminal.ReadUntil("Press any key", 5000).find("Press any key"), std::string::npos);
        // The prompt comes just before the terminal is switched.
        termios during{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            usleep(10 * 1000);
            ASSERT_EQ(tcgetattr(terminal.slave(), &during), 0);
        } while ((during.c_lflag & ECHO) && std::chrono::steady_clock::now() < deadline);
        ASSERT_FALSE(during.c_lflag & ECHO) << "the wait switches echo off";

        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        termios after{};
        ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
        EXPECT_TRUE(after.c_lflag & ICANON) << "line editing is back on";
        EXPECT_TRUE(after.c_lflag & ECHO) << "echo is back on";
    }
}

TEST(KeyWait, OutputToAFileNeverWaits)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const pid_t pid = StartUsage(terminal, false);
    EXPECT_EQ(WaitFor(pid, 5000), 0) << "no key was given, and none is awaited";
}

}  // namespace
