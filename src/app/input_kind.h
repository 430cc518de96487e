#pragma once

#include <filesystem>

namespace PKG {

enum class InputKind : int {
    Texture = 0,
    Package = 1,
    Other = 2,
};

// Classifies an input by its extension alone (exact, case-sensitive):
// ".pkg" and ".mpkg" are packages, ".tex" is a texture. Opens nothing.
InputKind DetectInputKind(const std::filesystem::path& path);

}  // namespace PKG
