// Fuzz target: the input bytes are a package. It is listed in both forms,
// which writes nothing; then the whole extraction runs, textures converted
// too, into a fresh output directory, after which nothing may exist outside
// that directory but the input itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox.h"

namespace {

bool InputAlone(const std::string& path)
{
    return path == "up2" || path == "up2/up1" || path == "up2/up1/input.pkg";
}

bool InsideOutput(const std::string& path)
{
    return path == "up2" || path == "up2/up1" || path == "up2/up1/input.pkg" || path == "up2/up1/out" ||
           path.starts_with("up2/up1/out/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("package");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.pkg", data, size);
    const std::string inputText = input.string();
    const std::string outText = (sandbox.Work() / "out").string();
    const std::vector<std::vector<const char*>> runs = {
        {"kravel", "--list", inputText.c_str(), outText.c_str()},
        {"kravel", "--list", "--json", "--decode", inputText.c_str(), outText.c_str()},
        {"kravel", inputText.c_str(), outText.c_str()},
    };
    for (const std::vector<const char*>& argv : runs) {
        kravel::fuzz::RunKravel(argv);
        const bool listing = std::string_view(argv[1]) == "--list";
        kravel::fuzz::AbortOnStrays(sandbox.Strays(listing ? InputAlone : InsideOutput),
                                    listing ? "written by a listing" : "written outside the output directory");
    }
    return 0;
}
