#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/file_identity.h"
#include "io/outcome.h"
#include "package/entry_selection.h"

namespace PKG {

// A regular file found below the directory being packed.
struct PackSource {
    // Its path relative to the directory, '/' between the elements, as
    // bytes in the file-name code page: the entry's stored name.
    std::string name;
    std::filesystem::path path;
    // As the walk saw it; the file must still have this size when read.
    std::uint64_t size = 0;
};

// What a walk found: the files to pack in byte order of their names, and
// what it left out, each with the path to name in its line.
struct PackCollection {
    std::vector<PackSource> files;
    std::vector<std::pair<Outcome, std::string>> problems;
};

// Walks everything below dir without following a link. A file is packed
// when the selection takes its name; what the package format cannot hold is
// left out with a problem:
//   "not packed, a symbolic link"          a link, to anything
//   "not packed, not a regular file"       a FIFO, a socket, a device
//   "refused file, its name cannot be stored in a package"
//        a name the package reader refuses on some platform it runs on (the
//        Windows name rules included), or one the file-name code page
//        cannot represent
//   "could not read directory"
// Directories themselves are not stored, so an empty one leaves nothing.
// The file whose identity is leaveOut (the package being written, when it
// lies below dir) is passed over without a line.
PackCollection CollectPackSources(const std::filesystem::path& dir, const EntrySelection& selection,
                                  const std::optional<FileIdentity>& leaveOut);

// Whether a name is one the reader extracts as stored on every platform.
bool IsStorableEntryName(const std::string& name);

}  // namespace PKG
