#include "io/path_text.h"

#include <algorithm>
#include <stdexcept>

namespace PKG {

namespace {

[[noreturn]] void Unrepresentable()
{
    throw std::range_error("name not representable in the file-name code page");
}

}  // namespace

std::optional<std::filesystem::path> TryFromSlashSeparated(std::string_view bytes)
{
    std::string text(bytes);
    const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
    if (preferred != '/') std::replace(text.begin(), text.end(), '/', preferred);
    return TryFromNarrow(text);
}

std::string ToNarrow(const std::filesystem::path& path)
{
    std::optional<std::string> bytes = TryToNarrow(path);
    if (!bytes) Unrepresentable();
    return std::move(*bytes);
}

std::filesystem::path FromNarrow(std::string_view bytes)
{
    std::optional<std::filesystem::path> path = TryFromNarrow(bytes);
    if (!path) Unrepresentable();
    return std::move(*path);
}

std::filesystem::path FromSlashSeparated(std::string_view bytes)
{
    std::optional<std::filesystem::path> path = TryFromSlashSeparated(bytes);
    if (!path) Unrepresentable();
    return std::move(*path);
}

std::string QuotedPath(const std::filesystem::path& path)
{
    const std::string text = ToDisplay(path);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace PKG
