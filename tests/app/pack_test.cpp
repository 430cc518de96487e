// --pack DIR OUTPUT: packages made from directories are read back by kravel
// as the very tree they came from, are the same bytes however the tree was
// made, leave out (and say) what the format cannot hold, and leave nothing
// behind when they are refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "in_process_run.h"
#include "io/path_text.h"
#include "recording_console.h"
#include "special_files.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::fixtures::PackageBuilder;
using kravel::testing::FileSizeLimit;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// Bytes that differ with the file and with the position in it, so that a
// file moved, cut, repeated or swapped with another shows.
std::string Content(const std::string& name, std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2166136261u;
    for (const char c : name) state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Names whose byte order differs from the order of a walk, of their
// directories, and of a case-insensitive sort: "a.txt" (0x2E) comes before
// "a/x" (0x2F), "B" before "a".
const std::vector<std::pair<std::string, std::size_t>> kTree = {
    {"a.txt", 17},        {"a/x", 3},           {"a/b/c/deep.bin", 70000}, {"B", 1},
    {"empty", 0},         {"z/\xC3\xA9t\xC3\xA9.tex", 5000},             {"a/b/zz", 1u << 20},
    {"z/a b ' q", 9},     {".hidden", 12},
#ifndef _WIN32
    // Windows cannot make a file of this name; the line escapes its quote
    // and backslash.
    {"quote \" back\\slash", 4},
#endif
};

void MakeTree(const fs::path& root, bool reversed)
{
    std::vector<std::pair<std::string, std::size_t>> files = kTree;
    if (reversed) std::reverse(files.begin(), files.end());
    for (const auto& [name, size] : files) {
        fs::create_directories((root / name).parent_path());
        WriteFile(root / name, Content(name, size));
        if (reversed) {
            fs::last_write_time(root / name, fs::file_time_type::clock::now() - std::chrono::hours(size % 97 + 1));
            fs::permissions(root / name, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    fs::create_directories(root / "empty dir" / "inside");
}

struct RunResult {
    int status = -1;
    RecordingConsole console;
};

RunResult Kravel(const std::vector<std::string>& args)
{
    RunResult run;
    run.status = RunInProcess(args, run.console);
    return run;
}

class PackTest : public ::testing::Test {
protected:
    std::string At(const char* name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(PackTest, PackagesRoundTripThroughExtractionByteForByte)
{
    MakeTree(dir / "tree", false);
    const RunResult packed = Kravel({"--pack", At("tree"), At("first.pkg")});
    ASSERT_EQ(packed.status, 0) << packed.console.Transcript();
    std::vector<std::string> names;
    for (const auto& [name, size] : kTree) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) {
        std::string quoted;
        for (const char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        lines.push_back("packed file: \"" + quoted + "\"");
    }
    EXPECT_EQ(packed.console.OutLines(), lines);
    EXPECT_TRUE(packed.console.ErrLines().empty()) << packed.console.Transcript();

    // The fixture writer, which knows nothing of --pack, lays out the same
    // package from the same files.
    PackageBuilder expected;
    for (const std::string& name : names) expected.Entry(name, ReadFile(dir / "tree" / name));
    EXPECT_TRUE(ReadFile(dir / "first.pkg") == expected.Build()) << "the package differs from the fixture writer's";

    ASSERT_EQ(Kravel({"-n", "-q", At("first.pkg"), At("extracted")}).status, 0);
    EXPECT_EQ(ListFiles(dir / "extracted"), ListFiles(dir / "tree"));
    for (const auto& [name, size] : kTree) EXPECT_TRUE(ReadFile(dir / "extracted" / name) == Content(name, size)) << name;

    // Packed again from what was extracted, from a tree made in the other
    // order with other times and permissions, and on four threads: the same
    // bytes every time.
    MakeTree(dir / "other", true);
    const std::vector<std::vector<std::string>> again = {
        {"--pack", At("extracted"), At("again.pkg")},
        {"--pack", At("other"), At("other.pkg")},
        {"-j", "4", "--pack", At("tree"), At("threads.pkg")},
    };
    for (const auto& args : again) {
        ASSERT_EQ(Kravel(args).status, 0) << args.back();
        EXPECT_TRUE(ReadFile(args.back()) == ReadFile(dir / "first.pkg")) << args.back();
    }
}

TEST_F(PackTest, SelectionHeaderListingAndQuietRuns)
{
    MakeTree(dir / "tree", false);
    const RunResult listed = Kravel({"-l", "-i", "*.tex", "-i", "a/*", "-x", "*.bin", "--pack", At("tree"), At("l.pkg")});
    EXPECT_EQ(listed.status, 0);
    const std::vector<std::string> rows = {"   1048576  a/b/zz", "         3  a/x",
                                           "      5000  z/\xC3\xA9t\xC3\xA9.tex"};
    EXPECT_EQ(listed.console.OutLines(), rows);
    EXPECT_FALSE(fs::exists(dir / "l.pkg"));

    const RunResult quiet = Kravel({"-q", "-i", "a.txt", "--header", "PKG", "--pack", At("tree"), At("q.mpkg")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.console.lines.empty()) << quiet.console.Transcript();
    EXPECT_TRUE(ReadFile(dir / "q.mpkg") ==
                PackageBuilder().Header("PKG").Entry("a.txt", Content("a.txt", 17)).Build());

    // The package being written, below the directory packed, is not packed
    // into itself; -k keeps an existing one.
    ASSERT_EQ(Kravel({"-q", "--pack", At("tree"), At("reference.pkg")}).status, 0);
    fs::copy_file(dir / "q.mpkg", dir / "tree" / "self.pkg");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Kravel({"-q", "--pack", At("tree"), At("tree/self.pkg")}).status, 0);
        EXPECT_TRUE(ReadFile(dir / "tree" / "self.pkg") == ReadFile(dir / "reference.pkg")) << "run " << run;
    }
    const std::string before = ReadFile(dir / "q.mpkg");
    const RunResult kept = Kravel({"-k", "--pack", At("tree"), At("q.mpkg")});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.console.ErrLines(),
              std::vector<std::string>{"not replaced, it exists (--keep-existing): " + At("q.mpkg")});
    EXPECT_TRUE(ReadFile(dir / "q.mpkg") == before);
}

// What the format cannot hold is left out with one line each; the rest is
// packed and the run ends with status 1.
TEST_F(PackTest, WhatCannotBeStoredIsLeftOutAndSaid)
{
    fs::create_directories(dir / "tree" / "sub");
    WriteFile(dir / "tree" / "kept", "kept");
    std::vector<std::string> expected;
    const auto refuse = [&](const std::string& name) {
        WriteFile(dir / "tree" / name, "x");
        expected.push_back("refused file, its name cannot be stored in a package: " + (dir / "tree" / name).string());
    };
#ifndef _WIN32
    // Names a Windows reader would refuse; Windows cannot make them at all.
    for (const char* name : {"CON", "sub/nul.txt", "Com1.png", "a:b", "dot.", "blank "}) refuse(name);
#endif
    (void)refuse;
#ifdef _WIN32
    // A name that the file-name code page (1252 under Wine) cannot represent
    // has no bytes to be stored as.
    const fs::path outside = dir / "tree" / fs::path(L"\u0141ukasz.txt");
    WriteFile(outside, "x");
    expected.push_back("refused file, its name cannot be stored in a package: " + PKG::ToDisplay(outside));
#endif
    if (kravel::testing::FileLinksUnavailable().empty()) {
        kravel::testing::MakeSymbolicLink("kept", dir / "tree" / "link");
        expected.push_back("not packed, a symbolic link: " + (dir / "tree" / "link").string());
    }
    if (kravel::testing::DirectoryLinksUnavailable().empty()) {
        kravel::testing::MakeSymbolicLink("sub", dir / "tree" / "dirlink");
        expected.push_back("not packed, a symbolic link: " + (dir / "tree" / "dirlink").string());
    }
    if (kravel::testing::FifosUnavailable().empty()) {
        kravel::testing::MakeFifo(dir / "tree" / "fifo");
        expected.push_back("not packed, not a regular file: " + (dir / "tree" / "fifo").string());
    }
    if (expected.empty()) GTEST_SKIP() << "this system can make nothing a package cannot hold";
    // In byte order of the paths.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find(": ")) < b.substr(b.find(": "));
    });

    const RunResult run = Kravel({"--pack", At("tree"), At("out.pkg")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> errors = run.console.ErrLines();
    EXPECT_EQ(errors, expected) << run.console.Transcript();
    EXPECT_EQ(run.console.OutLines(), std::vector<std::string>{"packed file: \"kept\""});
    EXPECT_TRUE(ReadFile(dir / "out.pkg") == PackageBuilder().Entry("kept", "kept").Build());
}

// Every refusal: one line, status 1, and nothing at OUTPUT, not even a
// temporary file beside it.
TEST_F(PackTest, RefusedRunsWriteNothing)
{
    MakeTree(dir / "tree", false);
    fs::create_directories(dir / "empty" / "only directories");
    const std::string tree = At("tree");
    const std::string out = At("out/p.pkg");
    const std::string hint = " (see kravel --help)";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--pack", At("empty"), out}, "no files to pack: " + At("empty")},
        {{"-i", "*.none", "--pack", tree, out}, "no files to pack: " + tree},
        {{"--pack", At("missing"), out}, "not a directory: " + At("missing")},
        {{"--pack", At("tree/a.txt"), out}, "not a directory: " + At("tree/a.txt")},
        {{"-n", "--pack", tree, out}, "--pack cannot be combined with --no-convert" + hint},
        {{"--pack", tree, "-d", out}, "--pack cannot be combined with --decode" + hint},
        {{"--dds", "--pack", tree, out}, "--pack cannot be combined with --dds" + hint},
        {{"--pack", tree, At("out/p.tar")}, "the package --pack writes must end in .pkg or .mpkg: " + At("out/p.tar") + hint},
        {{"--pack", tree}, "no package given for --pack: name the .pkg or .mpkg to write" + hint},
        {{"--header", "pkg1", "--pack", tree, out}, "a package header must begin with PKG: pkg1" + hint},
        {{"--header", "PKG1", At("some.pkg")}, "--header needs --pack" + hint},
        {{"--encode", At("tree/a.txt"), "--pack", tree, out}, "--encode cannot be combined with --pack" + hint},
        {{"--pack", tree, At("no/such/dir/p.pkg")}, "cound not create file: " + At("no/such/dir/p.pkg")},
    };
    fs::create_directories(dir / "out");
    for (const auto& c : cases) {
        const RunResult run = Kravel(c.args);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.console.ErrLines(), std::vector<std::string>{c.line}) << run.console.Transcript();
        EXPECT_TRUE(run.console.OutLines().empty()) << run.console.Transcript();
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.line;
    }
}

TEST_F(PackTest, SizesBeyondTheFormatAreRefusedBeforeWriting)
{
    // A sparse file one byte past what signed 32-bit offsets can reach.
    fs::create_directories(dir / "big");
    { std::ofstream(dir / "big" / "a") << "a"; }
    { std::ofstream(dir / "big" / "huge"); }
    std::error_code error;
    fs::resize_file(dir / "big" / "huge", (1ull << 31) - 1, error);
    if (error) GTEST_SKIP() << "no sparse 2 GiB file here: " << error.message();
    const RunResult run = Kravel({"--pack", At("big"), At("big.pkg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.ErrLines(), std::vector<std::string>{"files too large for a package (2147483648 bytes): " + At("big")});
    EXPECT_FALSE(fs::exists(dir / "big.pkg"));
    EXPECT_EQ(ListFiles(dir.path()), (std::vector<std::string>{"big/a", "big/huge"}));
}

TEST_F(PackTest, AWriteThatFailsRemovesTheTemporaryFileAndKeepsTheOldPackage)
{
    if (const std::string why = FileSizeLimit::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeTree(dir / "tree", false);
    fs::create_directories(dir / "out");
    WriteFile(dir / "out" / "p.pkg", "old");
    RunResult run;
    {
        FileSizeLimit limit(100000);
        run.status = RunInProcess({"-q", "--pack", At("tree"), At("out/p.pkg")}, run.console);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.ErrLines(), std::vector<std::string>{"could not write file: " + At("out/p.pkg")});
    EXPECT_EQ(ListFiles(dir / "out"), std::vector<std::string>{"p.pkg"});
    EXPECT_EQ(ReadFile(dir / "out" / "p.pkg"), "old");
}

}  // namespace
