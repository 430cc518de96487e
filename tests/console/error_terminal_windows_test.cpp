// Standard error is taken as a terminal only when it is a console: a pipe, a
// file and the null device (a character device, which the C runtime calls a
// terminal) get no status line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>

#include "console/error_terminal.h"
#include "temp_dir.h"

namespace {

// Puts fd in the place of standard error while it lives.
class ErrorStreamSwap {
public:
    explicit ErrorStreamSwap(int fd) : saved_(_dup(_fileno(stderr))) { _dup2(fd, _fileno(stderr)); }
    ~ErrorStreamSwap()
    {
        _dup2(saved_, _fileno(stderr));
        _close(saved_);
    }
    ErrorStreamSwap(const ErrorStreamSwap&) = delete;
    ErrorStreamSwap& operator=(const ErrorStreamSwap&) = delete;

private:
    int saved_;
};

TEST(OpenErrorTerminal, NoneOnAPipeAFileOrTheNullDevice)
{
    const kravel::testing::TempDir dir;
    int pipeEnds[2];
    ASSERT_EQ(_pipe(pipeEnds, 4096, _O_BINARY), 0);
    const int file = _wopen((dir / "log.txt").wstring().c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0600);
    const int nullDevice = _open("NUL", _O_WRONLY);
    ASSERT_GE(file, 0);
    ASSERT_GE(nullDevice, 0);
    for (const int fd : {pipeEnds[1], file, nullDevice}) {
        const ErrorStreamSwap swap(fd);
        EXPECT_EQ(PKG::OpenErrorTerminal(), nullptr) << "descriptor " << fd;
    }
    for (const int fd : {pipeEnds[0], pipeEnds[1], file, nullDevice}) _close(fd);
}

}  // namespace
