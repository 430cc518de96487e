#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/conversion_pipeline.h"
#include "app/input_collection.h"
#include "app/program_arguments.h"
#include "app/run_options.h"
#include "app/run_progress.h"
#include "app/run_summary.h"
#include "console/console.h"
#include "console/relay_console.h"
#include "io/binary_reader.h"
#include "io/outcome.h"
#include "io/output_tree.h"
#include "io/thread_pool.h"
#include "package/entry_selection.h"
#include "package/package_entry.h"

namespace PKG {

// One run of the program. main() constructs it from the command line and
// calls Execute(), which reads the arguments, opens the input, fixes the
// output directory and calls Run(); ExitStatus() then tells whether
// everything asked for was done.
class Extractor {
public:
    // How a run waits for a key press before its early endings (the usage
    // text, an input that cannot be opened).
    using KeyWait = std::function<void()>;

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
    // The converted file goes beside the texture, or, when convertedStem is
    // given, to convertedStem with "." and the extension appended. With
    // --keep-existing, a texture from before the run (fromBeforeTheRun) whose
    // converted file stands there already is left alone.
    void ConvertTex(const std::filesystem::path& texPath, const std::filesystem::path& convertedStem = {},
                    bool fromBeforeTheRun = true);

private:
    // --pack DIR OUTPUT (pack_run.cpp).
    void Pack();
    // Writes the texture OUTPUT from the picture of --encode (encode_run.cpp).
    void Encode();
    // Prints an outcome's lines in order, each on its stream and naming file
    // where it asks for it, and adds the outcome to the summary.
    void Note(const Outcome& outcome, const std::string& file);
    // Lists the open input instead of unpacking or converting it.
    void List();
    // Whether the file a texture converts to stands there from before the
    // run (for --keep-existing).
    bool ConvertedFileExists(const BinaryReader& texReader, const std::filesystem::path& convertedStem) const;
    // Writes a texture's converted file beside it, or at convertedStem (see
    // ConvertTex); texFile is the texture's file, and texReader, when the
    // conversion names ranges of it, the reader they are copied from.
    void WriteConverted(const std::filesystem::path& texFile, const TextureConversion& converted,
                        const std::filesystem::path& convertedStem = {}, BinaryReader* texReader = nullptr);
    // A directory as the input (directory_run.cpp): every package and
    // texture below it, in the order of their relative paths, into outDir.
    void RunDirectory(const std::filesystem::path& directory);
    void ProcessInput(const CollectedInput& input);
    void ListInputs(const InputCollection& collection);
    // With -j N: the entries of the input package are read into the
    // pipeline, which converts their textures on the pool and hands each
    // entry back to WritePending in table order.
    void QueueEntries(const std::shared_ptr<EntryExtraction>& extraction);
    void WritePending(PendingEntry& pending);
    // Whether an entry is a texture this run converts.
    bool Converts(const PackageEntry& entry) const;

    // The path of the argument at place index of argv; the input when
    // outputDirectory is false, else the output directory.
    std::filesystem::path ArgumentPath(int index, bool outputDirectory) const;

    // Without argv[0].
    std::vector<ProgramArgument> arguments_;
    RunOptions options_;
    EntrySelection selection_;
    std::shared_ptr<BinaryReader> reader;
    std::filesystem::path outDir;
    std::vector<PackageEntry> entries;

    // The console given, with the progress line in front of it while one is
    // shown.
    RelayConsole console_;
    ProgressTerminal progressTerminal_;
    // Every output file of the run is created through it.
    OutputTree outputs_;
    KeyWait waitForKey_;
    RunSummary summary_;
    // The threads of -j N; the pipeline only when N is more than 1.
    std::unique_ptr<ThreadPool> pool_;
    std::unique_ptr<ConversionPipeline> pipeline_;
};

}  // namespace PKG
