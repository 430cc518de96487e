// Fuzz target: the input bytes are a package. The whole extraction runs,
// textures converted too, into a fresh output directory; afterwards nothing
// may exist outside that directory but the input itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/extractor.h"
#include "sandbox.h"

namespace {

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
    const char* const argv[] = {"kravel", inputText.c_str(), outText.c_str(), nullptr};

    kravel::fuzz::NullConsole console;
    PKG::Extractor run(3, argv, console, nullptr);
    const int status = run.Execute();
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "exit status %d\n", status);
        std::abort();
    }
    kravel::fuzz::AbortOnStrays(sandbox.Strays(InsideOutput), "written outside the output directory");
    return 0;
}
