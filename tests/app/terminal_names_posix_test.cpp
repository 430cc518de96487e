// Control bytes in names on a terminal are shown escaped, while pipes get
// every byte as it is. (Windows allows no control bytes in file names, and
// has no pseudo-terminal to run on.)

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "pseudo_terminal.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

using kravel::fixtures::PackageBuilder;
using kravel::testing::ChildResult;
using kravel::testing::ReadFile;
using kravel::testing::RunKravel;
using kravel::testing::RunKravelOnTerminal;
using kravel::testing::TempDir;
using kravel::testing::TerminalRun;
using kravel::testing::WriteFile;

// Names that would erase their own line, retitle the window, split a line or
// send a C1 control sequence; UTF-8 letters pass.
const std::string kErasing = "ctl\r\x1b[K\n.txt";
const std::string kRetitling = "../\x1b]0;title\x07";
const std::string kC1 = "c1\xc2\x9b" "2J \xc3\xa9.txt";

std::string ControlPackage()
{
    return PackageBuilder().Entry(kErasing, "1").Entry(kRetitling, "2").Entry(kC1, "3").Build();
}

TEST(StandardStreams, ControlBytesInNamesAreEscapedOnATerminal)
{
    const TempDir dir;
    WriteFile(dir / "c.pkg", ControlPackage());
    const TerminalRun run = RunKravelOnTerminal({"c.pkg"}, dir.path());
    EXPECT_EQ(run.shown,
              "convert file: \"out/ctl\\x0d\\x1b[K\\x0a.txt\"\n"
              "refused entry: ../\\x1b]0;title\\x07\n"
              "convert file: \"out/c1\\xc2\\x9b2J \xc3\xa9.txt\"\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "out" / kErasing), "1") << "the file keeps its name";
}

TEST(StandardStreams, PipesGetEveryByteAsItIs)
{
    const TempDir dir;
    WriteFile(dir / "c.pkg", ControlPackage());
    const ChildResult run = RunKravel({"c.pkg"}, dir.path());
    EXPECT_EQ(run.out, "convert file: \"out/" + kErasing + "\"\nconvert file: \"out/" + kC1 + "\"\n");
    EXPECT_EQ(run.err, "refused entry: " + kRetitling + "\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST(StandardStreams, TheUsageTextLooksTheSameOnATerminal)
{
    const TempDir dir;
    const TerminalRun run = RunKravelOnTerminal({"--help"}, dir.path());
    EXPECT_EQ(run.shown, RunKravel({"--help"}, dir.path()).out);
    EXPECT_NE(run.shown.find("\nusage:\n"), std::string::npos) << run.shown;
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
