/*
 * Makes links and FIFOs with the system's own calls, so each reason to skip is empty.
 */
#include "special_files.h"

#include <sys/stat.h>

#include <stdexcept>

namespace kravel::testing {

std::string DirectoryLinksUnavailable()
{
    return {};
}

std::string FileLinksUnavailable()
{
    return {};
}

void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::filesystem::create_symlink(target, link);
}

void RemoveTree(const std::filesystem::path& path)
{
    // The error code overload keeps a failed removal from throwing; remove_all deletes links
    // without following them.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string FifosUnavailable()
{
    return {};
}

void MakeFifo(const std::filesystem::path& path)
{
    if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
}

}  // namespace kravel::testing
