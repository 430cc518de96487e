// Fuzz target: the input bytes are a texture, converted with --dds. A DDS
// that the conversion writes must be one that kravel's own DDS reader takes,
// holding exactly the blocks of the chain its header names.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox.h"
#include "texture/dds_format.h"

namespace {

void CheckDds(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto parsed =
        PKG::ParseDdsHeader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!parsed.surface) {
        std::fprintf(stderr, "the DDS written is refused: %s\n", parsed.problem.c_str());
        std::abort();
    }
    const PKG::DdsLevel last = PKG::DdsLevels(*parsed.surface).back();
    if (bytes.size() != PKG::kDdsHeaderBytes + last.offset + last.size) {
        std::fprintf(stderr, "the DDS holds %zu bytes, its header names %llu\n", bytes.size(),
                     static_cast<unsigned long long>(PKG::kDdsHeaderBytes + last.offset + last.size));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("dds");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.tex", data, size);
    const std::string inputText = input.string();
    kravel::fuzz::RunKravel({"kravel", "--dds", inputText.c_str()});
    kravel::fuzz::AbortOnStrays(sandbox.Strays(kravel::fuzz::TextureInputOrConverted), "not the input or its converted file");
    CheckDds(sandbox.Work() / "input.dds");
    return 0;
}
