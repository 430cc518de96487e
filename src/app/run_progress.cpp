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
    console_.RouteTo(*aroundLine_);
    outputs_.WhenFileCreated([this] { Draw(); });
}

RunProgress::~RunProgress()
{
    if (!line_) return;
    outputs_.WhenFileCreated(nullptr);
    line_->Finish();
    console_.RouteTo(lines_);
}

void RunProgress::Begin(const std::string& current)
{
    state_.current = current;
    Draw();
}

void RunProgress::Done()
{
    ++state_.done;
    Draw();
}

void RunProgress::Draw()
{
    if (!line_) return;
    state_.bytesWritten = outputs_.BytesWritten();
    line_->Draw(state_);
}

}  // namespace PKG
