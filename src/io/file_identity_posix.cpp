/*
 * Identifies a file by the device and inode numbers the system reports; when the call fails, as
 * for a missing path, the result is empty.
 */
#include "io/file_identity.h"

#include <sys/stat.h>

namespace PKG {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> IdentityOfEntry(const std::filesystem::path& path)
{
    struct stat status {};
    // With a link a to a file b, this gives a's own inode, where stat gives b's.
    if (lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace PKG
