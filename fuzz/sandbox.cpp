#include "sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <unistd.h>

namespace kravel::fuzz {

Sandbox::Sandbox(std::string_view tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("kravel-fuzz-" + std::string(tag) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    root_ = pattern;
    work_ = root_ / "up2" / "up1";
    std::filesystem::create_directories(work_);
}

Sandbox::~Sandbox()
{
    RemoveTree(root_);
}

std::filesystem::path Sandbox::WriteInput(std::string_view name, const std::uint8_t* data, std::size_t size) const
{
    const std::filesystem::path path = work_ / std::string(name);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    stream.close();
    if (!stream) {
        std::fprintf(stderr, "cannot write the fuzz input %s\n", path.c_str());
        std::abort();
    }
    return path;
}

namespace {

std::vector<std::string>* walkSink = nullptr;
std::size_t walkPrefix = 0;

int Collect(const char* path, const struct stat*, int, FTW*)
{
    const std::string_view text(path);
    if (text.size() > walkPrefix) walkSink->emplace_back(text.substr(walkPrefix));
    return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*)
{
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

}  // namespace

std::vector<std::string> Sandbox::Walk() const
{
    std::vector<std::string> paths;
    walkSink = &paths;
    walkPrefix = root_.string().size() + 1;
    nftw(root_.c_str(), Collect, 32, FTW_PHYS);
    walkSink = nullptr;
    return paths;
}

void Sandbox::Clear() const
{
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(work_, error)) RemoveTree(item.path());
}

void RemoveTree(const std::filesystem::path& path)
{
    nftw(path.c_str(), RemoveOne, 32, FTW_PHYS | FTW_DEPTH);
}

void AbortOnStrays(const std::vector<std::string>& strays, std::string_view what)
{
    if (strays.empty()) return;
    std::fprintf(stderr, "%.*s:\n", static_cast<int>(what.size()), what.data());
    for (const std::string& stray : strays) std::fprintf(stderr, "  %s\n", stray.c_str());
    std::abort();
}

}  // namespace kravel::fuzz
