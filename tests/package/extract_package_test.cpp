// Writing a package's entries below the output directory: one "convert file: "
// line per entry, the stored bytes exactly, refused names, short data and
// output files that cannot be written, each reported and the run going on.

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "in_process_run.h"
#include "platform_text.h"
#include "recording_console.h"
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
using kravel::testing::RunInProcess;
using kravel::testing::RecordingConsole;
using kravel::testing::RunKravel;
using kravel::testing::TempDir;
using kravel::testing::WithLineEnds;
using kravel::testing::WriteFile;
using Line = RecordingConsole::Line;
using Stream = RecordingConsole::Stream;

// A 2x2 RGBA texture that converts to a PNG beside it.
std::string SmallTexture()
{
    TextureBuilder texture;
    texture.TextureFormat(0);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    // Two by two pixels of four bytes each make the 16 bytes of the one mipmap.
    texture.Mipmap(2, 2, std::string(16, '\x7F'));
    return texture.Build();
}

// Keeps the input package and the output directory side by side in one temporary directory, so a
// listing of that directory also shows a file that landed outside the output. The console records
// both streams in one list, which lets tests check the order of normal and error lines against
// each other.
class ExtractPackageTest : public ::testing::Test {
protected:
    // Runs kravel in-process on the package bytes with `out` as the output
    // directory; returns the exit status.
    int Extract(const std::string& package)
    {
        // The input is overwritten on each call, but neither the output directory nor the recorded
        // lines are reset. A test that extracts several times clears them itself where it matters.
        WriteFile(input, package);
        return RunInProcess({input.string(), out.string()}, console);
    }

    Line Converted(const std::string& relative) const
    {
        // The path is absolute because Extract passes the absolute output directory, and it goes
        // through the quoting of ConvertFileLine. Error lines show the path unquoted, which is
        // what Shown is for.
        return {Stream::Out, ConvertFileLine((out / relative).string())};
    }

    // A path below the output directory as messages show it.
    std::string Shown(const std::string& relative) const
    {
        return kravel::testing::NativePath((out / relative).string());
    }

    // Must stay the first member: members are initialised in the order of declaration, and the two
    // paths below are built from it.
    TempDir dir;
    fs::path input = dir / "input.pkg";
    fs::path out = dir / "out";
    RecordingConsole console;
};

TEST_F(ExtractPackageTest, EveryEntryIsWrittenBelowTheOutputDirectoryWithItsLine)
{
    PackageBuilder package;
    package.Entry("top.bin", "top");
    package.Entry("a/b/c/deep.txt", "deep");
    package.Entry("a/side.png", "side");
    EXPECT_EQ(Extract(package.Build()), 0);

    // Lines come in package order, while the file listing below is sorted by name; the two orders
    // differ on purpose of the chosen names.
    const std::vector<Line> expected = {Converted("top.bin"), Converted("a/b/c/deep.txt"), Converted("a/side.png")};
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a/b/c/deep.txt", "a/side.png", "top.bin"}));
    EXPECT_EQ(ReadFile(out / "a/b/c/deep.txt"), "deep");
    EXPECT_EQ(ReadFile(out / "top.bin"), "top");
}

TEST_F(ExtractPackageTest, TheLineQuotesBackslashesAndDoubleQuotes)
{
    // A raw string, so the name holds one backslash and two double quotes. Where a backslash is an
    // ordinary byte, this is a single file inside "odd"; only the printed line doubles the
    // backslash and escapes the quotes.
    const std::string name = R"(odd/back\slash "quoted".txt)";
    const int status = Extract(PackageBuilder().Entry(name, "x").Build());
    std::vector<Line> expected = {
        {Stream::Out, "convert file: \"" + Shown("odd") + R"(/back\\slash \"quoted\".txt")"}};
    if (kravel::testing::OnWindows()) {
        // There '\' separates elements too (and shows doubled), and no file
        // name may hold a '"'.
        expected[0].text = "convert file: " + kravel::testing::Quoted(Shown(R"(odd/back/slash "quoted".txt)"));
        // The convert line is printed before the file is created, so it stands even when the
        // creation then fails.
        expected.push_back({Stream::Err, "cound not create file: " + Shown(R"(odd/back/slash "quoted".txt)")});
        EXPECT_EQ(status, 1);
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(out / name), "x") << "the file itself has the raw name";
    }
    EXPECT_EQ(console.lines, expected) << console.Transcript();
}

