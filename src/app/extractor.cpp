#include "app/extractor.h"

#include <string_view>

#include "app/input_kind.h"
#include "app/key_press.h"
#include "app/version.h"
#include "io/path_text.h"

namespace PKG {
namespace {

// Printed as it stands, followed by one more end of line.
constexpr std::string_view kUsage =
    "\nusage:\n"
    "    kravel path/to/file.pkg [path/to/output](optional)\n"
    "example:\n"
    "    kravel demo.pkg\n"
    "    kravel demo.pkg outdir\n";

std::filesystem::path OutputDirectory(std::string_view argument)
{
    std::string text(argument);
    const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
    if (preferred != '/') {
        for (char& c : text)
            if (c == '/') c = preferred;
    }
    return FromNarrow(text);
}

}  // namespace

Extractor::Extractor(int argc, const char* const* argv)
    : Extractor(argc, argv, StandardConsole(), WaitForKeyPress)
{
}

Extractor::Extractor(int argc, const char* const* argv, Console& console, KeyWait waitForKey)
    : console_(console), waitForKey_(std::move(waitForKey))
{
    Start(argc, argv);
}

void Extractor::Start(int argc, const char* const* argv)
{
    if (argc < 2) {
        console_.Out(kUsage);
        if (waitForKey_) waitForKey_();
        return;
    }
    const std::string_view first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h")) {
        console_.Out(kUsage);
        return;
    }
    if (argc == 2 && first == "--version") {
        console_.Out(std::string("kravel ") + kVersion);
        return;
    }
    if (argc > 3) {
        console_.Err("too many arguments: give an input file and at most one output directory");
        console_.Out(kUsage);
        incomplete_ = true;
        return;
    }

    reader = BinaryReader::Open(FromNarrow(first), console_);
    if (!reader) {
        incomplete_ = true;
        if (waitForKey_) waitForKey_();
        return;
    }
    outDir = argc == 3 ? OutputDirectory(argv[2]) : std::filesystem::path("out");
    Run();
}

void Extractor::Run()
{
    const std::filesystem::path inputPath = FromNarrow(reader->GetPath());
    switch (DetectInputKind(inputPath)) {
    case InputKind::Texture:
        ConvertTex({});
        break;
    case InputKind::Package:
        ExtractPackage();
        break;
    case InputKind::Other:
        console_.Err("not a package or texture file (expected .pkg, .mpkg or .tex): " + reader->GetPath());
        incomplete_ = true;
        break;
    }
}

}  // namespace PKG
