#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace PKG {

// What one step of the run may touch in the output tree, as hashed keys, so
// that steps that may touch the same file are run in their table order and
// all others may run at once.
//
// A path claims its file and, as directories, every directory on its way.
// Each element is keyed by its stem (the name without its last extension),
// in the letter case the file system compares, so that a texture's
// converted file (the same path with another extension) falls under the
// claim of the texture, and so do an entry of that name and a directory of
// that name. Two claims of one key conflict unless both are directories. A
// hash that two keys happen to share only orders two steps that needed no
// order; two names that are one file always share their key.
struct OutputClaims {
    std::uint64_t file = 0;
    std::vector<std::uint64_t> directories;
    // Set when the path cannot be keyed (a name the code page cannot hold) or
    // may be a name the output tree uses for its own temporary files: the
    // step is then ordered against every other one.
    bool everything = false;
};

OutputClaims ClaimsOf(const std::filesystem::path& path);

}  // namespace PKG
