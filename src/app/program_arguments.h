#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace PKG {

// One argument of the program, in the two forms the run needs.
struct ProgramArgument {
    // As a byte string in the file-name code page (io/path_text.h), what the
    // command line is read from.
    std::string bytes;
    // As the system gave it, for an argument that names a file; empty where
    // the bytes are the system's form already.
    std::filesystem::path path;
    // False when the code page cannot represent the argument: bytes then hold
    // its default character in place of what it lacks, fit for messages and
    // nothing else.
    bool exact = true;
};

// The program's arguments, argv[0] first. Where the system hands them over
// as bytes they are argv itself; Windows keeps them in UTF-16, and they are
// converted from there through the code page the file functions use, not the
// C runtime's, keeping the UTF-16 form as the path. One form per platform
// (program_arguments_posix.cpp, program_arguments_windows.cpp).
std::vector<ProgramArgument> ProgramArguments(int argc, const char* const* argv);

}  // namespace PKG
