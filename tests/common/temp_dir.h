#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kravel::testing {

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures and checks.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// Every regular file below root, as paths relative to root, sorted.
std::vector<std::string> ListFiles(const std::filesystem::path& root);

}  // namespace kravel::testing
