// Waiting for a key press before the early endings: only the usage text and
// an input that cannot be opened wait (the real wait is tested in the
// platform's own file).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process_run.h"
#include "recording_console.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

using kravel::fixtures::PackageBuilder;
using kravel::testing::RunInProcess;
using kravel::testing::RecordingConsole;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

TEST(KeyWait, OnlyTheUsageTextAndAMissingInputWait)
{
    TempDir dir;
    const std::string good = (dir / "good.pkg").string();
    const std::string bad = (dir / "bad.pkg").string();
    const std::string out = (dir / "out").string();
    WriteFile(good, PackageBuilder().Entry("a.txt", "a").Build());
    WriteFile(bad, PackageBuilder().Header("XXX").Entry("a.txt", "a").Build());
    const struct {
        const char* what;
        std::vector<std::string> args;
        int waits;
    } cases[] = {
        {"no input", {}, 1},
        {"a missing input", {(dir / "missing.pkg").string()}, 1},
        {"--help", {"--help"}, 0},
        {"--version", {"--version"}, 0},
        {"too many arguments", {good, out, "extra"}, 0},
        {"a rejected package", {bad, out}, 0},
        {"a complete extraction", {good, out}, 0},
    };
    for (const auto& c : cases) {
        RecordingConsole console;
        int waits = 0;
        RunInProcess(c.args, console, [&waits] { ++waits; });
        EXPECT_EQ(waits, c.waits) << c.what;
    }
}

}  // namespace