// Pictures, unknown extensions and no extension at all: each file holds the
// stored bytes, with no line-end translation.
TEST_F(ExtractPackageTest, StoredBytesAreWrittenUnchangedWhateverTheClass)
{
    // The length is given because the bytes include a zero; without it the string would end after
    // the first four. A file written in text mode on Windows would gain a carriage return before
    // each line feed and fail the comparison.
    const std::string bytes("\x0D\x0A\x0A\x1A\x00\xFF line\r\n", 12);
    const std::vector<std::string> names = {"p.png", "p.jpeg", "q.PNG", "notes.txt", "noext", "shader.frag"};
    PackageBuilder package;
    for (const std::string& name : names) package.Entry(name, bytes);
    EXPECT_EQ(Extract(package.Build()), 0) << console.Transcript();
    for (const std::string& name : names) EXPECT_EQ(ReadFile(out / name), bytes) << name;
}

TEST_F(ExtractPackageTest, DuplicateNamesGetTwoLinesAndTheLaterBytesAndSaySo)
{
    PackageBuilder package;
    package.Entry("same.txt", "the earlier, longer bytes");
    package.Entry("same.txt", "later");
    // Both entries are written, yet the replacement counts as a problem and makes the exit status
    // 1. The later bytes are the shorter ones, so any rest of the earlier file would show up at
    // the end of the content.
    EXPECT_EQ(Extract(package.Build()), 1);
    EXPECT_EQ(console.lines,
              (std::vector<Line>{Converted("same.txt"), Converted("same.txt"),
                                 {Stream::Err, "replacing a file written earlier in this run: " + (out / "same.txt").string()}}));
    EXPECT_EQ(ReadFile(out / "same.txt"), "later");
}

TEST_F(ExtractPackageTest, AnEntryOfSizeZeroIsAnEmptyFile)
{
    // An entry without data is no error: the status stays 0 and no line reports it as truncated.
    EXPECT_EQ(Extract(PackageBuilder().Entry("empty.json", "").Entry("after.txt", "a").Build()), 0);
    ASSERT_TRUE(fs::is_regular_file(out / "empty.json"));
    EXPECT_EQ(fs::file_size(out / "empty.json"), 0u);
    EXPECT_EQ(ReadFile(out / "after.txt"), "a");
}

TEST_F(ExtractPackageTest, OffsetsAreFollowedInAnyOrderAndIntoTheTable)
{
    PackageBuilder package;
    package.Entry("one.txt", "11111");
    package.Entry("two.txt", "22");
    package.Entry("three.txt", "333");
    package.Entry("table.bin", "");
    // Offsets count from the start of the data and are signed, so minus DataStart leads to byte 0
    // of the package. It is computed after the last entry is added, because every entry makes the
    // table longer and moves the data start.
    const int32_t intoTable = -static_cast<int32_t>(package.DataStart());
    package.StoredOffset(intoTable).StoredSize(12);
    package.DataOrder({2, 1, 3, 0});
    // The bytes are kept, since the entry that points into the table is compared with the
    // package's own first 12 bytes.
    const std::string bytes = package.Build();
    EXPECT_EQ(Extract(bytes), 0) << console.Transcript();
    EXPECT_EQ(ReadFile(out / "one.txt"), "11111");
    EXPECT_EQ(ReadFile(out / "two.txt"), "22");
    EXPECT_EQ(ReadFile(out / "three.txt"), "333");
    EXPECT_EQ(ReadFile(out / "table.bin"), bytes.substr(0, 12)) << "the first bytes of the file";
}

TEST_F(ExtractPackageTest, TexturesAreConvertedRightAfterTheirEntry)
{
    PackageBuilder package;
    package.Entry("tex/a.tex", SmallTexture());
    package.Entry("upper.TEX", SmallTexture());
    package.Entry("after.txt", "after");
    EXPECT_EQ(Extract(package.Build()), 0) << console.Transcript();
    // The PNG's line follows its texture at once, before the next entry, so conversion does not
    // wait for the end of the extraction. No PNG line follows upper.TEX.
    const std::vector<Line> expected = {Converted("tex/a.tex"), Converted("tex/a.png"), Converted("upper.TEX"),
                                        Converted("after.txt")};
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"after.txt", "tex/a.png", "tex/a.tex", "upper.TEX"}))
        << "an upper-case .TEX is not a texture";
}

