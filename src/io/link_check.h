#pragma once

#include <filesystem>

namespace PKG {

// Whether the entry itself is a link of the system's (a symbolic link; on Windows
// any reparse point: symbolic links, junctions, mount points), which a walk
// must not follow. One form per platform (link_check_posix.cpp,
// link_check_windows.cpp): the standard library's MinGW form knows no
// reparse points.
bool IsLink(const std::filesystem::directory_entry& entry);

}  // namespace PKG
