// The kravel executable as a user runs it: the usage text, --help and
// --version, the argument count, the dispatch by extension and the exit
// status of every kind of ending.

#include <gtest/gtest.h>

#include <string>

#include "app/help_text.h"
#include "child_process.h"
#include "platform_text.h"
#include "support/package_builder.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::fixtures::PackageBuilder;
using kravel::fixtures::TextureBuilder;
using kravel::testing::ChildLimits;
using kravel::testing::ChildResult;
using kravel::testing::ConvertFileLine;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RunKravel;
using kravel::testing::TempDir;
using kravel::testing::WithLineEnds;
using kravel::testing::WriteFile;

// The usage text, and the one more end of line that follows it.
const std::string kUsageOutput = WithLineEnds(
    "\n"
    "usage:\n"
    "    kravel path/to/file.pkg [path/to/output](optional)\n"
    "example:\n"
    "    kravel demo.pkg\n"
    "    kravel demo.pkg outdir\n"
    "\n");

// One entry lies in a subdirectory and one at the top, so an extraction has to create a directory
// as well. The lines printed follow this entry order, while ListFiles() gives b.bin first.
std::string SmallPackage()
{
    return PackageBuilder().Entry("dir/a.txt", "a").Entry("b.bin", "b").Build();
}

// A package whose last entry lacks its final byte.
std::string ShortEntryPackage()
{
    // A named builder is needed here because DataStart() is asked of the same package that is then
    // cut.
    PackageBuilder package;
    package.Entry("a", "abc");
    // The data of the one entry starts at DataStart(), so two bytes more keep "ab" and drop "c",
    // while the header and the table stay whole.
    return package.TruncateAt(package.DataStart() + 2).Build();
}

// A single raw RGBA8888 pixel of four bytes, uncompressed, which is the least that converts to a
// PNG. None of the bytes is NUL, so the literal reaches Mipmap() at its full length.
std::string SmallTexture()
{
    TextureBuilder texture;
    texture.TextureFormat(0);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Mipmap(1, 1, "\x10\x20\x30\x40");
    return texture.Build();
}

// GoogleTest builds a new fixture for each test, so a test starts in an empty directory. The
// program runs with that directory as its working directory, which is why arguments and expected
// lines can be short relative paths.
class CommandLineTest : public ::testing::Test {
protected:
    ChildResult Run(const std::vector<std::string>& args) { return RunKravel(args, dir.path()); }
    std::vector<std::string> Files() const { return ListFiles(dir.path()); }

    TempDir dir;
};

