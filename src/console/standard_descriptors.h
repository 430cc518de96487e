#pragma once

#include <cstdio>

namespace PKG {

// Which of the standard input, output and error were closed when the
// program started.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens the null device on every standard descriptor that is closed, so that
// no file the program opens later can take its number and receive console
// lines. Call it first thing in main().
ClosedStandardStreams OpenNullOnClosedStandardStreams();

// Whether the stream writes to a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace PKG
