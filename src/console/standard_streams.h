#pragma once

#include <string_view>

#include "console/console.h"

namespace PKG {

// The process's standard output and standard error as a Console.
//
// On a terminal a line's control bytes are shown escaped (terminal_text.h),
// and a Windows console is given the line in UTF-16, converted from the
// file-name code page; into pipes and files every byte goes as it is.
//
// Writes to standard output are checked: the first one that fails is said
// once on standard error, "kravel: write error on standard output:
// <reason>", and Finish() then gives false. Standard error is not checked:
// there is nowhere left to say that it failed.
class StandardStreams final : public Console {
public:
    StandardStreams();

    void Out(std::string_view line) override;
    void Err(std::string_view line) override;

    // Standard output was closed when the program started (the null device
    // stands in for it): lines written to it are lost.
    void OutputWasClosed() { outputClosed_ = true; }

    // Flushes standard output; false when a line written to it was lost,
    // which has been said then.
    bool Finish();

private:
    void OutputFailed(int error);

    bool outIsTerminal_;
    bool errIsTerminal_;
    bool outputClosed_ = false;
    bool anyOutput_ = false;
    int outputError_ = 0;
};

}  // namespace PKG
