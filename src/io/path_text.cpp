#include "io/path_text.h"

namespace PKG {

std::string QuotedPath(const std::filesystem::path& path)
{
    const std::string text = ToNarrow(path);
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
