#pragma once

#include <filesystem>
#include <string>

namespace kravel::testing {

// Things other than regular files and directories that an output directory
// can hold, as this system makes them. Each "Unavailable" says why the system
// cannot make them, for a test to skip with; empty where it can.

// Symbolic links to directories, and to files (or to nothing at all).
std::string DirectoryLinksUnavailable();
std::string FileLinksUnavailable();
// A symbolic link at `link` whose content is `target` (relative to the link's
// directory, or absolute); `target` need not exist.
void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes a directory tree and everything below it, links as links.
void RemoveTree(const std::filesystem::path& path);

std::string FifosUnavailable();
void MakeFifo(const std::filesystem::path& path);

}  // namespace kravel::testing
