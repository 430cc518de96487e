/*
 * Makes, lists and deletes a scratch directory tree through POSIX calls. nftw gives its callback
 * no argument of the caller's, so a listing passes its vector and the length to cut through two
 * file-level variables, and two listings must not overlap.
 */
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sandbox.h"

// nftw copes with trees deeper than the number of directories a process may
// hold open, which std::filesystem's recursive iteration does not.
namespace kravel::fuzz {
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
    // FTW_DEPTH reports a directory as FTW_DP after its contents, when it is empty enough for
    // rmdir.
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

}  // namespace

std::filesystem::path MakeUniqueDirectory(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

std::vector<std::string> WalkTree(const std::filesystem::path& root)
{
    std::vector<std::string> paths;
    walkSink = &paths;
    // The 1 is for the slash: below /tmp/a the first 7 characters go, /tmp/a/b gives b, and the
    // root itself is too short to be listed.
    walkPrefix = root.string().size() + 1;
    nftw(root.c_str(), Collect, 32, FTW_PHYS);
    walkSink = nullptr;
    return paths;
}

void RemoveTree(const std::filesystem::path& path)
{
    nftw(path.c_str(), RemoveOne, 32, FTW_PHYS | FTW_DEPTH);
}

}  // namespace kravel::fuzz
