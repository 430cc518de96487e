/*
 * Wraps another console and a progress line, with one mutex held across each erase, line and
 * redraw. Redraw() does not wait for the redraw interval, so the progress line is back at once.
 * After Finish() erasing and redrawing do nothing, and lines simply pass through.
 */
#include "console/progress_console.h"

namespace PKG {

ProgressConsole::ProgressConsole(Console& lines, ProgressLine& progress, bool outputOnTerminal)
    : lines_(lines), progress_(progress), outputOnTerminal_(outputOnTerminal)
{
}

void ProgressConsole::Out(std::string_view line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!outputOnTerminal_) {
        lines_.Out(line);
        return;
    }
    progress_.Erase();
    lines_.Out(line);
    progress_.Redraw();
}

void ProgressConsole::Err(std::string_view line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_.Erase();
    lines_.Err(line);
    progress_.Redraw();
}

void ProgressConsole::Draw(const ProgressState& state)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_.Draw(state);
}

void ProgressConsole::Finish()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_.Finish();
}

}  // namespace PKG
