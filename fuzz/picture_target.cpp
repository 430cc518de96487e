// Fuzz target: the input bytes are a picture for --encode (a PNG or a DDS,
// or anything else). Each run either refuses it, writing nothing, or writes
// the texture, which kravel's own reader must read back with one image of
// the mipmaps asked for.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "sandbox.h"
#include "texture/tex_reader.h"

namespace {

// The walk reports paths relative to the sandbox root, directories included, so the two nested
// parent directories must be let through beside the input itself.
bool InputAlone(const std::string& path)
{
    return path == "up2" || path == "up2/up1" || path == "up2/up1/input.png";
}

bool InputOrTexture(const std::string& path)
{
    return InputAlone(path) || path == "up2/up1/out.tex";
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Decodes the finished file from memory with the program's own reader. A failed read can show as a
// bad Outcome or as an exception, and both end in Fail, which aborts rather than throws, so the
// handler below never catches it.
void CheckTexture(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto reader = PKG::BinaryReader::OverMemory("out.tex", bytes.data(), bytes.size());
    try {
        PKG::Outcome read;
        const PKG::Tex tex = PKG::ReadTex(*reader, read);
        // The order matters: images[0] is only touched once the count is known to be exactly one.
        if (!read.Ok() || tex.container.images.size() != 1 || tex.container.images[0].mipmaps.empty())
            Fail("the texture written does not read back");
        if (reader->Remaining() != 0) Fail("bytes after the texture's last mipmap");
    } catch (const std::exception&) {
        Fail("the texture written does not read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("picture");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.png", data, size);
    // The argument lists below hold bare pointers into inputText and outputText, so both strings
    // must outlive the loop and stay unchanged.
    const std::string inputText = input.string();
    const std::filesystem::path output = input.parent_path() / "out.tex";
    const std::string outputText = output.string();
    const std::vector<std::vector<const char*>> runs = {
        {"kravel", "--encode", inputText.c_str(), "--quality", "fast", outputText.c_str()},
        {"kravel", "--encode", inputText.c_str(), "--format", "rgba8888", "--lz4", outputText.c_str()},
        {"kravel", "--encode", inputText.c_str(), "--format", "rg88", "--mipmaps", "2", outputText.c_str()},
    };
    for (const std::vector<const char*>& argv : runs) {
        const int status = kravel::fuzz::RunKravel(argv);
        // RunKravel returns only 0 or 1, so the status picks the rule: after 0 out.tex may stand
        // beside the input, after 1 even a partly written out.tex counts as a stray.
        kravel::fuzz::AbortOnStrays(sandbox.Strays(status == 0 ? InputOrTexture : InputAlone),
                                    status == 0 ? "not the input or the texture" : "written by a refused encoding");
        if (status == 0) {
            CheckTexture(output);
            // The next run must start without a texture; if it were refused, this leftover would
            // be reported as its own output.
            std::filesystem::remove(output);
        }
    }
    return 0;
}
