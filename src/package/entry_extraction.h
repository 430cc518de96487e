#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "io/output_tree.h"
#include "package/package_entry.h"

namespace PKG {

// Writes the entries of one package below an output directory, one at a
// time, through one buffer that only grows.
//
// For each entry it refuses a name that would leave the output directory,
// says the entry's "convert file: " line, and writes the entry's bytes
// from the data area. An entry whose data runs past the end of the package
// is written with the bytes there are.
class EntryExtraction {
public:
    struct Settings {
        // Say a "convert file: " line for every entry written.
        bool convertLines = true;
        // Leave alone what stands at an entry's path from before the run,
        // unless it is a regular file of another size than the entry's: that
        // is what an interrupted run left.
        bool keepExisting = false;
    };

    EntryExtraction(BinaryReader& reader, std::uint64_t dataStart, std::filesystem::path outDir, OutputTree& outputs,
                    Settings settings);

    // Kept, without a line, for an entry left as it was (keepExisting).
    // Failed for a refused name, an entry cut short, one too large for
    // memory, or a file that could not be created or written completely,
    // with the lines of the output tree or the writer then. Every outcome
    // but Kept starts with the entry's "convert file: " line, where the
    // settings ask for it. Read and then Write, through the extraction's own
    // buffer.
    Outcome Extract(const PackageEntry& entry);

    // What reading an entry's bytes came to.
    struct EntryBytes {
        // Failed for a refused name or an entry too large for memory;
        // nothing was read then.
        Outcome problem;
        bool refused = false;
        // The problem is that memory ran out.
        bool outOfMemory = false;
        // Bytes read, and the size the table gives.
        std::size_t got = 0;
        std::uint32_t size = 0;
    };
    // The first half of Extract: checks the name and reads the entry's bytes
    // into buffer, which is resized to fit and never shrunk. Says nothing
    // and touches no output, so it may run ahead of the writing.
    EntryBytes Read(const PackageEntry& entry, std::string& buffer);
    // The second half: keeps what stands there (keepExisting), says the
    // entry's line and writes the bytes Read gave. Everything of the entry
    // that touches the output tree happens here.
    Outcome Write(const PackageEntry& entry, const EntryBytes& bytes, const char* data) const;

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
    Settings settings_;
    std::string buffer_;
};

}  // namespace PKG
