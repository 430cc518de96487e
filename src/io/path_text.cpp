#include "io/path_text.h"

#include <algorithm>

namespace PKG {

std::filesystem::path FromSlashSeparated(std::string_view bytes)
{
    std::string text(bytes);
    const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
    if (preferred != '/') std::replace(text.begin(), text.end(), '/', preferred);
    return FromNarrow(text);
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
