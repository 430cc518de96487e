#pragma once

#include <span>
#include <string_view>

namespace PKG {

enum class OptionId {
    Help,
    Version,
    List,
    Json,
    Include,
    Exclude,
    NoConvert,
    KeepExisting,
    Quiet,
    Decode,
    Dds,
    Pack,
    Header,
    Jobs,
    PngLevel,
    Memory,
    Progress,
    NoProgress,
    Encode,
    Format,
    Mipmaps,
    Lz4,
    Quality,
    Like,
    Pow2,
};

// One option of the command line, as the parser reads it and the help text
// shows it.
struct OptionSpec {
    OptionId id;
    char shortName;             // '\0' for an option with a long name only
    std::string_view longName;  // without the leading "--"
    std::string_view valueName; // empty for an option that takes no value
    std::string_view description;

    bool TakesValue() const { return !valueName.empty(); }
};

// Every option, in the order the help text lists them.
std::span<const OptionSpec> OptionTable();

}  // namespace PKG
