#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace PKG {

// Paths travel through the program as byte strings (names read from files,
// arguments, messages) and as filesystem paths. These convert between the two
// through the file-name code page: where the platform's paths are bytes, the
// bytes are taken as they are; on Windows the code page the file functions
// use (ANSI, OEM when switched, UTF-8 when that is the ANSI code page).
// The Try forms give nothing for a name that the code page cannot
// represent (only on Windows): the caller refuses that name and goes on.
std::optional<std::string> TryToNarrow(const std::filesystem::path& path);
std::optional<std::filesystem::path> TryFromNarrow(std::string_view bytes);
// For names known to be representable, because they were converted before
// or came from a path that was: one that is not is a fault of kravel's own,
// and throws std::range_error, which ends the run.
std::string ToNarrow(const std::filesystem::path& path);
std::filesystem::path FromNarrow(std::string_view bytes);
// The path's bytes for a message only: as ToNarrow, but a character that the
// code page lacks becomes the code page's default character ('?') instead of
// throwing. Never to be turned back into a path.
std::string ToDisplay(const std::filesystem::path& path);

// A path written with '/' between its elements (a stored entry name, an
// output directory argument), each '/' turned into the platform's preferred
// separator; nothing where the code page cannot represent it.
std::optional<std::filesystem::path> TryFromSlashSeparated(std::string_view bytes);
// As TryFromSlashSeparated, for a name known to be representable (see
// FromNarrow).
std::filesystem::path FromSlashSeparated(std::string_view bytes);

// The form used in every "convert file: " line: the path's bytes inside double
// quotes, with a backslash before every double quote and every backslash.
std::string QuotedPath(const std::filesystem::path& path);

#ifdef _WIN32
// The absolute "\\?\" form of a path (for a UNC path "\\?\UNC\server\..."),
// which the wide file functions take beyond MAX_PATH and without rewriting
// its elements.
std::wstring ExtendedForm(const std::filesystem::path& path);
#endif

}  // namespace PKG
