/*
 * Hands an Extractor a C-style argument array whose pointers borrow from args, which the caller
 * keeps alive throughout the run.
 */
#include "in_process_run.h"

namespace kravel::testing {

int RunInProcess(const std::vector<std::string>& args, PKG::Console& console, PKG::Extractor::KeyWait waitForKey)
{
    std::vector<const char*> argv = {"kravel"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    PKG::Extractor run(static_cast<int>(argv.size()), argv.data(), console, std::move(waitForKey));
    return run.Execute();
}

}  // namespace kravel::testing
