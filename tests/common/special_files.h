#pragma once

#include <filesystem>
#include <string>

namespace kravel::testing {

// Things other than regular files and directories that an output directory
// can hold, as this system makes them. Each "Unavailable" says why the system
// cannot make them, for a test to skip with; empty where it can.

std::string SymbolicLinksUnavailable();
// A symbolic link at `link` whose content is `target` (relative to the link's
// directory, or absolute); `target` need not exist.
void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

std::string FifosUnavailable();
void MakeFifo(const std::filesystem::path& path);

}  // namespace kravel::testing
