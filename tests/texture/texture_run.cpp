#include "texture_run.h"

#include "in_process_run.h"
#include "io/binary_reader.h"
#include "texture/tex_reader.h"

namespace kravel::testing {

std::optional<PKG::Tex> ParseTex(const std::string& bytes, RecordingConsole& console)
{
    const TempDir dir;
    WriteFile(dir / "t.tex", bytes);
    const std::shared_ptr<PKG::BinaryReader> reader = PKG::BinaryReader::Open(dir / "t.tex", console);
    if (!reader) throw std::runtime_error("cannot open the fixture just written");
    return PKG::ReadTex(*reader, console);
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
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    return line + '"';
}

}  // namespace kravel::testing
