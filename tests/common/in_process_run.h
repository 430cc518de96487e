#pragma once

#include <string>
#include <vector>

#include "app/extractor.h"
#include "console/console.h"

namespace kravel::testing {

// Runs kravel inside the test process with the given arguments (the program
// name is added), its lines going to console; returns the exit status.
int RunInProcess(const std::vector<std::string>& args, PKG::Console& console,
                 PKG::Extractor::KeyWait waitForKey = nullptr);

}  // namespace kravel::testing
