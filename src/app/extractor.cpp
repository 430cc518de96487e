/*
 * Carries one command line through to an exit status. Execute() parses the stored arguments into
 * options_ and takes the first branch that applies: usage, a refusal, help, version, encode, pack,
 * and last the listing, unpacking or converting of an input. Only that last branch creates the
 * thread pool and the pipeline, and it creates them before the input is opened, since run_ hands
 * both to the work that follows. For a single file, Execute() also sets outDir and reader, which
 * Run(), ExtractPackage() and ConvertTex() then use. Each ending returns the status kept in
 * summary_.
 */
#include "app/extractor.h"

#include <string_view>
#include <system_error>
#include <variant>

#include "app/command_line.h"
#include "app/directory_run.h"
#include "app/encode_run.h"
#include "app/help_text.h"
#include "app/input_kind.h"
#include "app/key_press.h"
#include "app/pack_run.h"
#include "app/listing.h"
#include "app/memory_budget.h"
#include "app/version.h"
#include "console/error_terminal.h"
#include "console/standard_descriptors.h"
#include "console/standard_streams.h"
#include "io/path_text.h"

namespace PKG {
namespace {

// The process's own standard output and standard error. main() keeps its own
// StandardStreams, to check them at the end; this one serves callers that
// need no such check.
Console& StandardConsole()
{
    // Constructed on the first call and kept until the process exits, so the reference outlives
    // any Extractor that holds it.
    static StandardStreams console;
    return console;
}

}  // namespace

Extractor::Extractor(int argc, const char* const* argv)
    : Extractor(argc, argv, StandardConsole(), WaitForKeyPress, {OpenErrorTerminal, IsTerminal(stdout)})
{
}

Extractor::Extractor(int argc, const char* const* argv, Console& console, KeyWait waitForKey,
                     ProgressTerminal progressTerminal)
    : Extractor(std::vector<ProgramArgument>(), console, std::move(waitForKey), std::move(progressTerminal))
{
    // argv[0] is dropped and a null pointer becomes an empty argument. The path stays empty, which
    // makes ArgumentPath() derive it from the bytes, and the argument counts as exact.
    for (int i = 1; i < argc; ++i) arguments_.push_back({argv[i] != nullptr ? argv[i] : "", {}, true});
}

// An empty vector has no argv[0] to skip, and begin() + 1 would be undefined on it. Members are
// initialized in the order the class declares them, so run_ has to stay declared after the members
// it is built from, and packages_ after run_.
Extractor::Extractor(std::vector<ProgramArgument> arguments, Console& console, KeyWait waitForKey,
                     ProgressTerminal progressTerminal)
    : arguments_(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end()),
      console_(console),
      progressTerminal_(std::move(progressTerminal)),
      waitForKey_(std::move(waitForKey)),
      run_{options_, selection_, console_, outputs_, summary_},
      packages_(run_)
{
}

// The name passed to Note() is empty because the complaint concerns the command line and no file.
void Extractor::Refuse(const std::string& line)
{
    run_.Note({Outcome::Status::Rejected, {{Line::Stream::Err, Line::Naming::Whole, line}}}, {});
}

int Extractor::Execute()
{
    if (arguments_.empty()) {
        console_.OutLines(kUsageText);
        // An empty KeyWait means no waiting; calling it untested would throw
        // std::bad_function_call.
        if (waitForKey_) waitForKey_();
        return ExitStatus();
    }
    // The parser gets a program name in place 0, so arguments_[i] is argv[i + 1], the numbering
    // that the index fields of RunOptions use. The pointers stay valid because arguments_ is not
    // changed during Execute().
    std::vector<const char*> argv = {"kravel"};
    for (const ProgramArgument& argument : arguments_) argv.push_back(argument.bytes.c_str());
    auto parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        Refuse(error->message);
        if (error->showUsage) console_.OutLines(kUsageText);
        return ExitStatus();
    }
    options_ = std::move(std::get<RunOptions>(parsed));
    // A pattern or a value in the code page's default characters would be
    // another one: only the paths may be inexact.
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        // Counting starts at 1, so an option whose index is 0 exempts no argument from the check.
        const int index = static_cast<int>(i) + 1;
        if (arguments_[i].exact || index == options_.inputIndex || index == options_.outputIndex ||
            index == options_.packDirIndex || index == options_.encodeIndex || index == options_.likeIndex)
            continue;
        Refuse("argument not representable in the file-name code page: " + arguments_[i].bytes);
        return ExitStatus();
    }
    if (options_.help) {
        console_.OutLines(HelpText());
        return ExitStatus();
    }
    if (options_.version) {
        console_.Out(std::string("kravel ") + kVersion);
        return ExitStatus();
    }
    // A nonzero index selects the argument's own path, which can hold a name its bytes cannot
    // express; with index 0 the path is made from the option's text.
    if (options_.encode) {
        const std::filesystem::path picture =
            options_.encodeIndex != 0 ? ArgumentPath(options_.encodeIndex, false) : FromNarrow(*options_.encode);
        std::optional<std::filesystem::path> like;
        if (options_.like)
            like = options_.likeIndex != 0 ? ArgumentPath(options_.likeIndex, false) : FromNarrow(*options_.like);
        EncodeRun(run_).Run(picture, ArgumentPath(options_.outputIndex, false), like);
        return ExitStatus();
    }
    // Set before packing as well as before reading an input, so the include and exclude patterns
    // are in place for both.
    selection_ = EntrySelection(options_.includes, options_.excludes);
    if (options_.packDir) {
        const std::filesystem::path dir =
            options_.packDirIndex > 0 ? ArgumentPath(options_.packDirIndex, false) : FromNarrow(*options_.packDir);
        PackRun(run_).Run(dir, ArgumentPath(options_.outputIndex, false));
        return ExitStatus();
    }
    // One thread of -j N is the caller's, which reads the input and works
    // on tasks while it waits; N - 1 more work on them.
    pool_ = std::make_unique<ThreadPool>(static_cast<int>(options_.jobs));
    // Fewer threads than asked for is only reported, and the run goes on with those that started:
    // 5 of 8 gives "could start only 5 of 8 threads".
    const unsigned threads = static_cast<unsigned>(pool_->ThreadCount());
    if (threads < options_.jobs)
        console_.Err("could start only " + std::to_string(threads) + " of " + std::to_string(options_.jobs) +
                     " threads");
    // The pipeline is built on *pool_, so the pool has to exist first. A memory budget of 0
    // selects the default one.
    pipeline_ = std::make_unique<EntryPipeline>(
        *pool_, run_, options_.memoryBudget != 0 ? options_.memoryBudget : DefaultMemoryBudget(),
        ConversionSettings{options_.decode, options_.dds, pool_.get(), false, options_.pngLevel});
    // Plain pointers: pool_ and pipeline_ keep the ownership. The encode and pack branches have
    // returned by now and run without them.
    run_.pool = pool_.get();
    run_.pipeline = pipeline_.get();

    outDir = options_.output ? ArgumentPath(options_.outputIndex, true) : std::filesystem::path("out");
    const std::filesystem::path input = ArgumentPath(options_.inputIndex, false);
    // With an error code, a missing or unreachable input counts as no directory instead of
    // throwing, and the attempt to open it below reports the problem.
    std::error_code notADirectory;
    if (std::filesystem::is_directory(input, notADirectory)) {
        DirectoryRun(run_, packages_, progressTerminal_).Run(input, outDir);
    } else {
        Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(input);
        reader = std::move(opened.value);
        if (!reader) {
            run_.Note(opened.outcome, ToDisplay(input));
            if (waitForKey_) waitForKey_();
            return ExitStatus();
        }
        RunProgress progress(console_, outputs_, progressTerminal_, WantsProgressLine(options_, false), 1);
        progress.Begin(options_.input);
        Run();
        // Comes after Run() has handed over its work and before the exit status is read; progress
        // is still in scope here.
        pipeline_->Finish();
    }
    return ExitStatus();
}

