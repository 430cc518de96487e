/*
 * Feeds bytes built in a test to the texture code, either straight to ReadTex or as a file the
 * program converts in process, and builds the console line to expect.
 */
#include "texture_run.h"

#include "in_process_run.h"
#include "io/binary_reader.h"
#include "texture/tex_reader.h"

namespace kravel::testing {

std::optional<PKG::Tex> ParseTex(const std::string& bytes, RecordingConsole& console, PKG::MipmapBytes mipmaps)
{
    const std::shared_ptr<PKG::BinaryReader> reader = PKG::BinaryReader::OverMemory("t.tex", bytes.data(), bytes.size());
    PKG::Outcome outcome;
    PKG::Tex tex = PKG::ReadTex(*reader, outcome, mipmaps);
    // Heard before the check, so a failed read still leaves its lines on the console.
    console.Hear(outcome, "t.tex");
    if (!outcome.Ok()) return std::nullopt;
    return tex;
}

Conversion ConvertInProcess(const TempDir& dir, const std::string& bytes, const std::string& name)
{
    const std::string path = (dir / name).string();
    WriteFile(path, bytes);
    Conversion result;
    result.exitStatus = RunInProcess({path}, result.console);
    result.files = ListFiles(dir.path());
    return result;
}

std::string ConvertLine(const std::filesystem::path& path)
{
    std::string line = "convert file: \"";
    for (const char c : path.string()) {
        // Backslashes are escaped as well as quotes: a"b\c becomes a\"b\\c.
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    return line + '"';
}

}  // namespace kravel::testing
