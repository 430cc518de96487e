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

}  // namespace

Extractor::Extractor(int argc, const char* const* argv)
    : Extractor(argc, argv, StandardConsole(), WaitForKeyPress)
{
}

Extractor::Extractor(int argc, const char* const* argv, Console& console, KeyWait waitForKey)
    : arguments_(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)),
      console_(console),
      waitForKey_(std::move(waitForKey))
{
}

int Extractor::Execute()
{
    if (arguments_.empty()) {
        console_.Out(kUsage);
        if (waitForKey_) waitForKey_();
        return ExitStatus();
    }
    const std::string& first = arguments_[0];
    if (arguments_.size() == 1 && (first == "--help" || first == "-h")) {
        console_.Out(kUsage);
        return ExitStatus();
    }
    if (arguments_.size() == 1 && first == "--version") {
        console_.Out(std::string("kravel ") + kVersion);
        return ExitStatus();
    }
    if (arguments_.size() > 2) {
        console_.Err("too many arguments: give an input file and at most one output directory");
        console_.Out(kUsage);
        summary_.AddUndone();
        return ExitStatus();
    }

    reader = BinaryReader::Open(FromNarrow(first), console_);
    if (!reader) {
        summary_.AddUndone();
        if (waitForKey_) waitForKey_();
        return ExitStatus();
    }
    outDir = arguments_.size() == 2 ? FromSlashSeparated(arguments_[1]) : std::filesystem::path("out");
    Run();
    return ExitStatus();
}

void Extractor::Run()
{
    if (!reader) return;
    switch (DetectInputKind(FromNarrow(reader->GetPath()))) {
    case InputKind::Texture:
        ConvertTex({});
        break;
    case InputKind::Package:
        ExtractPackage();
        break;
    case InputKind::Other:
        console_.Err("not a package or texture file (expected .pkg, .mpkg or .tex): " + reader->GetPath());
        summary_.AddUndone();
        break;
    }
}

void Extractor::Note(const Outcome& outcome, const std::string& file)
{
    outcome.Report(file, console_);
    summary_.Add(outcome);
}

}  // namespace PKG
