// INPUT and OUTPUT are opened by the paths the system gave for them, not by
// the bytes the command line is read from: on Windows the two differ for a
// name that the file-name code page cannot represent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/extractor.h"
#include "app/program_arguments.h"
#include "recording_console.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

TEST(ParseCommandLine, ReportsWhichWordsWereTheInputAndTheOutput)
{
    const struct {
        std::vector<const char*> argv;
        int input;
        int output;
    } cases[] = {
        {{"kravel", "in.pkg"}, 1, 0},
        {{"kravel", "in.pkg", "out"}, 1, 2},
        {{"kravel", "-i", "in.pkg", "a.pkg", "-q", "b"}, 3, 5},
        {{"kravel", "--include", "x", "--", "-in.pkg", "-"}, 4, 5},
    };
    for (const auto& c : cases) {
        const auto parsed = PKG::ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        const auto* options = std::get_if<PKG::RunOptions>(&parsed);
        ASSERT_NE(options, nullptr) << c.argv[1];
        EXPECT_EQ(options->inputIndex, c.input) << c.argv[1];
        EXPECT_EQ(options->outputIndex, c.output) << c.argv[1];
    }
}

// The bytes name files that do not exist: what is read and written is where
// the paths say.
TEST(ArgumentPaths, TheInputAndTheOutputAreOpenedByTheirPaths)
{
    const TempDir dir;
    WriteFile(dir / "real.pkg", kravel::fixtures::PackageBuilder().Entry("a.txt", "bytes").Build());
    std::vector<PKG::ProgramArgument> arguments = {
        {"kravel", {}, true},
        {(dir / "shown.pkg").string(), dir / "real.pkg", false},
        {(dir / "shown").string(), dir / "real", false},
    };
    RecordingConsole console;
    PKG::Extractor run(std::move(arguments), console, nullptr);
    EXPECT_EQ(run.Execute(), 0) << console.Transcript();
    EXPECT_EQ(ReadFile(dir / "real" / "a.txt"), "bytes");
    EXPECT_FALSE(std::filesystem::exists(dir / "shown"));
}

// "?" in a pattern would select other entries than the name asked for.
TEST(ArgumentPaths, AnInexactArgumentOtherThanThePathsIsRefused)
{
    const TempDir dir;
    WriteFile(dir / "in.pkg", kravel::fixtures::PackageBuilder().Entry("a.txt", "bytes").Build());
    std::vector<PKG::ProgramArgument> arguments = {
        {"kravel", {}, true},
        {"-i", {}, true},
        {"?.txt", "\xC5\x81.txt", false},
        {(dir / "in.pkg").string(), {}, true},
        {(dir / "out").string(), {}, true},
    };
    RecordingConsole console;
    PKG::Extractor run(std::move(arguments), console, nullptr);
    EXPECT_EQ(run.Execute(), 1);
    EXPECT_EQ(console.ErrLines(), std::vector<std::string>{"argument not representable in the file-name code page: ?.txt"});
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
