#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace PKG {

// Paths travel through the program as byte strings (names read from files,
// arguments, messages) and as filesystem paths. These convert between the two
// without any character translation where the platform's paths are bytes.
std::string ToNarrow(const std::filesystem::path& path);
std::filesystem::path FromNarrow(std::string_view bytes);

// A path written with '/' between its elements (a stored entry name, an
// output directory argument), each '/' turned into the platform's preferred
// separator.
std::filesystem::path FromSlashSeparated(std::string_view bytes);

// The form used in every "convert file: " line: the path's bytes inside double
// quotes, with a backslash before every double quote and every backslash.
std::string QuotedPath(const std::filesystem::path& path);

}  // namespace PKG
