#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace PKG {

// A file as the system knows it, whatever name it is reached by: two paths
// name the same file (a hard link, a directory reached twice) exactly when
// their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what path names, following a symbolic link at the path
// itself. Empty when the file cannot be examined.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The identity of the entry at path itself: a symbolic link there (on
// Windows any reparse point) is not followed. Empty when it cannot be
// examined.
std::optional<FileIdentity> IdentityOfEntry(const std::filesystem::path& path);

}  // namespace PKG