std::filesystem::path Extractor::ArgumentPath(int index, bool outputDirectory) const
{
    // Place 1 is arguments_[0]. An index of 0 wraps to a huge value, for which at() throws
    // std::out_of_range, so callers with an optional path test the index first.
    const ProgramArgument& argument = arguments_.at(static_cast<std::size_t>(index - 1));
    if (argument.path.empty()) return outputDirectory ? FromSlashSeparated(argument.bytes) : FromNarrow(argument.bytes);
    // The output directory may be written with '/' on every system.
    return outputDirectory ? std::filesystem::path(argument.path).make_preferred() : argument.path;
}

void Extractor::Run()
{
    if (!reader) return;
    // Listing takes precedence over the kind of input, so nothing is unpacked or converted with
    // it.
    if (options_.list) {
        ListInput(run_, *reader, outDir);
        return;
    }
    switch (DetectInputKind(reader->File())) {
    case InputKind::Texture:
        // The empty path stands for the input already open in reader.
        ConvertTex({});
        break;
    case InputKind::Package:
        ExtractPackage();
        break;
    case InputKind::Other:
        run_.Note(NotAnInput(reader->GetPath()), reader->GetPath());
        break;
    }
}

void Extractor::ExtractPackage()
{
    if (reader) packages_.Extract(reader, outDir, entries);
}

void Extractor::ConvertTex(const std::filesystem::path& texPath)
{
    // Either source is enough: a path can be converted without an open input, and with neither
    // there is nothing to do.
    if (reader || !texPath.empty()) packages_.ConvertTex(reader, texPath);
}

}  // namespace PKG
