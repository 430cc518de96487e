#include "app/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "io/path_text.h"

namespace PKG {

// The C runtime's argv went through the ANSI code page whatever the file
// functions use, and lost what that lacks: the UTF-16 command line is split
// again as the runtime splits it, and each argument converted as a file name.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv)
{
    int count = 0;
    LPWSTR* const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
    std::vector<std::string> arguments;
    try {
        for (int i = 0; i < count; ++i) arguments.push_back(ToNarrow(std::filesystem::path(wide[i])));
    } catch (...) {
        LocalFree(wide);
        throw;
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace PKG
