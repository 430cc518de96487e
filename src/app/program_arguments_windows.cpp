#include "app/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "io/path_text.h"

namespace PKG {
namespace {

ProgramArgument FromWide(const wchar_t* wide)
{
    ProgramArgument argument;
    argument.path = std::filesystem::path(wide);
    if (std::optional<std::string> bytes = TryToNarrow(argument.path)) {
        argument.bytes = std::move(*bytes);
    } else {
        argument.bytes = ToDisplay(argument.path);
        argument.exact = false;
    }
    return argument;
}

}  // namespace

// The C runtime's argv went through the ANSI code page whatever the file
// functions use, and lost what that lacks: the UTF-16 command line is split
// again as the runtime splits it.
std::vector<ProgramArgument> ProgramArguments(int argc, const char* const* argv)
{
    int count = 0;
    LPWSTR* const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<ProgramArgument> arguments;
    if (!wide) {
        for (int i = 0; i < argc; ++i) arguments.push_back({argv[i] != nullptr ? argv[i] : "", {}, true});
        return arguments;
    }
    try {
        for (int i = 0; i < count; ++i) arguments.push_back(FromWide(wide[i]));
    } catch (...) {
        LocalFree(wide);
        throw;
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace PKG
