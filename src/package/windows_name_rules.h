#pragma once

#include <string_view>

namespace PKG {

// Whether a stored entry name, taken as Windows takes a path, would name
// something other than a file below the output directory, or another name
// than the one stored:
//   - a root, a drive or a UNC prefix ("\x", "C:x", "\\server\share");
//   - a ".." element, with '\' separating elements as well as '/';
//   - a ':' anywhere (a drive, or an alternate data stream "a:stream");
//   - a reserved device name as any element, in any letter case, with or
//     without an extension ("CON", "nul.txt", "Com1.png", "CONIN$");
//   - an element that ends in a dot or a blank, which Windows strips, so
//     that "a." and "a " are "a".
// The check is on the stored bytes and holds on every platform; the
// extraction applies it where paths are Windows paths.
bool BreaksWindowsNameRules(std::string_view name);

}  // namespace PKG
