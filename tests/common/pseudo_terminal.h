#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kravel::testing {

// A pseudo-terminal whose other end the test holds: what a program writes to
// the terminal side can be read from the test's side, and the test can type.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ready() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    // The terminal side, for a child's standard streams.
    int slave() const { return slave_; }

    // No translation of line ends on output, so that the bytes read are the
    // bytes written.
    void PassBytesUnchanged() const;

    // What the program wrote to the terminal within the time given, until
    // `until` appears.
    std::string ReadUntil(const std::string& until, int milliseconds) const;

private:
    int master_ = -1;
    int slave_ = -1;
};

struct TerminalRun {
    // Exit status, or -1 when the program did not exit by itself in time.
    int exitCode = -1;
    // Everything the program wrote to its standard output and error, both of
    // which were the terminal, in the order written.
    std::string shown;
};

// Why this system has no pseudo-terminal to run a program on, for a test to
// skip with; empty where it has one (Windows has none: a console is no
// device a test can read back from).
std::string TerminalsUnavailable();

// Runs the kravel executable with its standard output and error on a fresh
// pseudo-terminal (bytes passed unchanged) and no standard input, with TERM
// set to "xterm" whatever the tests run in. environment changes the child's
// environment after that: "NAME=value" sets a variable, "NAME" removes it.
TerminalRun RunKravelOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                                const std::vector<std::string>& environment = {});

}  // namespace kravel::testing
