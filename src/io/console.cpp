#include "io/console.h"

#include "io/standard_streams.h"

namespace PKG {

void Console::OutLines(std::string_view text)
{
    for (;;) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            Out(text);
            return;
        }
        Out(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
}

Console& StandardConsole()
{
    // main() keeps its own StandardStreams, to check them at the end; this
    // one serves callers that need no such check.
    static StandardStreams console;
    return console;
}

}  // namespace PKG
