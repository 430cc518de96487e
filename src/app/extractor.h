#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/entry_pipeline.h"
#include "app/package_run.h"
#include "app/program_arguments.h"
#include "app/run_context.h"
#include "app/run_options.h"
#include "app/run_progress.h"
#include "app/run_summary.h"
#include "console/console.h"
#include "console/relay_console.h"
#include "io/binary_reader.h"
#include "io/output_tree.h"
#include "io/thread_pool.h"
#include "package/entry_selection.h"
#include "package/package_entry.h"

namespace PKG {

// One run of the program. main() constructs it from the command line and
// calls Execute(), which reads the arguments, opens the input, fixes the
// output directory and calls Run(); ExitStatus() then tells whether
// everything asked for was done.
//
// The run object holds what the whole run shares (RunContext) and hands the
// work on: a package or a texture to the package run (package_run.h), a
// directory to the directory run (directory_run.h), --list to the listing
// (listing.h), --encode to the encode run (encode_run.h), --pack to the pack
// run (pack_run.h).
class Extractor {
public:
    // How a run waits for a key press before its early endings (the usage
    // text, an input that cannot be opened).
    using KeyWait = std::function<void()>;

    // The process's own standard streams, its key press and its terminal.
    Extractor(int argc, const char* const* argv);
    // progressTerminal: where a progress line may be drawn; none by default.
    Extractor(int argc, const char* const* argv, Console& console, KeyWait waitForKey,
              ProgressTerminal progressTerminal = {});
    // arguments as ProgramArguments() gives them, argv[0] first: INPUT and
    // OUTPUT are opened by their paths, and only they may be inexact.
    Extractor(std::vector<ProgramArgument> arguments, Console& console, KeyWait waitForKey,
              ProgressTerminal progressTerminal = {});

    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Carries out the command line; returns the exit status.
    int Execute();

    // 0 when the run did everything it was asked, 1 when it ended early or
    // left something undone.
    int ExitStatus() const { return summary_.ExitStatus(); }

    // Converts or unpacks the open input by its extension; does nothing
    // without one.
    void Run();
    // Writes every entry of the input package below outDir.
    void ExtractPackage();
    // Converts the texture at texPath; an empty path converts the input itself.
    void ConvertTex(const std::filesystem::path& texPath);

private:
    // The path of the argument at place index of argv; the input when
    // outputDirectory is false, else the output directory.
    std::filesystem::path ArgumentPath(int index, bool outputDirectory) const;
    // A command line that is wrong in itself: its line, and nothing done.
    void Refuse(const std::string& line);

    // Without argv[0].
    std::vector<ProgramArgument> arguments_;
    RunOptions options_;
    EntrySelection selection_;
    // The input, where it is one file; the directory the entries of a
    // package are written below; the package's entry table.
    std::shared_ptr<BinaryReader> reader;
    std::filesystem::path outDir;
    std::vector<PackageEntry> entries;

    RelayConsole console_;
    ProgressTerminal progressTerminal_;
    // Every output file of the run is created through it.
    OutputTree outputs_;
    KeyWait waitForKey_;
    RunSummary summary_;
    // The pipeline that every entry goes through, and the threads of -j N,
    // the caller's included, which end before it.
    std::unique_ptr<EntryPipeline> pipeline_;
    std::unique_ptr<ThreadPool> pool_;
    RunContext run_;
    PackageRun packages_;
};

}  // namespace PKG
