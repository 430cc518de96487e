#pragma once

// Running the texture code on bytes built in a test: parsing them with the
// readers, or converting them the way `kravel <file>.tex` does.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recording_console.h"
#include "temp_dir.h"
#include "texture/tex.h"

namespace kravel::testing {

// Lets test failures show console lines as text.
inline void PrintTo(const RecordingConsole::Line& line, std::ostream* os)
{
    *os << (line.stream == RecordingConsole::Stream::Out ? "out: " : "err: ") << line.text;
}

// Reads `bytes` with ReadTex, from memory, as the file "t.tex", keeping the
// mipmaps `mipmaps` says; the lines said go to console. Nothing when the
// reading failed.
std::optional<PKG::Tex> ParseTex(const std::string& bytes, RecordingConsole& console,
                                 PKG::MipmapBytes mipmaps = PKG::MipmapBytes::Read);

struct Conversion {
    int exitStatus = -1;
    RecordingConsole console;
    // Every file in the directory afterwards, relative to it, sorted.
    std::vector<std::string> files;
};

// Writes `bytes` as dir/name and runs the program on that one file, in
// process, with the path given as dir/name.
Conversion ConvertInProcess(const TempDir& dir, const std::string& bytes, const std::string& name = "t.tex");

// The quoted form of a path as "convert file: " lines show it.
std::string ConvertLine(const std::filesystem::path& path);

}  // namespace kravel::testing
