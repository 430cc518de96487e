/*
 * Makes, lists and deletes a scratch directory tree with std::filesystem, taking error codes so
 * that a walk that fails ends early with the paths found so far.
 */
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "sandbox.h"

// A Windows process may hold as many directory handles open as a deep tree
// needs, so std::filesystem does the walking.
namespace kravel::fuzz {

std::filesystem::path MakeUniqueDirectory(const std::string& prefix)
{
    std::random_device random;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // create_directory returns false without an error when the directory already exists, so a
    // taken name leads to another random one, while a real error ends the loop at once.
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const std::filesystem::path candidate = base / (prefix + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, error)) return candidate;
    }
    std::fprintf(stderr, "cannot make a sandbox directory below the temporary directory\n");
    std::abort();
}

std::vector<std::string> WalkTree(const std::filesystem::path& root)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        // generic_string joins the parts with forward slashes, so callers can compare against
        // up2/up1 on Windows too.
        paths.push_back(it->path().lexically_relative(root).generic_string());
    }
    return paths;
}

void RemoveTree(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace kravel::fuzz
