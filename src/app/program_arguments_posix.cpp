/*
 * Copies argv unchanged, a null entry as an empty string, leaving path empty throughout.
 */
#include "app/program_arguments.h"

namespace PKG {

std::vector<ProgramArgument> ProgramArguments(int argc, const char* const* argv)
{
    std::vector<ProgramArgument> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back({argv[i] != nullptr ? argv[i] : "", {}, true});
    return arguments;
}

}  // namespace PKG
