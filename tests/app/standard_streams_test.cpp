// The program's standard streams as they can be at start: full, closed, or a
// terminal. Lines that cannot be written are said once and end the run with
// status 1, without costing any file; on a terminal, control bytes in names
// are shown escaped, while pipes get every byte as it is.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "child_process.h"
#include "pseudo_terminal.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

using kravel::fixtures::PackageBuilder;
using kravel::testing::ChildLimits;
using kravel::testing::ChildOutput;
using kravel::testing::ChildResult;
using kravel::testing::ReadFile;
using kravel::testing::RunKravel;
using kravel::testing::RunKravelOnTerminal;
using kravel::testing::TempDir;
using kravel::testing::TerminalRun;
using kravel::testing::WriteFile;

std::string WriteErrorLine(int error)
{
    return std::string("kravel: write error on standard output: ") + std::strerror(error) + "\n";
}

TEST(StandardStreams, OutputThatIsLostIsSaidOnceAndTheFilesAreStillWritten)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        ChildOutput output;
        bool closeError;
        std::string err;
    } cases[] = {
        {"a package into a full device", {"t.pkg"}, ChildOutput::DevFull, false, WriteErrorLine(ENOSPC)},
        {"--version into a full device", {"--version"}, ChildOutput::DevFull, false, WriteErrorLine(ENOSPC)},
        {"a closed standard output", {"t.pkg"}, ChildOutput::Closed, false, WriteErrorLine(EBADF)},
        {"a closed standard error, which costs nothing", {"t.pkg"}, ChildOutput::Pipe, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        WriteFile(dir / "t.pkg", PackageBuilder().Entry("a.txt", "a").Entry("sub/b.txt", "b").Build());
        ChildLimits limits;
        limits.output = c.output;
        limits.closeStandardError = c.closeError;
        const ChildResult run = RunKravel(c.args, dir.path(), limits);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
        if (c.args[0] == "t.pkg") {
            EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a");
            EXPECT_EQ(ReadFile(dir / "out/sub/b.txt"), "b");
        }
        if (c.output == ChildOutput::Pipe)
            EXPECT_EQ(run.out, "convert file: \"out/a.txt\"\nconvert file: \"out/sub/b.txt\"\n");
    }
}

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