// A name that would leave the output directory, or that is no name at all, is
// refused with one line; the entries after it are still written.
TEST_F(ExtractPackageTest, RefusedNamesAreReportedAndTheRunGoesOn)
{
    // An absolute path outside the output directory but inside the temporary one, so a file
    // written there would be caught by the listing at the end.
    const std::string escaped = (dir / "escaped.txt").string();
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"../x.txt", "../x.txt"},
        {"a/../../x.txt", "a/../../x.txt"},
        {"a/..", "a/.."},
        {escaped, escaped},
        {"/", "/"},
        {"", ""},
        {std::string("a\0b.txt", 7), "a\\0b.txt"},
    };
    PackageBuilder package;
    std::vector<Line> expected;
    // Each refused name is followed by a good entry, which shows that every single refusal, not
    // just the last, lets the run go on. A refused entry gets its error line only, with no convert
    // line before it.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string after = "after" + std::to_string(i) + ".txt";
        package.Entry(cases[i].name, "refused");
        package.Entry(after, after);
        expected.push_back({Stream::Err, "refused entry: " + cases[i].shown});
        expected.push_back(Converted(after));
    }
    EXPECT_EQ(Extract(package.Build()), 1);
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string after = "after" + std::to_string(i) + ".txt";
        EXPECT_EQ(ReadFile(out / after), after);
    }
    // With seven cases that is eight files: input.pkg and after0.txt to after6.txt. The two names
    // that climb with ".." would land right beside the input and raise the count.
    EXPECT_EQ(ListFiles(dir.path()).size(), 1 + std::size(cases)) << "only the input and the later entries";
}

// Data that the file does not hold: the entry gets the bytes that are there,
// with no zero padding and one line, and the entries after it are whole.
TEST_F(ExtractPackageTest, ShortDataIsWrittenAsFarAsItGoes)
{
    const struct {
        const char* what;
        std::string name;
        std::string data;
    } cases[] = {
        {"the file ends inside the data", "short.bin", "0123456789"},
        {"a texture ends early and is not converted", "short.tex", SmallTexture()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the lines and files of the case before would otherwise
        // mix with this one's.
        console.lines.clear();
        fs::remove_all(out);
        const std::string& data = c.data;
        PackageBuilder package;
        package.Entry("before.txt", "before");
        package.Entry(c.name, data);
        package.Entry("after.txt", "after");
        package.DataOrder({0, 2, 1});
        // Built once in full to learn its size. The data order puts the middle entry's bytes last,
        // so cutting four bytes off the end shortens that entry alone.
        const std::string whole = package.Build();
        // For the ten bytes of short.bin this is 6, and the expected line reads "truncated entry,
        // 6 of 10 bytes written".
        const std::size_t kept = data.size() - 4;
        package.TruncateAt(whole.size() - 4);

        EXPECT_EQ(Extract(package.Build()), 1);
        EXPECT_EQ(ReadFile(out / c.name), data.substr(0, kept));
        EXPECT_EQ(ReadFile(out / "before.txt"), "before");
        EXPECT_EQ(ReadFile(out / "after.txt"), "after");
        const std::vector<Line> expected = {
            Converted("before.txt"),
            Converted(c.name),
            {Stream::Err, "truncated entry, " + std::to_string(kept) + " of " + std::to_string(data.size()) +
                              " bytes written: " + Shown(c.name)},
            Converted("after.txt"),
        };
        EXPECT_EQ(console.lines, expected) << console.Transcript();
        EXPECT_FALSE(fs::exists(out / "short.png"));
    }
}

TEST_F(ExtractPackageTest, SizesAndOffsetsBeyondTheFileGiveWhatIsThere)
{
    // A stored size of -1 is read as unsigned, 4294967295. The data of huge.bin is laid out last,
    // so only its own four bytes lie between its offset and the end of the file. The offset of
    // far.bin, 2^30, is far past that end and leaves it 0 of 16 bytes.
    PackageBuilder package;
    package.Entry("huge.bin", "tail");
    package.StoredSize(-1);
    package.Entry("far.bin", "");
    package.StoredOffset(1 << 30).StoredSize(16);
    package.Entry("after.txt", "after");
    package.DataOrder({1, 2, 0});
    EXPECT_EQ(Extract(package.Build()), 1);
    EXPECT_EQ(ReadFile(out / "huge.bin"), "tail");
    EXPECT_EQ(ReadFile(out / "far.bin"), "");
    EXPECT_EQ(ReadFile(out / "after.txt"), "after");
    const std::vector<std::string> errors = {
        "truncated entry, 4 of 4294967295 bytes written: " + (out / "huge.bin").string(),
        "truncated entry, 0 of 16 bytes written: " + (out / "far.bin").string(),
    };
    EXPECT_EQ(console.ErrLines(), errors);
}

TEST_F(ExtractPackageTest, ARejectedPackageWritesNothing)
{
    // Named, unlike the other builders, because the cut position depends on its own DataStart. One
    // byte less than that removes the last byte of the table.
    PackageBuilder truncated;
    truncated.Entry("a.txt", "a").Entry("b.txt", "b");
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> errors;
    } cases[] = {
        {"bad header", PackageBuilder().Header("ZIP").Entry("a.txt", "a").Build(),
         {"unknown header: " + input.string(), "not a pkg file "}},
        {"no entries", PackageBuilder().StoredEntryCount(0).Entry("a.txt", "a").Build(),
         {"could not get resource: " + input.string()}},
        {"the file ends inside the table", truncated.TruncateAt(truncated.DataStart() - 1).Build(),
         {"truncated package: " + input.string()}},
    };
    for (const auto& c : cases) {
        console.lines.clear();
        EXPECT_EQ(Extract(c.bytes), 1) << c.what;
        EXPECT_TRUE(console.OutLines().empty()) << c.what;
        EXPECT_EQ(console.ErrLines(), c.errors) << c.what;
        // Holds from case to case without any cleaning, and it shows that the header and the whole
        // table are checked before anything is created on disk.
        EXPECT_FALSE(fs::exists(out)) << c.what << ": the output directory is not even created";
    }
}

