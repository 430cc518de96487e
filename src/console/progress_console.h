#pragma once

#include <mutex>
#include <string_view>

#include "console/console.h"
#include "console/progress_line.h"

namespace PKG {

// A console that keeps a progress line out of the way of its lines: the line
// is erased before each line is said and drawn again after it, so that it
// stays the last line of the terminal.
//
// Lines and drawings may come from several threads: each line, with the
// erasing and drawing around it, and each drawing is written whole before
// the next one begins. The progress line is then drawn and finished only
// through this console.
class ProgressConsole final : public Console {
public:
    // outputOnTerminal: standard output goes to the terminal too. When it
    // goes to a file or a pipe its lines cannot land on the progress line,
    // which is then left standing for them.
    ProgressConsole(Console& lines, ProgressLine& progress, bool outputOnTerminal);

    void Out(std::string_view line) override;
    void Err(std::string_view line) override;

    // ProgressLine::Draw and ProgressLine::Finish, between the lines.
    void Draw(const ProgressState& state);
    void Finish();

private:
    std::mutex mutex_;
    Console& lines_;
    ProgressLine& progress_;
    bool outputOnTerminal_;
};

}  // namespace PKG