// --help and -h print the usage text, then the options (their lines are
// checked with the option table).
TEST_F(CommandLineTest, UsageTextAndVersion)
{
    // Each case is run in the same directory, and the checks after the loop cover what all four
    // runs left there.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, kUsageOutput},
        {{"--help"}, WithLineEnds(PKG::HelpText() + "\n")},
        {{"-h"}, WithLineEnds(PKG::HelpText() + "\n")},
        {{"--version"}, WithLineEnds(std::string("kravel ") + KRAVEL_VERSION + "\n")},
    };
    for (const auto& c : cases) {
        const ChildResult result = Run(c.args);
        // With no arguments there is no args[0] to name the case by.
        const std::string shown = c.args.empty() ? "no arguments" : c.args[0];
        EXPECT_EQ(result.exitCode, 0) << shown;
        EXPECT_FALSE(result.timedOut) << shown << ": nothing waits for a key without a terminal";
        EXPECT_EQ(result.out, c.out) << shown;
        EXPECT_EQ(result.err, "") << shown;
    }
    EXPECT_TRUE(Files().empty()) << "no file or directory is made";
    // ListFiles() names files and not directories, so an empty directory left behind would show up
    // just here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(CommandLineTest, MoreThanTwoArgumentsExtractNothing)
{
    WriteFile(dir / "demo.pkg", SmallPackage());
    // The first two words alone would be a valid run that fills a, so the exit status and the
    // untouched directory show that the count is checked before extraction starts.
    const ChildResult result = Run({"demo.pkg", "a", "b"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, WithLineEnds("too many arguments: give an input file and at most one output directory\n"));
    EXPECT_EQ(result.out, kUsageOutput);
    EXPECT_EQ(Files(), std::vector<std::string>{"demo.pkg"}) << "neither out, a nor b is created";
}

TEST_F(CommandLineTest, AMissingInputIsReportedAndNoOutputDirectoryMade)
{
    // The output path has three levels that do not exist, so creating even the first of them would
    // leave the directory non-empty.
    const ChildResult result = Run({"missing.pkg", "made/by/mistake"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, WithLineEnds("Failed to open file missing.pkg\n"));
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(CommandLineTest, WithoutAnOutputArgumentEntriesGoBelowOutInTheWorkingDirectory)
{
    // The package lies in a subdirectory to tell the working directory from the package's own: the
    // files must appear in out, not in in/out.
    WriteFile(dir / "in/demo.pkg", SmallPackage());
    const ChildResult result = Run({"in/demo.pkg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, WithLineEnds(ConvertFileLine("out/dir/a.txt") + "\n" + ConvertFileLine("out/b.bin") + "\n"));
    EXPECT_EQ(ReadFile(dir / "out/dir/a.txt"), "a");
}

TEST_F(CommandLineTest, TheOutputArgumentIsUsedAsWritten)
{
    WriteFile(dir / "demo.pkg", SmallPackage());
    // The trailing slash must not be doubled in the printed paths: x/y/ and dir/a.txt give
    // x/y/dir/a.txt. Neither x nor y exists before the run.
    const ChildResult result = Run({"demo.pkg", "x/y/"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, WithLineEnds(ConvertFileLine("x/y/dir/a.txt") + "\n" + ConvertFileLine("x/y/b.bin") + "\n"));
    EXPECT_EQ(ReadFile(dir / "x/y/b.bin"), "b");
}

TEST_F(CommandLineTest, ATextureIsConvertedBesideItselfWhateverTheOutputArgument)
{
    WriteFile(dir / "t/pic.tex", SmallTexture());
    // The second argument is accepted without an error, yet the listing below shows no file under
    // unused and the PNG next to its source.
    const ChildResult result = Run({"t/pic.tex", "unused"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The input's path is printed as it was given.
    EXPECT_EQ(result.out, WithLineEnds("convert file: \"t/pic.png\"\n"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"t/pic.png", "t/pic.tex"}));
}

// Only the exact extensions .pkg, .mpkg and .tex are inputs; anything else is
// named on standard error and nothing is written.
TEST_F(CommandLineTest, InputsAreDispatchedByTheirLastExtension)
{
    // archive.tar.pkg shows that the last extension counts, demo.PKG that case matters, and
    // demo.pkg.old that .pkg further inside the name does not help. For std::filesystem a name
    // like .pkg is a stem without an extension.
    const struct {
        std::string input;
        bool extracted;
    } cases[] = {
        {"x.mpkg", true}, {"archive.tar.pkg", true}, {"demo.PKG", false},
        {".pkg", false},  {"demo.pkg.old", false},   {"demo", false},
    };
    for (const auto& c : cases) {
        // A case that extracts leaves out behind, and the check that a refused input creates no
        // out would then fail. Removing a path that does not exist is no error.
        fs::remove_all(dir / "out");
        // The content is a valid package in every case, so the name alone decides the outcome.
        WriteFile(dir / c.input, SmallPackage());
        const ChildResult result = Run({c.input});
        if (c.extracted) {
            EXPECT_EQ(result.exitCode, 0) << c.input << ": " << result.err;
            EXPECT_EQ(result.err, "") << c.input;
            EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"b.bin", "dir/a.txt"})) << c.input;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.input;
            EXPECT_EQ(result.err,
                      WithLineEnds("not a package or texture file (expected .pkg, .mpkg or .tex): " + c.input + "\n"));
            EXPECT_EQ(result.out, "") << c.input;
            EXPECT_FALSE(fs::exists(dir / "out")) << c.input;
        }
    }
}

// Standard output and standard error sent to one place show the lines in
// the order they were said: every line is flushed at once.
TEST_F(CommandLineTest, OutputAndErrorLinesInterleaveInOrder)
{
    // A directory standing where the entry blocked.txt should go makes it impossible to create
    // that file.
    fs::create_directories(dir / "out/blocked.txt");
    // The outcomes alternate between success and failure, so a stream that was buffered would show
    // its lines out of place. blocked.txt gets its convert line before the attempt and an error
    // after it; ../refused.txt is turned down with an error line alone.
    WriteFile(dir / "demo.pkg", PackageBuilder()
                                    .Entry("first.txt", "1")
                                    .Entry("blocked.txt", "2")
                                    .Entry("../refused.txt", "3")
                                    .Entry("last.txt", "4")
                                    .Build());
    ChildLimits oneStream;
    // Standard error goes to the same place as standard output, so result.out holds both in the
    // order they were written.
    oneStream.errorsToOutput = true;
    const ChildResult result = RunKravel({"demo.pkg"}, dir.path(), oneStream);
    EXPECT_EQ(result.exitCode, 1);
    // clang-format off
    const std::string expected = ConvertFileLine("out/first.txt") + "\n" +
                                 ConvertFileLine("out/blocked.txt") + "\n" +
                                 "cound not create file: " + kravel::testing::NativePath("out/blocked.txt") + "\n" +
                                 "refused entry: ../refused.txt\n" +
                                 ConvertFileLine("out/last.txt") + "\n";
    // clang-format on
    EXPECT_EQ(result.out, WithLineEnds(expected));
}

// 0 when everything asked for was done, 1 for every run that ended early or
// left something undone.
TEST_F(CommandLineTest, ExitStatusTellsWhetherEverythingWasDone)
{
    // This directory stays for all the cases, but just the one with an entry named blocked.txt
    // runs into it.
    fs::create_directories(dir / "out/blocked.txt");
    // A failure does not have to stop the run to count: the refused entry is followed by a good
    // one, and the second of two equal names is written over the first, yet both runs end with 1.
    const struct {
        const char* what;
        std::string package;
        int status;
    } cases[] = {
        {"a complete extraction", SmallPackage(), 0},
        {"an empty entry", PackageBuilder().Entry("e", "").Build(), 0},
        {"two entries of one name", PackageBuilder().Entry("e", "1").Entry("e", "2").Build(), 1},
        {"a bad header", PackageBuilder().Header("KPG").Entry("a", "a").Build(), 1},
        {"no entries", PackageBuilder().StoredEntryCount(0).Entry("a", "a").Build(), 1},
        {"a short table", PackageBuilder().Entry("a", "a").TruncateAt(12).Build(), 1},
        {"a refused entry", PackageBuilder().Entry("../a", "a").Entry("b", "b").Build(), 1},
        {"a short entry", ShortEntryPackage(), 1},
        {"an entry that cannot be written", PackageBuilder().Entry("blocked.txt", "a").Build(), 1},
        {"an empty file", "", 1},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "case.pkg", c.package);
        const ChildResult result = Run({"case.pkg"});
        EXPECT_EQ(result.exitCode, c.status) << c.what << "\n" << result.err;
        // A signal number of 0 means the program ended by itself, so damaged input has to lead to
        // an ordinary exit and not to a crash.
        EXPECT_EQ(result.signal, 0) << c.what;
        // Compares both ways: a failed run must say something on standard error, and a complete
        // one must say nothing there.
        EXPECT_EQ(result.err.empty(), c.status == 0) << c.what << ": a line says what was left undone";
    }
}

}  // namespace
