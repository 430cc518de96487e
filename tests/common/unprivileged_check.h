#pragma once

#include <functional>
#include <string>

namespace kravel::testing {

// Runs `check` in a child process that cannot read what its owner has locked
// away (root reads everything, so as root the child becomes nobody first);
// true when check returned true there. Where no such child can be made (a
// system without access control that holds), false with the reason in `why`.
bool HoldsWithoutPrivileges(const std::function<bool()>& check, std::string& why);

}  // namespace kravel::testing
