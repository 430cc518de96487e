#include "app/file_identity.h"

namespace PKG {

// The standard library gives no device and inode numbers; callers compare
// paths with std::filesystem::equivalent.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path&)
{
    return std::nullopt;
}

}  // namespace PKG
