// Reading a package's header, entry count and entry table: what is accepted,
// what rejects the package with which lines, and that no stored length or
// count is trusted beyond the bytes the file holds.

#include <gtest/gtest.h>

#include <string>

#include "package/package_table.h"
#include "recording_console.h"
#include "support/byte_builder.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::fixtures::ByteBuilder;
using kravel::fixtures::PackageBuilder;
using kravel::testing::RecordingConsole;
using kravel::testing::TempDir;
using Line = RecordingConsole::Line;
using Stream = RecordingConsole::Stream;

// Each test hands stored bytes to Read, then checks the returned table and the lines left in the
// console. The path only names the package in messages: the bytes come from memory, and no test
// here writes that file.
class PackageTableTest : public ::testing::Test {
protected:
    // Gives the table, or nullopt when the outcome is not Ok. The console is cleared first, so
    // after each call it holds the lines of that call alone and loops can compare it whole.
    std::optional<PKG::PackageTable> Read(const std::string& bytes)
    {
        console.lines.clear();
        // The reader gets a bare pointer and length, while the argument is often a temporary. The
        // copy in the fixture keeps that memory in place until the next Read.
        held = bytes;
        auto reader = PKG::BinaryReader::OverMemory(path.string(), held.data(), held.size());
        PKG::PackageTableRead read = PKG::ReadPackageTable(*reader);
        // Has to come before the early return, or the lines of a rejected package would never
        // reach the console.
        console.Hear(read.outcome, reader->GetPath());
        if (!read.outcome.Ok()) return std::nullopt;
        return std::move(read.table);
    }

    std::vector<Line> Truncated() const { return {{Stream::Err, "truncated package: " + path.string()}}; }

    // Declared before path, which is built from it: members are initialised in the order of
    // declaration.
    TempDir dir;
    fs::path path = dir / "input.pkg";
    std::string held;
    RecordingConsole console;
};

TEST_F(PackageTableTest, OneEntryAfterTheShortestHeaderStartsTheDataAt28)
{
    const auto table = Read(PackageBuilder().Header("PKG").Entry("a.png", "DATA").Build());
    ASSERT_TRUE(table) << console.Transcript();
    // 4 bytes of header length, 3 of "PKG" and 4 of entry count make 11; the record adds 4 of name
    // length, 5 of "a.png", 4 of offset and 4 of size, which gives 28.
    EXPECT_EQ(table->dataStart, 28u);
    ASSERT_EQ(table->entries.size(), 1u);
    const PKG::PackageEntry& entry = table->entries[0];
    EXPECT_EQ(entry.name, "a.png");
    EXPECT_EQ(entry.path, fs::path("a.png"));
    // Offsets count from dataStart, not from the start of the file, so the first data byte has
    // offset 0 although it lies at 28.
    EXPECT_EQ(entry.offset, 0);
    EXPECT_EQ(entry.size, 4);
    EXPECT_EQ(entry.extension, ".png");
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

TEST_F(PackageTableTest, HeadersAreJudgedByTheirFirstThreeBytes)
{
    // The header with a zero byte is built with an explicit length of 5; from the bare literal the
    // string would end after "PKG" and repeat the first case.
    const struct {
        std::string header;
        bool accepted;
    } cases[] = {
        {"PKG", true},   {"PKGV0001", true}, {std::string("PKG\0\xFF", 5), true},
        {"PK", false},   {"pkg1", false},    {"", false},
        {"XPKG", false}, {"PKg", false},
    };
    for (const auto& c : cases) {
        const auto table = Read(PackageBuilder().Header(c.header).Entry("a.txt", "x").Build());
        EXPECT_EQ(table.has_value(), c.accepted) << '"' << c.header << '"';
        const std::vector<Line> rejected = {{Stream::Err, "unknown header: " + path.string()},
                                            {Stream::Err, "not a pkg file "}};
        EXPECT_EQ(console.lines, c.accepted ? std::vector<Line>{} : rejected) << console.Transcript();
    }
}

TEST_F(PackageTableTest, AnEntryCountBelowOneRejectsThePackage)
{
    // The count is judged as a signed number. Taken as unsigned, -5 would be 4294967291 and would
    // look like a count too large for the file, which gives the truncated line instead of this
    // one.
    for (const int32_t count : {0, -5, INT32_MIN}) {
        EXPECT_FALSE(Read(PackageBuilder().StoredEntryCount(count).Entry("a.txt", "x").Build())) << count;
        const std::vector<Line> expected = {{Stream::Err, "could not get resource: " + path.string()}};
        EXPECT_EQ(console.lines, expected) << count << "\n" << console.Transcript();
    }
}

// The table is read in the order it is stored, whatever order the data has.
TEST_F(PackageTableTest, EntriesKeepTableOrderAndTheirStoredFields)
{
    PackageBuilder package;
    package.Entry("first.bin", "1111");
    package.Entry("second.bin", "22");
    package.Entry("third.bin", "333");
    package.DataOrder({2, 0, 1});
    // The data lies as "333", "1111", "22", so third.bin starts at 0, first.bin at 0 + 3 = 3 and
    // second.bin at 3 + 4 = 7, while the table still lists first, second, third.
    const auto table = Read(package.Build());
    ASSERT_TRUE(table) << console.Transcript();
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->dataStart, package.DataStart());
    const struct {
        const char* name;
        int32_t offset;
        int32_t size;
    } expected[] = {{"first.bin", 3, 4}, {"second.bin", 7, 2}, {"third.bin", 0, 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table->entries[i].name, expected[i].name) << i;
        EXPECT_EQ(table->entries[i].offset, expected[i].offset) << i;
        EXPECT_EQ(table->entries[i].size, expected[i].size) << i;
    }
}

