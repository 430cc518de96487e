// Reading the command line: options in the ways GNU tools take them, the
// positional arguments around them, every way a command line is refused, and
// the help text built from the same table of options.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/cpu_count.h"
#include "app/help_text.h"
#include "app/option_table.h"

namespace {

using PKG::CommandLineError;
using PKG::ProgressMode;
using PKG::RunOptions;
using Args = std::vector<std::string>;

// Calls the parser the way main would: the program name comes first, a null pointer ends the
// array, and the count covers the name but not the null. {"a.pkg"} becomes three pointers with a
// count of 2. The pointers lead into args, which must outlive the call.
std::variant<RunOptions, CommandLineError> Parse(const Args& args)
{
    std::vector<const char*> argv{"kravel"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return PKG::ParseCommandLine(static_cast<int>(args.size() + 1), argv.data());
}

// Brackets make empty words and spaces visible in failure messages: {"a.pkg", ""} reads kravel
// [a.pkg] [].
std::string Shown(const Args& args)
{
    std::string text = "kravel";
    for (const std::string& arg : args) text += " [" + arg + "]";
    return text;
}

// Every field, so that a comparison shows what differs.
std::string Describe(const RunOptions& o)
{
    std::ostringstream text;
    // An output that was not given prints as none and an empty one as [], so {"a.pkg"} and
    // {"a.pkg", ""} give different texts.
    text << "input [" << o.input << "] output " << (o.output ? "[" + *o.output + "]" : "none");
    text << " list " << o.list << " json " << o.json << " includes";
    for (const std::string& p : o.includes) text << " [" << p << "]";
    text << " excludes";
    for (const std::string& p : o.excludes) text << " [" << p << "]";
    text << " noConvert " << o.noConvert << " keepExisting " << o.keepExisting << " quiet " << o.quiet
         << " decode " << o.decode << " jobs " << o.jobs << " pngLevel " << o.pngLevel << " progress " << static_cast<int>(o.progress)
         << " help " << o.help << " version " << o.version << " noArguments " << o.noArguments;
    return text.str();
}

// Each case pairs a command line with a function that turns a default RunOptions into the expected
// one. It sets only what its words change, and whatever else Describe prints must keep its
// default, so {"-il", "a.pkg"} fails if the l is also read as a flag.
TEST(ParseCommandLine, AcceptedCommandLines)
{
    // -j0 asks for one job per usable CPU, but no more than kMaxJobs, so the expected number
    // depends on the machine.
    const unsigned cpus = std::min(PKG::UsableCpuCount(), PKG::kMaxJobs);
    // Groups are read letter by letter: in -li*.tex the l is a flag and the i takes the rest,
    // *.tex, while in -il the i comes first and takes l as its pattern. Patterns add up with each
    // use, but for a number the last one counts: -j 8 -j 2 gives 2.
    const struct {
        Args args;
        std::function<void(RunOptions&)> expect;
    } cases[] = {
        {{}, [](RunOptions& o) { o.noArguments = true; }},
        {{"a.pkg"}, [](RunOptions& o) { o.input = "a.pkg"; }},
        {{"a.pkg", "out dir"}, [](RunOptions& o) { o.input = "a.pkg", o.output = "out dir"; }},
        {{"a.pkg", ""}, [](RunOptions& o) { o.input = "a.pkg", o.output = ""; }},
        {{"-"}, [](RunOptions& o) { o.input = "-"; }},
        // Every flag, short and long.
        {{"-l", "-n", "-k", "-q", "-d", "a.pkg"},
         [](RunOptions& o) { o.input = "a.pkg", o.list = o.noConvert = o.keepExisting = o.quiet = o.decode = true; }},
        {{"--list", "--json", "--no-convert", "--keep-existing", "--quiet", "--decode", "a.pkg"},
         [](RunOptions& o) {
             o.input = "a.pkg", o.list = o.json = o.noConvert = o.keepExisting = o.quiet = o.decode = true;
         }},
        // Short options combine; a value ends the group.
        {{"-lnkqd", "a.pkg"},
         [](RunOptions& o) { o.input = "a.pkg", o.list = o.noConvert = o.keepExisting = o.quiet = o.decode = true; }},
        {{"-li*.tex", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.list = true, o.includes = {"*.tex"}; }},
        {{"-il", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.includes = {"l"}; }},
        {{"-lj4", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.list = true, o.jobs = 4; }},
        // Values attached and detached.
        {{"-i*.tex", "-i", "*.png", "--include=a/*", "--include", "b", "a.pkg"},
         [](RunOptions& o) { o.input = "a.pkg", o.includes = {"*.tex", "*.png", "a/*", "b"}; }},
        {{"-xshaders/*", "--exclude", "*.json", "--exclude=", "a.pkg"},
         [](RunOptions& o) { o.input = "a.pkg", o.excludes = {"shaders/*", "*.json", ""}; }},
        {{"--include=a=b", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.includes = {"a=b"}; }},
        {{"-i", "", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.includes = {""}; }},
        // The next word is a value whatever it looks like.
        {{"-x", "-l", "--include", "--", "-i", "-", "a.pkg"},
         [](RunOptions& o) { o.input = "a.pkg", o.excludes = {"-l"}, o.includes = {"--", "-"}; }},
        {{"-j", "4", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.jobs = 4; }},
        {{"--jobs=16", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.jobs = 16; }},
        {{"--jobs", "007", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.jobs = 7; }},
        {{"-j1024", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.jobs = 1024; }},
        {{"-j0", "a.pkg"}, [cpus](RunOptions& o) { o.input = "a.pkg", o.jobs = cpus; }},
        {{"-j", "8", "-j", "2", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.jobs = 2; }},
        {{"-d", "--png-level", "9", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.decode = true, o.pngLevel = 9; }},
        {{"--png-level=1", "-d", "a"}, [](RunOptions& o) { o.input = "a", o.decode = true, o.pngLevel = 1; }},
        // Memory sizes: bytes, or K, M, G, T in either case for powers of 1024.
        {{"--memory", "1", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = 1; }},
        {{"--memory=512k", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = 512ull << 10; }},
        {{"--memory", "1500M", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = 1500ull << 20; }},
        {{"--memory=2g", "-j", "8", "a"}, [](RunOptions& o) { o.input = "a", o.jobs = 8, o.memoryBudget = 2ull << 30; }},
        {{"--memory", "16777215T", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = 16777215ull << 40; }},
        {{"--memory", "18446744073709551615", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = UINT64_MAX; }},
        {{"--memory=4G", "--memory=007K", "a"}, [](RunOptions& o) { o.input = "a", o.memoryBudget = 7ull << 10; }},
        // Options before, between and after the positional arguments.
        {{"a.pkg", "-l"}, [](RunOptions& o) { o.input = "a.pkg", o.list = true; }},
        {{"a.pkg", "-i", "*.tex", "out", "-q"},
         [](RunOptions& o) { o.input = "a.pkg", o.output = "out", o.includes = {"*.tex"}, o.quiet = true; }},
        // "--" ends the options.
        {{"--", "-x.pkg"}, [](RunOptions& o) { o.input = "-x.pkg"; }},
        {{"-q", "--", "-x.pkg", "--list"}, [](RunOptions& o) { o.input = "-x.pkg", o.output = "--list", o.quiet = true; }},
        {{"a.pkg", "--", "--"}, [](RunOptions& o) { o.input = "a.pkg", o.output = "--"; }},
        // The progress line: the last word counts.
        {{"--progress", "a.pkg"}, [](RunOptions& o) { o.input = "a.pkg", o.progress = ProgressMode::Shown; }},
        {{"--progress", "--no-progress", "a"}, [](RunOptions& o) { o.input = "a", o.progress = ProgressMode::Hidden; }},
        {{"--no-progress", "--progress", "a"}, [](RunOptions& o) { o.input = "a", o.progress = ProgressMode::Shown; }},
        // --help and --version need no input and ignore the arguments' count.
        {{"--help"}, [](RunOptions& o) { o.help = true; }},
        {{"-h"}, [](RunOptions& o) { o.help = true; }},
        {{"a", "b", "c", "-h"}, [](RunOptions& o) { o.help = true; }},
        {{"--json", "-h"}, [](RunOptions& o) { o.help = o.json = true; }},
        {{"--version"}, [](RunOptions& o) { o.version = true; }},
        {{"--version", "--help"}, [](RunOptions& o) { o.version = o.help = true; }},
        // Bytes pass as they are.
        {{"\xff\xfe.pkg", "-i\x80*"}, [](RunOptions& o) { o.input = "\xff\xfe.pkg", o.includes = {"\x80*"}; }},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        const auto* options = std::get_if<RunOptions>(&parsed);
        // A null pointer means the parser returned the error instead. The failure is noted with
        // its message and the loop goes on, so one refusal does not hide the cases after it.
        if (options == nullptr) {
            ADD_FAILURE() << Shown(c.args) << " refused: " << std::get<CommandLineError>(parsed).message;
            continue;
        }
        RunOptions expected;
        c.expect(expected);
        EXPECT_EQ(Describe(*options), Describe(expected)) << Shown(c.args);
    }
}

// Unknown options and missing values are told while the words are read, but the number of
// positional arguments and the needs of --json and --png-level are judged after the last word: a b
// c --zz is an unknown option, not too many arguments, and --png-level=1 -d is accepted although
// -d comes second. -h does not stop the reading either, so -h --zz is refused.
TEST(ParseCommandLine, RefusedCommandLines)
{
    // The one refusal here without the hint; its cases expect showUsage to be true instead. After
    // -- every word counts, so -- a -b -c holds three positional arguments, one too many.
    const std::string tooMany = "too many arguments: give an input file and at most one output directory";
    // Cases append the option without its value, then the value in quotes: --jobs=-1 ends in
    // --jobs '-1'. 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits before
    // the range check.
    const std::string badJobs = "not a number of jobs from 0 to 1024: ";
    const std::string badLevel = "not a PNG compression level from 1 to 9: ";
    // The upper bound applies after the suffix: 16777216T is 2^24 times 2^40, which is 2^64 and
    // one more than 64 bits hold, just like 18446744073709551616 in bytes. Zero stays refused with
    // a suffix, as in 0G.
    const std::string badMemory = "not a memory size above 0 (bytes, or with K, M, G or T): ";
    const std::string hint = " (see kravel --help)";
    const struct {
        Args args;
        // Only the offending part is named: -lz is told as -z, --foo=bar as --foo, and --=x as a
        // bare --.
        std::string message;
        bool showUsage = false;
    } cases[] = {
        {{"-z", "a.pkg"}, "unknown option: -z" + hint},
        {{"-lz", "a.pkg"}, "unknown option: -z" + hint},
        {{"a.pkg", "-V"}, "unknown option: -V" + hint},
        {{"--lists", "a.pkg"}, "unknown option: --lists" + hint},
        {{"--lis", "a.pkg"}, "unknown option: --lis" + hint},  // no abbreviations
        {{"--foo=bar", "a.pkg"}, "unknown option: --foo" + hint},
        {{"---list", "a.pkg"}, "unknown option: ---list" + hint},
        {{"--List", "a.pkg"}, "unknown option: --List" + hint},
        {{"--=x", "a.pkg"}, "unknown option: --" + hint},
        {{"-", "-\xff"}, "unknown option: -\xff" + hint},
        // The first problem in the order of the words is the one told.
        {{"-y", "--zz"}, "unknown option: -y" + hint},
        {{"a", "b", "c", "--zz"}, "unknown option: --zz" + hint},
        {{"-h", "--zz"}, "unknown option: --zz" + hint},
        // Missing values.
        {{"a.pkg", "-i"}, "option needs a value: -i" + hint},
        {{"a.pkg", "-li"}, "option needs a value: -i" + hint},
        {{"a.pkg", "--exclude"}, "option needs a value: --exclude" + hint},
        {{"a.pkg", "-j"}, "option needs a value: -j" + hint},
        {{"a.pkg", "--jobs"}, "option needs a value: --jobs" + hint},
        // Flags take no value.
        {{"--list=yes", "a.pkg"}, "option takes no value: --list" + hint},
        {{"--help=", "a.pkg"}, "option takes no value: --help" + hint},
        // Numbers of jobs: decimal digits, 0 to 1024.
        {{"-j", "4x", "a"}, badJobs + "-j '4x'" + hint},
        {{"-jx", "a"}, badJobs + "-j 'x'" + hint},
        {{"-j", "", "a"}, badJobs + "-j ''" + hint},
        {{"--jobs=", "a"}, badJobs + "--jobs ''" + hint},
        {{"--jobs=-1", "a"}, badJobs + "--jobs '-1'" + hint},
        {{"-j", "+4", "a"}, badJobs + "-j '+4'" + hint},
        {{"-j", " 4", "a"}, badJobs + "-j ' 4'" + hint},
        {{"-j", "0x10", "a"}, badJobs + "-j '0x10'" + hint},
        {{"-j", "1e3", "a"}, badJobs + "-j '1e3'" + hint},
        {{"-j", "1025", "a"}, badJobs + "-j '1025'" + hint},
        {{"-j", "4294967297", "a"}, badJobs + "-j '4294967297'" + hint},
        {{"-j", "99999999999999999999999", "a"}, badJobs + "-j '99999999999999999999999'" + hint},
        // Positional arguments: one or two.
        {{"a.pkg", "out", "extra"}, tooMany, true},
        {{"-l", "a", "b", "c", "d"}, tooMany, true},
        {{"--", "a", "-b", "-c"}, tooMany, true},
        {{"-l"}, "no input given: name a package, a texture or a directory" + hint},
        {{"--"}, "no input given: name a package, a texture or a directory" + hint},
        {{"-q", "-i", "a.pkg"}, "no input given: name a package, a texture or a directory" + hint},
        // --json is a form of the listing.
        {{"--json", "a.pkg"}, "--json needs --list" + hint},
        // Patterns: at most 4096 bytes, whichever way they are given.
        {{"-i" + std::string(4097, '*'), "a.pkg"}, "pattern longer than 4096 bytes: -i" + hint},
        {{"a.pkg", "--exclude", std::string(4097, 'a')}, "pattern longer than 4096 bytes: --exclude" + hint},
        {{"--include=" + std::string(100000, '*'), "a.pkg"}, "pattern longer than 4096 bytes: --include" + hint},
        // PNG levels: one digit from 1 to 9, and only for the PNGs of --decode.
        {{"-d", "--png-level", "0", "a"}, badLevel + "--png-level '0'" + hint},
        {{"-d", "--png-level=10", "a"}, badLevel + "--png-level '10'" + hint},
        {{"-d", "--png-level", "x", "a"}, badLevel + "--png-level 'x'" + hint},
        {{"-d", "--png-level=", "a"}, badLevel + "--png-level ''" + hint},
        {{"--png-level", "9", "a.pkg"}, "--png-level needs --decode" + hint},
        // Memory sizes: more than nothing, one suffix, nothing beyond 64 bits.
        {{"--memory", "0", "a"}, badMemory + "--memory '0'" + hint},
        {{"--memory=0G", "a"}, badMemory + "--memory '0G'" + hint},
        {{"--memory=", "a"}, badMemory + "--memory ''" + hint},
        {{"--memory", "G", "a"}, badMemory + "--memory 'G'" + hint},
        {{"--memory", "2GB", "a"}, badMemory + "--memory '2GB'" + hint},
        {{"--memory", "2GiB", "a"}, badMemory + "--memory '2GiB'" + hint},
        {{"--memory", "1.5G", "a"}, badMemory + "--memory '1.5G'" + hint},
        {{"--memory", "-1", "a"}, badMemory + "--memory '-1'" + hint},
        {{"--memory", " 1G", "a"}, badMemory + "--memory ' 1G'" + hint},
        {{"--memory", "1P", "a"}, badMemory + "--memory '1P'" + hint},
        {{"--memory", "16777216T", "a"}, badMemory + "--memory '16777216T'" + hint},
        {{"--memory", "18446744073709551616", "a"}, badMemory + "--memory '18446744073709551616'" + hint},
        {{"a", "--memory"}, "option needs a value: --memory" + hint},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        const auto* error = std::get_if<CommandLineError>(&parsed);
        // A command line that is accepted by mistake shows what was read from it, and the case
        // ends here because there is no error to compare.
        if (error == nullptr) {
            ADD_FAILURE() << Shown(c.args) << " accepted: " << Describe(std::get<RunOptions>(parsed));
            continue;
        }
        EXPECT_EQ(error->message, c.message) << Shown(c.args);
        EXPECT_EQ(error->showUsage, c.showUsage) << Shown(c.args);
    }
}

// 4096 bytes is the longest pattern taken, as RefusedCommandLines has 4097 refused. The limit is
// for patterns alone: the input name has 100000 bytes and must come through uncut.
TEST(ParseCommandLine, AnArgumentOfAnyLengthIsTakenWhole)
{
    const std::string pattern(4096, '*');
    // The argument list lives only until the end of this statement, so the strings read below must
    // belong to the result and not point into argv.
    const auto parsed = Parse({"--include=" + pattern, "-x" + pattern, std::string(100000, 'a')});
    const auto& options = std::get<RunOptions>(parsed);
    EXPECT_EQ(options.includes, Args{pattern});
    EXPECT_EQ(options.excludes, Args{pattern});
    EXPECT_EQ(options.input.size(), 100000u);
}

// nproc counts the CPUs of the affinity mask as well; OMP_NUM_THREADS would
// change what it prints, so it is cleared.
TEST(UsableCpuCount, CountsWhatNprocCounts)
{
    // The pipe is closed with pclose on every way out, the skip included, and pclose is not called
    // on the null pointer of a failed popen. OMP_THREAD_LIMIT is cleared as well, because it caps
    // the number nproc prints.
    const std::unique_ptr<FILE, int (*)(FILE*)> nproc(
        popen("env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc 2>/dev/null", "r"), pclose);
    unsigned expected = 0;
    // When the shell finds no nproc, popen still succeeds but the pipe is empty, and fscanf
    // returns EOF instead of 1.
    if (!nproc || std::fscanf(nproc.get(), "%u", &expected) != 1) GTEST_SKIP() << "nproc cannot be run";
    EXPECT_EQ(PKG::UsableCpuCount(), expected);
}

// Rebuilds the start of each option's line from its OptionTable entry and looks for it in the help
// text, so a change to the layout of those lines must be made here too.
TEST(HelpText, StartsWithTheUsageTextAndShowsEveryOption)
{
    const std::string help = PKG::HelpText();
    EXPECT_EQ(help.substr(0, PKG::kUsageText.size()), PKG::kUsageText);
    EXPECT_EQ(help.back(), '\n');
    for (const PKG::OptionSpec& spec : PKG::OptionTable()) {
        // Both forms take eight characters up to the name, so long names line up whether or not
        // there is a short one.
        std::string synopsis = spec.shortName != '\0' ? std::string("  -") + spec.shortName + ", --" : "      --";
        synopsis += spec.longName;
        if (spec.TakesValue()) synopsis += " " + std::string(spec.valueName);
        // The newline ties the match to the start of a line, and the space at the end keeps a name
        // from matching a longer one: --list does not find --lists.
        const std::size_t at = help.find("\n" + synopsis + " ");
        // Must end the test, because npos + 1 wraps to 0 and the code below would then check the
        // first line of the help.
        ASSERT_NE(at, std::string::npos) << synopsis;
        const std::size_t end = help.find('\n', at + 1);
        // Leaves out the newlines at both ends: with at 10 and end 50, the line is the 39
        // characters from 11 on.
        const std::string line = help.substr(at + 1, end - at - 1);
        // The description must stand unbroken on the option's own line, which may not pass 80
        // bytes, so a new one has only the room its synopsis leaves.
        EXPECT_NE(line.find(spec.description), std::string::npos) << line;
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(help.find("\nexamples:\n    kravel "), std::string::npos);
}

}  // namespace
