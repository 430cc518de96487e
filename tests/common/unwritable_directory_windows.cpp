#include "unwritable_directory.h"

namespace kravel::testing {

// The read-only attribute does not keep files out of a directory on Windows,
// and Wine, which runs these tests, enforces no access control lists.
std::filesystem::path UnwritableDirectory(const std::filesystem::path&, std::string& why)
{
    why = "no directory can be made unwritable here: Windows' read-only attribute does not apply to directories "
          "and Wine enforces no access control lists";
    return {};
}

}  // namespace kravel::testing
