#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "console/terminal.h"

namespace PKG {

// Where a run over many inputs stands.
struct ProgressState {
    std::size_t done = 0;   // inputs finished
    std::size_t total = 0;  // inputs in the run
    // The input being worked on, as bytes ("sub/a.pkg"); shown with its
    // control characters escaped.
    std::string current;
    std::uint64_t bytesWritten = 0;
};

// One status line kept at the bottom of a terminal while a run goes on:
//   [3/20] 12.3 MiB 0:05 sub/a.pkg
// inputs done of the total, bytes written, time elapsed, the current input.
// It is drawn as "\r", the text cut to the terminal's width, and "\x1b[K"
// (erase to the end of the line), so each drawing covers the one before; it
// is erased as "\r\x1b[K".
//
// Other lines must not land on it: the console erases it before each line
// and draws it again after (ProgressConsole). Drawings of new states are
// spaced by at least kRedrawInterval, with no thread: a state that comes
// sooner is kept and shown by the next drawing.
//
// One thread at a time: ProgressConsole serialises a line that is drawn
// from several threads.
//
// Whether there is a line at all is the caller's choice: a line without a
// terminal (default constructed) draws nothing, and one must never be made
// for a standard error that is no terminal (OpenErrorTerminal).
class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // A line that draws nothing.
    ProgressLine() = default;
    // A line on terminal; the elapsed time counts from this construction, by
    // clock.
    explicit ProgressLine(Terminal& terminal, Clock clock = std::chrono::steady_clock::now);
    // Removes the line if it is still shown.
    ~ProgressLine();

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Enabled() const { return terminal_ != nullptr; }

    // Takes the run's new state and draws it, unless the last drawing was
    // less than kRedrawInterval ago.
    void Draw(const ProgressState& state);
    // Takes the line off the screen, if it is on it, before another line is
    // printed.
    void Erase();
    // Draws the latest state at once after that line, if the line had been
    // drawn before.
    void Redraw();
    // Takes the line off the screen for good; nothing is drawn after.
    void Finish();

private:
    void Show();

    Terminal* terminal_ = nullptr;
    Clock clock_;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastShown_{};
    ProgressState state_;
    bool hasState_ = false;
    bool shown_ = false;
};

}  // namespace PKG
