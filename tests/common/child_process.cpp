/*
 * Runs the kravel program for the tests by passing the path compiled in as KRAVEL_BINARY to
 * RunChild, with arguments, directory and limits unchanged.
 */
#include "child_process.h"

namespace kravel::testing {

bool IsSanitizerBuild()
{
#if defined(KRAVEL_TESTS_SANITIZED)
    return true;
#else
    return false;
#endif
}

std::filesystem::path KravelBinary()
{
    return KRAVEL_BINARY;
}

ChildResult RunKravel(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                      const ChildLimits& limits)
{
    return RunChild(KravelBinary(), args, workingDirectory, limits);
}

}  // namespace kravel::testing