// Something in the way of an output file: one line right after the entry's
// own, no conversion of a texture that was not written, and the next entries
// still written.
TEST_F(ExtractPackageTest, BlockedOutputFilesAreReportedInOrder)
{
    // Two kinds of obstacle: directories standing where files should go, and below, a file
    // standing where a directory is needed.
    fs::create_directories(out / "taken.txt");
    fs::create_directories(out / "taken.tex");
    WriteFile(out / "plain", "a file where a directory should be");
    PackageBuilder package;
    package.Entry("taken.txt", "x");
    package.Entry("taken.tex", SmallTexture());
    package.Entry("plain/inner.txt", "x");
    package.Entry("plain/deeper/inner.txt", "x");
    package.Entry("ok.tex", SmallTexture());
    EXPECT_EQ(Extract(package.Build()), 1);
    // The two entries below "plain" fail at different steps. For plain/inner.txt the parent path
    // exists, so creating the file is what fails. For plain/deeper/inner.txt a directory has to be
    // made first, and the message names that directory instead of the file.
    const std::vector<Line> expected = {
        Converted("taken.txt"),
        {Stream::Err, "cound not create file: " + Shown("taken.txt")},
        Converted("taken.tex"),
        {Stream::Err, "cound not create file: " + Shown("taken.tex")},
        Converted("plain/inner.txt"),
        {Stream::Err, "cound not create file: " + Shown("plain/inner.txt")},
        Converted("plain/deeper/inner.txt"),
        {Stream::Err, "could not create directory: " + Shown("plain/deeper")},
        Converted("ok.tex"),
        Converted("ok.png"),
    };
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    // ListFiles names no directories, so the two that stood in the way are absent although they
    // still exist; a taken.png would show here.
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"ok.png", "ok.tex", "plain"}));
}

// Runs kravel as a child process, because the limits apply to a whole process and would hit the
// test program itself if the extraction ran inside it.
class ExtractPackageProcessTest : public ::testing::Test {
protected:
    ChildResult Run(const std::string& package, const ChildLimits& limits)
    {
        WriteFile(dir / "input.pkg", package);
        // The child works in the temporary directory, so both arguments are relative and its
        // messages show paths such as out/a.
        return RunKravel({"input.pkg", "out"}, dir.path(), limits);
    }

    TempDir dir;
};

// A full disk, made by a file-size limit on the process: the file that did not
// fit is removed with one line, the texture is not converted (neither is the
// older file that stood at its path), and the next entries are written.
TEST_F(ExtractPackageProcessTest, AFullDiskLosesOnlyTheEntryThatDidNotFit)
{
    // A complete, valid texture left from before. If the failed write were followed by a
    // conversion, this file would yield a big.png.
    WriteFile(dir / "out/big.tex", SmallTexture());
    PackageBuilder package;
    package.Entry("small.txt", "small");
    package.Entry("big.tex", SmallTexture() + std::string(256 * 1024, '\0'));
    package.Entry("after.txt", "after");
    ChildLimits limits;
    // 64 KiB lies between the small entries and big.tex, which is over 256 KiB. The package itself
    // is larger than the limit too, but the test writes it, not the limited child.
    limits.fileSize = 64 * 1024;
    limits.timeoutSeconds = 20;
    if (const std::string why = kravel::testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const ChildResult result = Run(package.Build(), limits);

    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The two streams are captured apart, so their order relative to each other cannot be checked
    // here, only the order within each.
    EXPECT_EQ(result.out, WithLineEnds(ConvertFileLine("out/small.txt") + "\n" + ConvertFileLine("out/big.tex") + "\n" +
                                       ConvertFileLine("out/after.txt") + "\n"));
    EXPECT_EQ(result.err, WithLineEnds("could not write file: " + kravel::testing::NativePath("out/big.tex") + "\n"));
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"after.txt", "small.txt"}));
}

