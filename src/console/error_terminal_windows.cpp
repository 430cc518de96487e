#include "console/error_terminal.h"

#include <cstdio>
#include <io.h>
#include <string_view>
#include <windows.h>

namespace PKG {
namespace {

class ErrorConsoleTerminal final : public Terminal {
public:
    explicit ErrorConsoleTerminal(HANDLE console) : console_(console) {}

    void Write(std::string_view bytes) override
    {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }

    unsigned Columns() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(console_, &info)) return 0;
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        return columns > 0 ? static_cast<unsigned>(columns) : 0;
    }

    // The console reads the bytes in its code page.
    StrayC1 StrayBytes() const override { return StrayC1::Letter; }

private:
    HANDLE console_;
};

}  // namespace

// The line is drawn with VT sequences; a console that cannot be switched to
// them (before Windows 10) gets no line.
std::unique_ptr<Terminal> OpenErrorTerminal()
{
    if (!_isatty(_fileno(stderr))) return nullptr;
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return nullptr;
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        !SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return nullptr;
    return std::make_unique<ErrorConsoleTerminal>(console);
}

}  // namespace PKG
