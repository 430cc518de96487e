#include "console/error_terminal.h"

#include <cstdio>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace PKG {
namespace {

class ErrorStreamTerminal final : public Terminal {
public:
    // Through the C stream, which the console's lines on standard error also
    // pass through unbuffered, so that the two keep their order.
    void Write(std::string_view bytes) override
    {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }

    unsigned Columns() override
    {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
        return size.ws_col;
    }
};

}  // namespace

std::unique_ptr<Terminal> OpenErrorTerminal()
{
    if (isatty(STDERR_FILENO) != 1) return nullptr;
    return std::make_unique<ErrorStreamTerminal>();
}

}  // namespace PKG
