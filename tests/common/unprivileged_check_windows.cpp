#include "unprivileged_check.h"

namespace kravel::testing {

// A directory is locked away on Windows by its access control list, and Wine,
// which runs these tests, enforces none.
bool HoldsWithoutPrivileges(const std::function<bool()>&, std::string& why)
{
    why = "nothing can be locked away from a process here: Wine enforces no access control lists";
    return false;
}

}  // namespace kravel::testing
