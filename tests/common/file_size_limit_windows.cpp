#include "file_size_limit.h"

namespace kravel::testing {

// Windows has nothing like RLIMIT_FSIZE: tests that need it skip.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

std::string FileSizeLimit::Unavailable()
{
    return "Windows has no per-process file size limit to make a write fail as on a full disk";
}

}  // namespace kravel::testing
