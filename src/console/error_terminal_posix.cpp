#include "console/error_terminal.h"

#include <cstdio>
#include <cstdlib>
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

// A terminal that names no type, or the type "dumb", may not know "\x1b[K":
// it would print the escapes as they are, and the line is left out.
bool TakesCursorControls()
{
    const char* type = std::getenv("TERM");
    return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

}  // namespace

std::unique_ptr<Terminal> OpenErrorTerminal()
{
    if (isatty(STDERR_FILENO) != 1 || !TakesCursorControls()) return nullptr;
    return std::make_unique<ErrorStreamTerminal>();
}

}  // namespace PKG
