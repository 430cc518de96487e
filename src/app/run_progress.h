#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/run_options.h"
#include "console/progress_console.h"
#include "console/progress_line.h"
#include "console/relay_console.h"
#include "console/terminal.h"
#include "io/output_tree.h"

namespace PKG {

// Where a run may keep its progress line.
struct ProgressTerminal {
    // Standard error as a terminal, or null when it is none; without it (or
    // when it gives null) no line is ever drawn.
    std::function<std::unique_ptr<Terminal>()> open;
    // Standard output goes to that terminal too, so its lines must also be
    // kept off the progress line.
    bool outputOnTerminal = false;
};

// Whether a run shows the progress line, when standard error is a terminal:
// by default for a directory, with --progress for a single input too; never
// with --no-progress, nor for a listing, which writes nothing.
bool WantsProgressLine(const RunOptions& options, bool directory);

// The progress line of one run, for as long as it lives: it puts the line in
// front of the run's console, so that every line of the run is printed
// around it, and draws how many inputs are done out of the total, the
// current one, the bytes written (looked at each time the output tree
// creates a file) and the time elapsed. When it goes, the line is removed
// and the console's lines go straight through again.
//
// Without a terminal, or when not wanted, it does nothing at all.
//
// The output tree draws the line from whatever thread creates a file, while
// other threads may say lines through the console: the state is kept under
// a lock, and the line is drawn through the console in front of it, which
// keeps drawings and lines apart.
class RunProgress {
public:
    RunProgress(RelayConsole& console, OutputTree& outputs, const ProgressTerminal& terminal, bool wanted,
                std::size_t total);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // Work on the input shown as `current` begins.
    void Begin(const std::string& current);
    // The current input is done.
    void Done();

private:
    void Draw();
    // Draw, with mutex_ held.
    void DrawLocked();

    RelayConsole& console_;
    Console& lines_;
    OutputTree& outputs_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<ProgressLine> line_;
    std::unique_ptr<ProgressConsole> aroundLine_;
    std::mutex mutex_;
    ProgressState state_;
};

}  // namespace PKG
