#include "console/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "console/standard_descriptors.h"
#include "console/standard_streams_native.h"
#include "console/terminal_text.h"
#include "io/interruption.h"

namespace PKG {
namespace {

// Writes the line and its end and flushes; 0, or the error number of the
// first failure.
int WriteLine(std::FILE* stream, std::string_view line, bool terminal)
{
    std::string escaped;
    if (terminal) {
        // A console that takes the line as UTF-16 reads stray bytes as
        // letters of its code page; a terminal that takes bytes may not.
        if (const std::optional<int> error = WriteToConsole(stream, EscapeForTerminal(line, StrayC1::Letter)))
            return *error;
        escaped = EscapeForTerminal(line, StrayC1::Control);
        line = escaped;
    }
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                         std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
    if (written) return 0;
    const int error = errno != 0 ? errno : EIO;
    // A closed pipe ends the run as its signal would.
    if (error == EPIPE) Interruption::BrokenPipe();
    // Lines after a failure are tried afresh, not kept back by it.
    std::clearerr(stream);
    return error;
}

}  // namespace

StandardStreams::StandardStreams() : outIsTerminal_(IsTerminal(stdout)), errIsTerminal_(IsTerminal(stderr)) {}

void StandardStreams::Out(std::string_view line)
{
    anyOutput_ = true;
    const int error = WriteLine(stdout, line, outIsTerminal_);
    if (error != 0) OutputFailed(error);
}

void StandardStreams::Err(std::string_view line)
{
    WriteLine(stderr, line, errIsTerminal_);
}

void StandardStreams::OutputFailed(int error)
{
    if (outputError_ != 0) return;
    outputError_ = error;
    Err(std::string("kravel: write error on standard output: ") + std::strerror(error));
}

bool StandardStreams::Finish()
{
    errno = 0;
    if (std::fflush(stdout) != 0) OutputFailed(errno != 0 ? errno : EIO);
    if (outputClosed_ && anyOutput_) OutputFailed(EBADF);
    return outputError_ == 0;
}

}  // namespace PKG