// An entry larger than the memory the process may have: one line naming it,
// no empty file left behind, and the next entry written.
TEST_F(ExtractPackageProcessTest, AnEntryTooLargeForMemoryIsSkipped)
{
    if (kravel::testing::IsSanitizerBuild()) GTEST_SKIP() << "sanitizer builds ignore the address-space limit";
    constexpr int32_t kBigSize = 96 << 20;
    PackageBuilder package;
    package.Entry("big.bin", "").StoredOffset(5).StoredSize(kBigSize);
    package.Entry("after.txt", "after");
    // The data of after.txt is the first five bytes, so the big entry starts right behind it at
    // offset 5.
    WriteFile(dir / "input.pkg", package.Build());
    // The big entry's bytes are a hole in the file: zeros that take no space.
    fs::resize_file(dir / "input.pkg", package.DataStart() + 5 + kBigSize);
    // The resized file holds all 96 MiB of the entry, so it is not truncated; only the 64 MiB
    // address space stands in the way of loading it.
    ChildLimits limits;
    limits.addressSpace = 64u << 20;
    if (const std::string why = kravel::testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    // Calls RunKravel directly, since Run would write the input again and lose the resized file.
    const ChildResult result = RunKravel({"input.pkg", "out"}, dir.path(), limits);

    EXPECT_EQ(result.exitCode, 1) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.out, WithLineEnds(ConvertFileLine("out/big.bin") + "\n" + ConvertFileLine("out/after.txt") + "\n"));
    EXPECT_EQ(result.err, WithLineEnds("not enough memory for entry, " + std::to_string(kBigSize) +
                                       " bytes: " + kravel::testing::NativePath("out/big.bin") + "\n"));
    EXPECT_EQ(ListFiles(dir / "out"), std::vector<std::string>{"after.txt"});
}

// Stored lengths and counts near the 32-bit limits, under a 256 MiB address
// space: each run ends at once with exit status 1, having set nothing large
// aside.
TEST_F(ExtractPackageProcessTest, HugeLengthsAndCountsFinishAtOnceUnderAMemoryLimit)
{
    // The first three values break the reading of the table, so the package is rejected as a
    // whole. The last leaves the table intact: its size of -2 reads as 4294967294, and the one
    // byte that exists is still written.
    const struct {
        const char* what;
        std::string package;
        std::string err;
    } cases[] = {
        {"header length near 2^32", PackageBuilder().StoredHeaderLength(-2).Entry("a", "x").Build(),
         "truncated package: input.pkg\n"},
        {"entry count 2^31 - 1", PackageBuilder().StoredEntryCount(INT32_MAX).Entry("a", "x").Build(),
         "truncated package: input.pkg\n"},
        {"name length near 2^32", PackageBuilder().Entry("a", "x").StoredNameLength(-1).Build(),
         "truncated package: input.pkg\n"},
        {"entry size near 2^32", PackageBuilder().Entry("a", "x").StoredSize(-2).Build(),
         "truncated entry, 1 of 4294967294 bytes written: " + kravel::testing::NativePath("out/a") + "\n"},
    };
    ChildLimits limits;
    limits.addressSpace = 256u << 20;
    limits.timeoutSeconds = 20;
    for (const auto& c : cases) {
        // The entry size case creates the output directory, so each run starts without one
        // whatever the order of the cases.
        fs::remove_all(dir / "out");
        const ChildResult result = Run(c.package, limits);
        EXPECT_EQ(result.exitCode, 1) << c.what << ": signal " << result.signal << "\n" << result.err;
        EXPECT_EQ(result.err, WithLineEnds(c.err)) << c.what;
        EXPECT_FALSE(result.timedOut) << c.what;
        // The peak must stay under 64 MiB, a quarter of the address space allowed, so memory that
        // was taken and filled shows up even when it fits the limit.
        EXPECT_LT(result.maxRssKiB, 64 * 1024) << c.what;
    }
}

}  // namespace
