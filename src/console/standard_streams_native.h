#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace PKG {

// The part of StandardStreams that differs by system: writing a line and its
// end to a stream that is a terminal. A Windows console shows UTF-16, not
// bytes: the line's bytes are converted from the file-name code page and
// written as that, so that names show as the file functions read them.
// Returns std::nullopt where the stream takes the bytes as they are (every
// other terminal), else 0 or the error number of the failure. One form per
// system (standard_streams_posix.cpp, standard_streams_windows.cpp).
std::optional<int> WriteToConsole(std::FILE* stream, std::string_view line);

}  // namespace PKG
