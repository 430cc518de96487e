#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/input_collection.h"
#include "app/run_context.h"
#include "console/console.h"
#include "io/binary_reader.h"
#include "io/outcome.h"
#include "package/entry_selection.h"

namespace PKG {

// What a listing shows besides the entries themselves.
struct ListingSettings {
    // One JSON object per line instead of a table.
    bool json = false;
    // The converted files as --decode would write them.
    bool decode = false;
    // No texture is converted: no output is shown for them.
    bool noConvert = false;
    // The converted files as --dds would write them.
    bool dds = false;
};

// Lists what packages and textures hold and writes nothing. It reads a
// package's entry table and, of each texture entry, only its headers and
// mipmap records. What an extraction would report about an entry (refused,
// cut short, a texture that cannot be read) stands in that entry's own line,
// so a package that could be read gives no line on standard error.
//
// One line per listed entry, in table order: the size right-aligned in 10
// columns, two blanks, the stored name, and for a texture two blanks and what
// it holds, e.g.
//   "   2796246  materials/sky.tex  DXT5 2048x2048, picture 1920x1080, 12 mipmaps, LZ4 -> .unknown"
// A refused entry ends with "  (refused)", one cut short with
// "  (truncated, <n> of <size> bytes)".
class Listing {
public:
    Listing(Console& console, const EntrySelection& selection, ListingSettings settings);

    // outDir: where an extraction would write, for the lines that name a file.
    // package: the name a directory run gives the package, for its JSON
    // objects. Rejected when the header or the table cannot be read.
    Outcome ListPackage(BinaryReader& reader, const std::filesystem::path& outDir,
                        const std::optional<std::string>& package = std::nullopt);
    // A texture on its own: one line (or object) with its path and size.
    void ListTexture(BinaryReader& reader, const std::string& shownPath);

private:
    Console& console_;
    const EntrySelection& selection_;
    ListingSettings settings_;
};

// Lists a package or texture given on the command line; anything else gets
// its line and counts as not done.
void ListInput(const RunContext& run, BinaryReader& input, const std::filesystem::path& outDir);

// Lists what a directory run would unpack and convert, in its order: each
// package under its path and a colon, a blank line between a package's lines
// and what is listed next to them.
void ListDirectory(const RunContext& run, const InputCollection& collection);

}  // namespace PKG
