#pragma once

#include <string>
#include <string_view>

namespace PKG {

// What a byte 0x80 to 0x9F that is no part of a valid UTF-8 sequence is to a
// terminal. One that reads bytes (a POSIX terminal) may be in an 8-bit mode
// and take it as a C1 control: 0x9B is CSI there, and "\x9b2J" clears the
// screen. A Windows console is given the line in UTF-16, converted from the
// code page, where such a byte is a letter (0x80 is the euro sign in code
// page 1252).
enum class StrayC1 { Control, Letter };

// A line made safe to show on a terminal: every byte below 0x20, the byte
// 0x7F, the C1 controls as UTF-8 encodes them (0xC2 followed by 0x80 to
// 0x9F), and, where they are controls, bytes 0x80 to 0x9F outside a valid
// UTF-8 sequence become "\x" and two lower-case hex digits per byte, so that
// a name can neither move the cursor, erase or retitle anything, nor split
// its line. Every other byte, the rest of UTF-8 included, stays as it is.
std::string EscapeForTerminal(std::string_view line, StrayC1 stray = StrayC1::Control);

}  // namespace PKG