TEST_F(PackageTableTest, ExtensionsFollowThePathLibrary)
{
    // Only the last path element counts, so the dot in "dir.old" gives nothing; a leading dot
    // belongs to the stem, as in ".tex"; a final dot is itself the extension; letter case is kept.
    const struct {
        std::string name;
        std::string extension;
    } cases[] = {
        {"textures/ui/a.tex", ".tex"}, {"a.TEX", ".TEX"},     {"dir.old/readme", ""}, {".tex", ""},
        {"file.", "."},                {"a.tar.gz", ".gz"},   {"noext", ""},          {"d/.hidden.png", ".png"},
    };
    PackageBuilder package;
    for (const auto& c : cases) package.Entry(c.name, "");
    const auto table = Read(package.Build());
    ASSERT_TRUE(table) << console.Transcript();
    // Fatal on purpose: the loop below indexes both lists with the same i, so their sizes must
    // agree first.
    ASSERT_EQ(table->entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table->entries[i].extension, cases[i].extension) << cases[i].name;
        EXPECT_EQ(table->entries[i].path, fs::path(cases[i].name)) << cases[i].name;
    }
}

// A file cut anywhere before the end of its table is rejected as a whole,
// with one line naming it; a cut inside the data area leaves the table whole.
TEST_F(PackageTableTest, ACutInsideTheTableRejectsThePackage)
{
    PackageBuilder package;
    package.Entry("a/one.txt", "first");
    package.Entry("two.png", "second");
    const std::string whole = package.Build();
    // Stops one byte short of DataStart, the first length at which the table is complete. Length 0
    // is the empty file, which gets the same truncated line as the other cuts.
    for (std::size_t length = 0; length < package.DataStart(); ++length) {
        EXPECT_FALSE(Read(whole.substr(0, length))) << "cut at " << length;
        EXPECT_EQ(console.lines, Truncated()) << "cut at " << length << "\n" << console.Transcript();
    }
    // Begins with no data at all and ends with the uncut file. "first" and "second" hold 11 bytes,
    // so 12 lengths are tried; reading the table does not ask whether the entries' data is there.
    for (std::size_t length = package.DataStart(); length <= whole.size(); ++length) {
        const auto table = Read(whole.substr(0, length));
        ASSERT_TRUE(table) << "cut at " << length << "\n" << console.Transcript();
        EXPECT_EQ(table->entries.size(), 2u);
    }
}

// Lengths and counts far beyond the file are refused before anything is set
// aside for them: each case finishes at once, with the one line.
TEST_F(PackageTableTest, LengthsAndCountsBeyondTheFileAreRejectedAtOnce)
{
    // Negative values stand for huge unsigned lengths: -16 is stored as 4294967280 and -2 as
    // 4294967294. In the last case three records with empty names need 3 * 12 = 36 bytes and only
    // 35 follow the count, one too few.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header length near 2^32", PackageBuilder().StoredHeaderLength(-16).Entry("a", "x").Build()},
        {"header length 2^31 - 1", PackageBuilder().StoredHeaderLength(INT32_MAX).Entry("a", "x").Build()},
        {"entry count 2^31 - 1", PackageBuilder().StoredEntryCount(INT32_MAX).Entry("a", "x").Build()},
        {"entry count one more than stored", PackageBuilder().StoredEntryCount(2).Entry("a", "x").Build()},
        {"name length near 2^32", PackageBuilder().Entry("a", "x").StoredNameLength(-2).Build()},
        {"name length past the end", PackageBuilder().Entry("a", "x").StoredNameLength(1000).Build()},
        {"count fits only at fewer than 12 bytes a record",
         ByteBuilder().Int32(3).Bytes("PKG").Int32(3).Bytes(std::string(35, '\0')).Str()},
    };
    for (const auto& c : cases) {
        // What these cost in memory is bounded in the extraction tests, which
        // run them under an address-space ceiling.
        EXPECT_FALSE(Read(c.bytes)) << c.what;
        EXPECT_EQ(console.lines, Truncated()) << c.what << "\n" << console.Transcript();
    }
}

TEST_F(PackageTableTest, EntriesOfSizeZeroAndOfEmptyNamesStillFormATable)
{
    PackageBuilder package;
    package.Entry("", "");
    package.Entry("empty.txt", "");
    const auto table = Read(package.Build());
    ASSERT_TRUE(table) << console.Transcript();
    ASSERT_EQ(table->entries.size(), 2u);
    EXPECT_EQ(table->entries[0].path, fs::path());
    EXPECT_EQ(table->entries[0].extension, "");
    EXPECT_EQ(table->entries[1].size, 0);
    // Neither entry has data, so the file ends where its table does and dataStart equals the
    // file's size. A start at the very end must still be accepted.
    EXPECT_EQ(table->dataStart, package.Build().size());
}

}  // namespace
