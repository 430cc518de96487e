/*
 * Decides whether a run wants a progress line and keeps that line up to date. The constructor
 * routes the console through it and hooks file creation to Draw; when no terminal is opened, line_
 * stays null and later calls only update the state. Begin, Done and Draw take mutex_ before
 * DrawLocked.
 */
#include "app/run_progress.h"

namespace PKG {

bool WantsProgressLine(const RunOptions& options, bool directory)
{
    if (options.list) return false;
    switch (options.progress) {
    case ProgressMode::Shown: return true;
    case ProgressMode::Hidden: return false;
    case ProgressMode::Automatic: break;
    }
    return directory;
}

RunProgress::RunProgress(RelayConsole& console, OutputTree& outputs, const ProgressTerminal& terminal, bool wanted,
                         std::size_t total)
    : console_(console), lines_(console.Target()), outputs_(outputs)
{
    state_.total = total;
    if (!wanted || !terminal.open) return;
    terminal_ = terminal.open();
    if (!terminal_) return;
    line_ = std::make_unique<ProgressLine>(*terminal_);
    aroundLine_ = std::make_unique<ProgressConsole>(lines_, *line_, terminal.outputOnTerminal);
    // aroundLine_ must exist before the console is routed to it and before the hook can call Draw.
    console_.RouteTo(*aroundLine_);
    outputs_.WhenFileCreated([this] { Draw(); });
}

RunProgress::~RunProgress()
{
    if (!line_) return;
    // No drawing runs once the hook is gone; a line said meanwhile on
    // another thread still finds the line erased, and nothing draws it
    // again.
    outputs_.WhenFileCreated(nullptr);
    aroundLine_->Finish();
    // aroundLine_ goes with this object, so the console must be back on its own target first.
    console_.RouteTo(lines_);
}

void RunProgress::Begin(const std::string& current)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.current = current;
    DrawLocked();
}

void RunProgress::Done()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++state_.done;
    DrawLocked();
}

void RunProgress::Draw()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    DrawLocked();
}

void RunProgress::DrawLocked()
{
    if (!line_) return;
    state_.bytesWritten = outputs_.BytesWritten();
    aroundLine_->Draw(state_);
}

}  // namespace PKG
