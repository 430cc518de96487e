/*
 * Gives each test a scratch directory of its own and whole-file helpers for filling and checking
 * it. The constructor claims a new, uniquely named directory; the destructor first gives owner
 * permissions back down the tree, then hands it to RemoveTree. WriteFile and ReadFile throw
 * std::runtime_error when a file cannot be written or opened.
 */
#include "temp_dir.h"

#include "special_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kravel::testing {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter goes up on every attempt, so names within a process differ even if the
        // random numbers repeat; the random part keeps test processes apart.
        const std::string name = "kravel-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
        std::error_code error;
        // An existing directory gives false here, so it is not taken over and the next attempt
        // tries another name.
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests make directories unwritable on purpose; give the permissions back
    // so that everything below can go.
    // An entry that cannot be looked at (a dangling link under Wine) ends the
    // walk: the iterator would stay on it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because both is_directory and permissions follow them, which would
        // change a directory outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The walk visits only what is below path_, so the top directory needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    RemoveTree(path_);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    // A bare file name has an empty parent path, which is not something to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListFiles(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The generic form has forward slashes on Windows too, so one expected list serves all
        // platforms.
        if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), root).generic_string());
    }
    // Directory iteration has no set order.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kravel::testing
