#include "io/link_check.h"

namespace PKG {

// The type the directory walk read already.
bool IsLink(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    return entry.is_symlink(error);
}

}  // namespace PKG
