#pragma once

#include <filesystem>
#include <string>

namespace kravel::testing {

// A directory in which no new file can be made, for tests of output that
// cannot be written. `scratch` is a directory the test owns. Empty when this
// system offers none, with the reason in `why`.
std::filesystem::path UnwritableDirectory(const std::filesystem::path& scratch, std::string& why);

}  // namespace kravel::testing
