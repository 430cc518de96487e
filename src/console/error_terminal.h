#pragma once

#include <memory>

#include "console/terminal.h"

namespace PKG {

// Standard error as a terminal, or null when it is none (a pipe, a file, a
// console that cannot take cursor controls, a POSIX terminal whose TERM is
// "dumb", empty or unset): a status line is for people watching, and must
// never reach a log or a terminal that would print its escapes. One form per
// platform (error_terminal_posix.cpp, error_terminal_windows.cpp).
std::unique_ptr<Terminal> OpenErrorTerminal();

}  // namespace PKG
