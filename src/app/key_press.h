#pragma once

namespace PKG {

// Holds the console open until the user presses a key, for people who start
// the program by double-clicking it. On Windows this is the command
// processor's "pause". Elsewhere it waits for one key, and only when both
// standard input and standard output are terminals: a script never waits.
void WaitForKeyPress();

}  // namespace PKG
