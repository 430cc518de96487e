#pragma once

#include <filesystem>
#include <string>

#include "io/outcome.h"

namespace PKG {

enum class InputKind : int {
    Texture = 0,
    Package = 1,
    Other = 2,
};

// Classifies an input by its extension alone (exact, case-sensitive):
// ".pkg" and ".mpkg" are packages, ".tex" is a texture. Opens nothing.
InputKind DetectInputKind(const std::filesystem::path& path);

// What a run says of an input of the kind Other, shown as file: nothing is
// done with it.
Outcome NotAnInput(const std::string& file);

}  // namespace PKG
