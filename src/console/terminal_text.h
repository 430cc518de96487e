#pragma once

#include <string>
#include <string_view>

namespace PKG {

// A line made safe to show on a terminal: every byte below 0x20, the byte
// 0x7F, and the C1 controls as UTF-8 encodes them (0xC2 followed by 0x80 to
// 0x9F) become "\x" and two lower-case hex digits per byte, so that a name
// can neither move the cursor, erase or retitle anything, nor split its line.
// Every other byte, the rest of UTF-8 included, stays as it is.
std::string EscapeForTerminal(std::string_view line);

}  // namespace PKG
