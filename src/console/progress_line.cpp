#include "console/progress_line.h"

#include <utility>

#include "console/terminal_text.h"

namespace PKG {
namespace {

constexpr std::string_view kEraseLine = "\r\x1b[K";
// Used when the terminal does not say how wide it is.
constexpr unsigned kDefaultColumns = 80;

// "1023 B", "1.5 KiB", "12.3 MiB": one decimal, cut rather than rounded, so
// that the figure never runs ahead of what was written.
std::string HumanBytes(std::uint64_t bytes)
{
    constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    std::size_t unit = 0;
    std::uint64_t size = 1024;
    while (unit + 1 < std::size(kUnits) && bytes / size >= 1024) {
        size *= 1024;
        ++unit;
    }
    const std::uint64_t whole = bytes / size;
    // size is at most 2^60, so ten times the remainder still fits.
    const std::uint64_t tenth = bytes % size * 10 / size;
    return std::to_string(whole) + "." + std::to_string(tenth) + " " + kUnits[unit];
}

// "0:05", "12:34", "1:02:03".
std::string Elapsed(std::chrono::steady_clock::duration elapsed)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const auto total = seconds > 0 ? static_cast<unsigned long long>(seconds) : 0ULL;
    auto twoDigits = [](unsigned long long value) {
        std::string digits = std::to_string(value);
        if (digits.size() < 2) digits.insert(digits.begin(), '0');
        return digits;
    };
    const unsigned long long hours = total / 3600;
    const unsigned long long minutes = total / 60 % 60;
    const std::string tail = twoDigits(total % 60);
    if (hours == 0) return std::to_string(minutes) + ":" + tail;
    return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + tail;
}

// Keeps the text within columns - 1 places, so that the cursor never reaches
// the last column, where some terminals wrap. A byte is counted as one
// place: no UTF-8 character is wider than its bytes, so the line can fall
// short of the width but never overflow it. The cut falls before a
// character, never inside one.
void CutToWidth(std::string& text, unsigned columns)
{
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    if (text.size() <= room) return;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

}  // namespace

ProgressLine::ProgressLine(Terminal& terminal, Clock clock)
    : terminal_(&terminal), clock_(std::move(clock)), start_(clock_())
{
}

ProgressLine::~ProgressLine()
{
    Finish();
}

void ProgressLine::Draw(const ProgressState& state)
{
    if (!terminal_) return;
    state_ = state;
    hasState_ = true;
    if (shown_ && clock_() - lastShown_ < kRedrawInterval) return;
    Show();
}

void ProgressLine::Erase()
{
    if (!terminal_ || !shown_) return;
    terminal_->Write(kEraseLine);
    shown_ = false;
}

void ProgressLine::Redraw()
{
    if (!terminal_ || shown_ || !hasState_) return;
    Show();
}

void ProgressLine::Finish()
{
    Erase();
    terminal_ = nullptr;
}

void ProgressLine::Show()
{
    const std::chrono::steady_clock::time_point now = clock_();
    std::string text = "[";
    text += std::to_string(state_.done);
    text += '/';
    text += std::to_string(state_.total);
    text += "] ";
    text += HumanBytes(state_.bytesWritten);
    text += ' ';
    text += Elapsed(now - start_);
    text += ' ';
    text += EscapeForTerminal(state_.current, terminal_->StrayBytes());
    const unsigned columns = terminal_->Columns();
    CutToWidth(text, columns > 0 ? columns : kDefaultColumns);

    std::string drawing(1, '\r');
    drawing += text;
    drawing += "\x1b[K";
    terminal_->Write(drawing);
    lastShown_ = now;
    shown_ = true;
}

}  // namespace PKG
