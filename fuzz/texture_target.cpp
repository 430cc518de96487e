// Fuzz target: the input bytes are a texture. Its conversions' working
// memory is estimated from its headers, it is listed (which writes
// nothing), then converted as it stands and with --decode; the one file a
// conversion may leave is the converted texture beside the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox.h"
#include "texture/conversion_memory.h"

namespace {

bool InputAlone(const std::string& path)
{
    return path == "up2" || path == "up2/up1" || path == "up2/up1/input.tex";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Whatever the headers say, the estimate is a number and no more.
    for (const PKG::ConversionSettings& settings :
         {PKG::ConversionSettings{}, PKG::ConversionSettings{true}, PKG::ConversionSettings{false, true},
          PKG::ConversionSettings{false, true, nullptr, true}}) {
        PKG::ConversionWorkingMemory(reinterpret_cast<const char*>(data), size, settings);
    }
    static const kravel::fuzz::Sandbox sandbox("texture");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.tex", data, size);
    const std::string inputText = input.string();
    const std::vector<std::vector<const char*>> runs = {
        {"kravel", "--list", "--json", inputText.c_str()},
        {"kravel", "--list", "--decode", inputText.c_str()},
        {"kravel", inputText.c_str()},
        {"kravel", "--decode", inputText.c_str()},
    };
    for (const std::vector<const char*>& argv : runs) {
        kravel::fuzz::RunKravel(argv);
        const bool listing = std::string_view(argv[1]) == "--list";
        kravel::fuzz::AbortOnStrays(sandbox.Strays(listing ? InputAlone : kravel::fuzz::TextureInputOrConverted),
                                    listing ? "written by a listing" : "not the input or its converted file");
    }
    return 0;
}
