// Fuzz target: the input bytes are a texture. The whole conversion runs; the
// one file it may leave is the converted texture beside the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/extractor.h"
#include "sandbox.h"

namespace {

// The input, and the converted file: the same name with one other extension.
bool InputOrConverted(const std::string& path)
{
    if (path == "up2" || path == "up2/up1" || path == "up2/up1/input.tex") return true;
    constexpr std::string_view stem = "up2/up1/input.";
    if (!path.starts_with(stem)) return false;
    const std::string_view extension = std::string_view(path).substr(stem.size());
    return !extension.empty() && extension.find('/') == std::string_view::npos &&
           extension.find('.') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("texture");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.tex", data, size);
    const std::string inputText = input.string();
    const char* const argv[] = {"kravel", inputText.c_str(), nullptr};

    kravel::fuzz::NullConsole console;
    PKG::Extractor run(2, argv, console, nullptr);
    const int status = run.Execute();
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "exit status %d\n", status);
        std::abort();
    }
    kravel::fuzz::AbortOnStrays(sandbox.Strays(InputOrConverted), "not the input or its converted file");
    return 0;
}
