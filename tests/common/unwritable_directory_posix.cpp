#include "unwritable_directory.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kravel::testing {

std::filesystem::path UnwritableDirectory(const std::filesystem::path& scratch, std::string&)
{
    // Permissions do not stop root; a directory of the proc file system takes
    // no new files from anyone.
    if (geteuid() == 0) return "/proc/self";
    const std::filesystem::path locked = scratch / "locked";
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0555);
    return locked;
}

}  // namespace kravel::testing
