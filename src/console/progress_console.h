#pragma once

#include <string_view>

#include "console/console.h"
#include "console/progress_line.h"

namespace PKG {

// A console that keeps a progress line out of the way of its lines: the line
// is erased before each line is said and drawn again after it, so that it
// stays the last line of the terminal.
class ProgressConsole final : public Console {
public:
    // outputOnTerminal: standard output goes to the terminal too. When it
    // goes to a file or a pipe its lines cannot land on the progress line,
    // which is then left standing for them.
    ProgressConsole(Console& lines, ProgressLine& progress, bool outputOnTerminal);

    void Out(std::string_view line) override;
    void Err(std::string_view line) override;

private:
    Console& lines_;
    ProgressLine& progress_;
    bool outputOnTerminal_;
};

}  // namespace PKG
