#include "io/path_text.h"

namespace PKG {

// Paths are byte strings here already: the bytes are taken as they are.

std::optional<std::string> TryToNarrow(const std::filesystem::path& path)
{
    return path.string();
}

std::string ToDisplay(const std::filesystem::path& path)
{
    return path.string();
}

std::optional<std::filesystem::path> TryFromNarrow(std::string_view bytes)
{
    return std::filesystem::path(std::string(bytes));
}

}  // namespace PKG
