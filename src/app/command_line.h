#pragma once

#include <string>
#include <variant>

#include "app/run_options.h"

namespace PKG {

// Why a command line was not accepted: the one line to print on standard
// error. Nothing of the run is done after it, and the run ends with status 1.
struct CommandLineError {
    std::string message;
    // More than two positional arguments: the usage text follows the line on
    // standard output, as it always has.
    bool showUsage = false;
};

// Threads beyond this gain nothing and only cost memory; a larger -j is refused.
inline constexpr unsigned kMaxJobs = 1024;

// Reads `kravel [OPTION]... INPUT [OUTPUT]` the way GNU tools do:
// - short options combine (-ln), and the last of a group may take a value
//   from the rest of its word or from the next word (-i'*.tex', -i '*.tex');
// - a long option takes its value after '=' or from the next word
//   (--include=*.tex, --include '*.tex'); the next word is taken whatever it
//   looks like, so -x -foo excludes "-foo";
// - options may stand before, between and after the positional arguments;
// - "--" ends the options, and a lone "-" is a positional argument.
// Long options must be written in full; the last of repeated -j, --progress
// and --no-progress counts.
//
// The first problem in the order of the words is the one reported. Without
// one, --help and then --version win over everything else; then the
// positional arguments must be one or two (INPUT and an optional OUTPUT), and
// --json needs --list.
std::variant<RunOptions, CommandLineError> ParseCommandLine(int argc, const char* const* argv);

}  // namespace PKG
