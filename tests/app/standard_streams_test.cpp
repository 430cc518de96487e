// The program's standard streams as they can be at start: full or closed.
// Lines that cannot be written are said once and end the run with status 1,
// without costing any file.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "child_process.h"
#include "platform_text.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

using kravel::fixtures::PackageBuilder;
using kravel::testing::ChildLimits;
using kravel::testing::ChildOutput;
using kravel::testing::ChildResult;
using kravel::testing::ConvertFileLine;
using kravel::testing::ReadFile;
using kravel::testing::RunKravel;
using kravel::testing::TempDir;
using kravel::testing::WithLineEnds;
using kravel::testing::WriteFile;

// strerror is called in the test itself, so the expected wording follows the platform's C library.
std::string WriteErrorLine(int error)
{
    return WithLineEnds(std::string("kravel: write error on standard output: ") + std::strerror(error) + "\n");
}

// The package holds two entries, so a run that converts it loses two lines of output, and the
// exact match on standard error shows that the loss is told once. A write to /dev/full fails with
// ENOSPC, one to a closed descriptor with EBADF.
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
        // A limit that cannot be applied leaves out only its own case; GTEST_SKIP would end the
        // whole test.
        if (const std::string why = kravel::testing::UnenforcedLimits(limits); !why.empty()) {
            std::cout << c.what << " is not tried: " << why << "\n";
            continue;
        }
        const ChildResult run = RunKravel(c.args, dir.path(), limits);
        EXPECT_EQ(run.err, c.err);
        // The status follows from the expected error line: none means 0, also when standard error
        // is closed and nothing can be read from it.
        EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
        // The --version case converts nothing, so it has no files to look for.
        if (c.args[0] == "t.pkg") {
            EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a");
            EXPECT_EQ(ReadFile(dir / "out/sub/b.txt"), "b");
        }
        // With the other two settings the output never reaches a pipe, so there is nothing to
        // compare.
        if (c.output == ChildOutput::Pipe)
            EXPECT_EQ(run.out, WithLineEnds(ConvertFileLine("out/a.txt") + "\n" + ConvertFileLine("out/sub/b.txt") + "\n"));
    }
}

}  // namespace
