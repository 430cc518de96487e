#include "io/link_check.h"

#include <windows.h>

namespace PKG {

// The attributes are those of the name itself: a link is not followed.
bool IsLink(const std::filesystem::directory_entry& entry)
{
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace PKG
