// Standard error is taken as a terminal only when it is one, and then says
// its width.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/error_terminal.h"

namespace {

// Puts fd in the place of standard error while it lives.
class ErrorStreamSwap {
public:
    explicit ErrorStreamSwap(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
    ~ErrorStreamSwap()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Sets TERM (or, for null, removes it) while it lives.
class TermSwap {
public:
    explicit TermSwap(const char* term)
    {
        if (const char* saved = getenv("TERM")) saved_ = saved;
        Set(term);
    }
    ~TermSwap() { Set(saved_ ? saved_->c_str() : nullptr); }
    static void Set(const char* term)
    {
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
    }

private:
    std::optional<std::string> saved_;
};

// A pseudo-terminal pair, open while it lives; Open() says whether both
// ends are there.
class PseudoTerminal {
public:
    PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        if (const char* name = ptsname(master_)) slave_ = open(name, O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal()
    {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Open() const { return master_ >= 0 && slave_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

private:
    int master_;
    int slave_ = -1;
};

TEST(OpenErrorTerminal, OnAPseudoTerminalWithItsWidth)
{
    const TermSwap term("xterm");
    constexpr std::string_view kDrawing = "\r[0/1]\x1b[K";
    const PseudoTerminal pty;
    ASSERT_TRUE(pty.Open());
    const int master = pty.Master();
    const int slave = pty.Slave();
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 57;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    {
        const ErrorStreamSwap swap(slave);
        const std::unique_ptr<PKG::Terminal> terminal = PKG::OpenErrorTerminal();
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(terminal->Columns(), 57u);
        terminal->Write(kDrawing);
    }
    char seen[32] = {};
    const ssize_t got = read(master, seen, sizeof seen);
    EXPECT_EQ(std::string_view(seen, got > 0 ? static_cast<std::size_t>(got) : 0), kDrawing);
}

// A terminal of type "dumb", or of none, may print "\x1b[K" as it is.
TEST(OpenErrorTerminal, NoneWhereTermIsDumbEmptyOrUnset)
{
    const PseudoTerminal pty;
    ASSERT_TRUE(pty.Open());
    const struct {
        const char* term;  // null: unset
        bool terminal;
    } cases[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm", true}, {"linux", true}};
    {
        const ErrorStreamSwap swap(pty.Slave());
        const TermSwap term(nullptr);
        for (const auto& c : cases) {
            TermSwap::Set(c.term);
            EXPECT_EQ(PKG::OpenErrorTerminal() != nullptr, c.terminal) << (c.term ? c.term : "(unset)");
        }
    }
}

TEST(OpenErrorTerminal, NoneOnAPipeOrAFile)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int file = open("/dev/null", O_WRONLY);
    for (const int fd : {pipeEnds[1], file}) {
        const ErrorStreamSwap swap(fd);
        EXPECT_EQ(PKG::OpenErrorTerminal(), nullptr);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(file);
}

}  // namespace
