// Control bytes in names on a terminal are shown escaped, while pipes get
// every byte as it is. (Windows allows no control bytes in file names, and
// has no pseudo-terminal to run on.)

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
// send a C1 control sequence, in UTF-8 or as a stray byte that a terminal in
// an 8-bit mode takes as CSI; UTF-8 letters pass.
const std::string kErasing = "ctl\r\x1b[K\n.txt";
const std::string kRetitling = "../\x1b]0;title\x07";
const std::string kC1 = "c1\xc2\x9b" "2J \xc3\xa9.txt";
const std::string kStray = "stray\x9b" "2J\xe2\x80\x9b.txt";

std::string ControlPackage()
{
    return PackageBuilder().Entry(kErasing, "1").Entry(kRetitling, "2").Entry(kC1, "3").Entry(kStray, "4").Build();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(StandardStreams, ControlBytesInNamesAreEscapedOnATerminal)
{
    const TempDir dir;
    WriteFile(dir / "c.pkg", ControlPackage());
    const TerminalRun run = RunKravelOnTerminal({"c.pkg"}, dir.path());
    EXPECT_EQ(run.shown,
              "convert file: \"out/ctl\\x0d\\x1b[K\\x0a.txt\"\n"
              "refused entry: ../\\x1b]0;title\\x07\n"
              "convert file: \"out/c1\\xc2\\x9b2J \xc3\xa9.txt\"\n"
              "convert file: \"out/stray\\x9b2J\xe2\x80\x9b.txt\"\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "out" / kErasing), "1") << "the file keeps its name";
}

TEST(StandardStreams, PipesGetEveryByteAsItIs)
{
    const TempDir dir;
    WriteFile(dir / "c.pkg", ControlPackage());
    const ChildResult run = RunKravel({"c.pkg"}, dir.path());
    EXPECT_EQ(run.out, "convert file: \"out/" + kErasing + "\"\nconvert file: \"out/" + kC1 +
                           "\"\nconvert file: \"out/" + kStray + "\"\n");
    EXPECT_EQ(run.err, "refused entry: " + kRetitling + "\n");
    EXPECT_EQ(run.exitCode, 1);
}

// JSON escapes every control itself, DEL and C1 included, so a listing on a
// terminal is the listing in a pipe, and every line of it parses; names and
// the package's name that are not UTF-8 come back from their hex fields.
TEST(StandardStreams, JsonListingsAreValidJsonOnATerminal)
{
    const TempDir dir;
    const std::string package = "p\xff\x9b.pkg";
    WriteFile(dir / "in" / package,
              PackageBuilder().Entry("del\x7f.txt", "1").Entry(kC1, "2").Entry(kStray, "3").Entry(kErasing, "4").Build());
    const TerminalRun run = RunKravelOnTerminal({"-l", "--json", "in"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.shown;
    EXPECT_EQ(run.shown, RunKravel({"-l", "--json", "in"}, dir.path()).out) << "a terminal changes nothing";
    const std::vector<std::string> lines = Lines(run.shown);
    ASSERT_EQ(lines.size(), 4u) << run.shown;
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines) objects.push_back(nlohmann::json::parse(line));
    EXPECT_NE(lines[0].find(R"("path":"del\u007f.txt")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("path":"c1\u009b2J)"), std::string::npos) << lines[1];
    EXPECT_EQ(objects[0]["path"], "del\x7f.txt");
    EXPECT_EQ(objects[1]["path"], kC1);
    EXPECT_FALSE(objects[1].contains("pathHex"));
    EXPECT_EQ(objects[2]["path"], "stray\xef\xbf\xbd" "2J\xe2\x80\x9b.txt");
    EXPECT_EQ(objects[2]["pathHex"], "73747261799b324ae2809b2e747874");
    EXPECT_EQ(objects[3]["path"], kErasing);
    for (const nlohmann::json& object : objects) {
        EXPECT_EQ(object["package"], "p\xef\xbf\xbd\xef\xbf\xbd.pkg");
        EXPECT_EQ(object["packageHex"], "70ff9b2e706b67");
    }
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
