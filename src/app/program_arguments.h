#pragma once

#include <string>
#include <vector>

namespace PKG {

// The program's arguments, argv[0] first, as byte strings in the file-name
// code page (io/path_text.h). Where the system hands them over as bytes they
// are argv itself; Windows keeps them in UTF-16, and they are converted from
// there through the code page the file functions use, not the C runtime's.
// An argument that the code page cannot represent throws
// UnrepresentableName. One form per platform (program_arguments_posix.cpp,
// program_arguments_windows.cpp).
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

}  // namespace PKG
