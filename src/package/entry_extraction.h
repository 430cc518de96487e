#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "io/binary_reader.h"
#include "io/console.h"
#include "io/outcome.h"
#include "io/output_tree.h"
#include "package/package_entry.h"

namespace PKG {

// Writes the entries of one package below an output directory, one at a
// time, through one buffer that only grows.
//
// For each entry it refuses a name that would leave the output directory,
// prints the entry's "convert file: " line, and writes the entry's bytes
// from the data area. An entry whose data runs past the end of the package
// is written with the bytes there are.
class EntryExtraction {
public:
    struct Settings {
        // Print a "convert file: " line for every entry written.
        bool convertLines = true;
        // Leave alone what stands at an entry's path from before the run,
        // unless it is a regular file of another size than the entry's: that
        // is what an interrupted run left.
        bool keepExisting = false;
    };

    EntryExtraction(BinaryReader& reader, std::uint64_t dataStart, std::filesystem::path outDir, OutputTree& outputs,
                    Console& console, Settings settings);

    // Kept, without a line, for an entry left as it was (keepExisting).
    // Failed for a refused name, an entry cut short, one too large for
    // memory, or a file that could not be created or written completely (its
    // line has been printed by the output tree or the writer then).
    Outcome Extract(const PackageEntry& entry);

    // Where an entry is written.
    std::filesystem::path OutputPath(const PackageEntry& entry) const { return outDir_ / entry.path; }

    // Gives back a large buffer, so that the entry's bytes and a decoded
    // texture are not held at once.
    void ReleaseLargeBuffer();

private:
    BinaryReader& reader_;
    std::uint64_t dataStart_;
    std::filesystem::path outDir_;
    OutputTree& outputs_;
    Console& console_;
    Settings settings_;
    std::string buffer_;
};

}  // namespace PKG
