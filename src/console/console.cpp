/*
 * Cuts a text at its newlines for Out(); a text that ends in one yields a last, empty line.
 */
#include "console/console.h"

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

}  // namespace PKG
