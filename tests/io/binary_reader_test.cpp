// The reader over one file: little-endian integers built from bytes, strings,
// short reads that take what is there and fail the reader, and lengths that
// are never allocated beyond what the file holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "io/binary_reader.h"
#include "io/thread_pool.h"
#include "recording_console.h"
#include "support/byte_builder.h"
#include "temp_dir.h"

namespace {

using kravel::fixtures::ByteBuilder;
using kravel::testing::RecordingConsole;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// The tests write known bytes, read them back through a PKG::BinaryReader and check the values,
// the position and the failure state together. The parameterised tests get their reader from Over,
// which builds it on a file or on memory, so one body holds both sources to the same results. The
// two plain tests at the end open paths themselves and check the reported outcome. A short read
// fails the reader, and it stays failed until ClearFailure, so the order of reads, seeks and
// clears within a test matters.
class BinaryReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingConsole console;
};

// Every read behaves the same over a file and over the same bytes in memory.
enum class Source { File, Memory };

class BinaryReaderReadTest : public BinaryReaderTest, public ::testing::WithParamInterface<Source> {
protected:
    // A reader over exactly these bytes.
    std::shared_ptr<PKG::BinaryReader> Over(const std::string& bytes)
    {
        // The memory reader gets a pointer into the copy in held, not into the caller's argument,
        // which is often a temporary that is gone once Over returns.
        if (GetParam() == Source::Memory) {
            const std::string& kept = held.emplace_back(bytes);
            return PKG::BinaryReader::OverMemory("input.bin", kept.data(), kept.size());
        }
        // The file name is fixed, so a second Over in one test rewrites the file under the first
        // reader. Finish with one reader before asking for the next.
        WriteFile(dir / "input.bin", bytes);
        auto opened = PKG::BinaryReader::Open(dir / "input.bin");
        console.Hear(opened.outcome);
        EXPECT_NE(opened.value, nullptr) << console.Transcript();
        return opened.value;
    }

    // A deque's emplace_back leaves existing elements in place, so pointers handed out earlier
    // stay valid, even into short strings that keep their characters inside the object.
    std::deque<std::string> held;
};

// A section reads as a reader over just those bytes would, and ends where
// they end (or where the data does).
TEST_P(BinaryReaderReadTest, SectionsReadOnlyTheirBytes)
{
    auto whole = Over(ByteBuilder().Bytes("head").Int32(7).Bytes("tail").Str());
    // The data is 12 bytes, and this section covers offsets 4 to 9: the four bytes of the 7, then
    // "ta".
    auto section = whole->Section(4, 6);
    EXPECT_EQ(section->Size(), 6u);
    EXPECT_EQ(section->ReadInt32(), 7);
    EXPECT_EQ(section->ReadString(10), "ta");
    EXPECT_TRUE(section->Failed());
    // The failure has to be cleared first, since a failed reader ignores seeks. Position 1 then
    // counts from the section's start, giving the second byte of the 7, which is 0.
    section->ClearFailure();
    section->Seek(1);
    EXPECT_EQ(section->Tell(), 1);
    EXPECT_EQ(section->ReadByte(), 0);
    EXPECT_EQ(whole->ReadString(4), "head") << "the whole reader goes its own way";

    // Offset 10 of 12 leaves two bytes, whatever length is asked for. A start beyond the end gives
    // an empty section instead of a null one.
    EXPECT_EQ(whole->Section(10, 100)->ReadString(100), "il");
    EXPECT_EQ(whole->Section(100, 4)->Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, BinaryReaderReadTest, ::testing::Values(Source::File, Source::Memory),
                         [](const auto& info) { return info.param == Source::File ? "File" : "Memory"; });

TEST_P(BinaryReaderReadTest, Int32IsLittleEndianTwosComplement)
{
    // The explicit length of 4 keeps the NUL bytes, at which a plain literal would be cut. In the
    // third case 0x80 comes last, so it is the top byte and sets the sign bit.
    const struct {
        std::string bytes;
        std::int32_t value;
    } cases[] = {
        {std::string("\x01\x00\x00\x00", 4), 1},
        {std::string("\xFF\xFF\xFF\xFF", 4), -1},
        {std::string("\x00\x00\x00\x80", 4), INT32_MIN},
        {std::string("\x04\x03\x02\x01", 4), 0x01020304},
    };
    for (const auto& c : cases) {
        auto reader = Over(c.bytes);
        EXPECT_EQ(reader->ReadInt32(), c.value);
        EXPECT_FALSE(reader->Failed());
        EXPECT_EQ(reader->Tell(), 4);
    }
}

TEST_P(BinaryReaderReadTest, ShortInt32KeepsTheBytesThereAndFailsTheReader)
{
    auto reader = Over(std::string("\x01\x02", 2));
    // The two bytes present fill the low end, 0x01 + (0x02 << 8) = 0x0201, and the missing high
    // bytes count as zero.
    EXPECT_EQ(reader->ReadInt32(), 0x0201);
    EXPECT_TRUE(reader->Failed());
    EXPECT_EQ(reader->Tell(), -1) << "a failed reader has no position";
    EXPECT_EQ(reader->ReadInt32(), 0);
}

TEST_P(BinaryReaderReadTest, NulStringsStopAtTheNulAndConsumeIt)
{
    auto reader = Over(ByteBuilder().NulString("TEXV0005").NulString("").Bytes("ab").Str());
    EXPECT_EQ(reader->ReadNString(16), "TEXV0005");
    EXPECT_EQ(reader->Tell(), 9) << "the next read starts right after the NUL";
    EXPECT_EQ(reader->ReadNString(-1), "");
    EXPECT_EQ(reader->Tell(), 10) << "an empty string consumes its NUL alone";
    EXPECT_FALSE(reader->Failed());

    // With -1 the string runs to a NUL or to the end of the data. Reaching the end without a NUL
    // fails the reader, though the bytes found are still returned.
    EXPECT_EQ(reader->ReadNString(-1), "ab") << "the end of the file ends the string";
    EXPECT_TRUE(reader->Failed());
}

TEST_P(BinaryReaderReadTest, ShortStringGivesOnlyTheBytesThereThenNothingMore)
{
    auto reader = Over("abcdefgh");
    reader->Seek(4);
    EXPECT_EQ(reader->ReadString(10), "efgh") << "no zero padding for the missing six bytes";
    EXPECT_TRUE(reader->Failed());

    reader->Seek(0);
    EXPECT_EQ(reader->ReadString(2), "") << "a seek while failed is ignored and reads get nothing";
    EXPECT_EQ(reader->Remaining(), 0u);
}

TEST_P(BinaryReaderReadTest, ClearingTheFailureResumesReadsAndSeeks)
{
    auto reader = Over("abcdefgh");
    reader->Seek(6);
    EXPECT_EQ(reader->ReadString(4), "gh");
    reader->ClearFailure();
    EXPECT_FALSE(reader->Failed());
    // The short read consumed both remaining bytes, so clearing resumes at the end, 8, not at 6
    // where that read began.
    EXPECT_EQ(reader->Tell(), 8);
    reader->Seek(1);
    EXPECT_EQ(reader->ReadString(3), "bcd");
    EXPECT_FALSE(reader->Failed());
}

TEST_P(BinaryReaderReadTest, ZeroLengthReadAtTheEndLeavesTheReaderGood)
{
    auto reader = Over("abc");
    reader->Seek(3);
    EXPECT_EQ(reader->ReadString(0), "");
    EXPECT_FALSE(reader->Failed());
    EXPECT_EQ(reader->Tell(), 3);
}

TEST_P(BinaryReaderReadTest, SeekPastTheEndMakesTheNextReadComeUpShort)
{
    auto reader = Over("abc");
    reader->Seek(100);
    EXPECT_FALSE(reader->Failed());
    // Remaining is unsigned, so it has to stop at 0 here; 3 - 100 would wrap to a huge count.
    EXPECT_EQ(reader->Remaining(), 0u);
    EXPECT_EQ(reader->ReadByte(), 0);
    EXPECT_TRUE(reader->Failed());
}

TEST_P(BinaryReaderReadTest, ByteArrays)
{
    auto reader = Over(ByteBuilder().ByteArray("").ByteArray("xyz").Str());
    EXPECT_TRUE(reader->ReadByteArray().empty());
    EXPECT_EQ(reader->Tell(), 4) << "an empty array consumes only its length";
    const std::vector<std::uint8_t> bytes = reader->ReadByteArray();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xyz");
    EXPECT_FALSE(reader->Failed());
}

// A stored length near 2^32 over a file of a few bytes: what the reader sets
// aside is bounded by the file, not by the length.
TEST_P(BinaryReaderReadTest, HugeStoredLengthsReadOnlyWhatTheFileHolds)
{
    // The length -2 is taken as unsigned, 4294967294, with four bytes behind it.
    auto reader = Over(ByteBuilder().Int32(-2).Bytes("tail").Str());
    const std::vector<std::uint8_t> bytes = reader->ReadByteArray();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "tail");
    EXPECT_GE(bytes.capacity(), 4u);
    EXPECT_LT(bytes.capacity(), 1024u);
    EXPECT_TRUE(reader->Failed());

    auto again = Over("tail");
    std::string into;
    again->ReadBytes(into, 0xFFFFFFF0u);
    EXPECT_EQ(into, "tail");
    EXPECT_LT(into.capacity(), 1024u);
    EXPECT_TRUE(again->Failed());
}

// Read on a pool, a run of megabytes comes in slices, each by a reader of
// its own: the bytes, the position after them and a read that runs into the
// end are those of one read, from a section's middle as from a file's start.
TEST_P(BinaryReaderReadTest, ReadsOnAPoolAreReadsAsOneReadDoesThem)
{
    const std::size_t mebibyte = std::size_t{1} << 20;
    std::string bytes(3 * mebibyte, '\0');
    // i * 7 alone repeats every 256 bytes, which would hide a slice landing a whole mebibyte off.
    // The i / 5000 term tells them apart: byte 0 is 0, while byte 1048576 is 209.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 5000);
    const std::string file = ByteBuilder().Bytes("head").Bytes(bytes).Int32(9).Str();
    auto whole = Over(file);
    PKG::ThreadPool pool(4);
    // Where each reader's byte 0 lies in the file.
    const std::pair<std::shared_ptr<PKG::BinaryReader>, std::size_t> readers[] = {
        {whole, 0}, {whole->Section(4, file.size()), 4}};
    for (const auto& [reader, base] : readers) {
        // Both readers start at file offset 4: the whole one seeks to 4, the section to 0.
        reader->Seek(4 - base);
        std::string got(bytes.size(), 'x');
        EXPECT_EQ(reader->ReadIntoOnPool(got.data(), got.size(), &pool), bytes.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(got == bytes);
        EXPECT_EQ(reader->ReadInt32(), 9);

        reader->Seek(2 * mebibyte);
        // From 2 MiB on, the whole reader has 1048584 bytes left and the section 1048580, both
        // short of the 3 MiB requested.
        const std::size_t there = file.size() - base - 2 * mebibyte;
        std::string rest(bytes.size(), 'x');
        EXPECT_EQ(reader->ReadIntoOnPool(rest.data(), rest.size(), &pool), there);
        EXPECT_TRUE(rest.substr(0, there) == file.substr(base + 2 * mebibyte));
        EXPECT_TRUE(reader->Failed());
    }
}

TEST_P(BinaryReaderReadTest, SizeAndRemainingFollowThePosition)
{
    auto reader = Over("0123456789");
    EXPECT_EQ(reader->Size(), 10u);
    EXPECT_EQ(reader->Remaining(), 10u);
    reader->ReadInt32();
    EXPECT_EQ(reader->Remaining(), 6u);
}

TEST_F(BinaryReaderTest, GetPathIsThePathAsGiven)
{
    WriteFile(dir / "a b" / "x.pkg", "x");
    // The "." element is there to show that the path is not normalised.
    const std::filesystem::path path = dir.path() / "a b/./x.pkg";
    auto opened = PKG::BinaryReader::Open(path);
    console.Hear(opened.outcome);
    const auto reader = opened.value;
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetPath(), path.string());
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(BinaryReaderTest, WhatCannotBeOpenedIsReportedWithItsPath)
{
    // A directory exists and on some systems can even be opened like a file, so it is tried beside
    // the missing path.
    std::filesystem::create_directory(dir / "folder.pkg");
    for (const std::filesystem::path& path : {dir / "missing.pkg", dir / "folder.pkg"}) {
        RecordingConsole lines;
        auto opened = PKG::BinaryReader::Open(path);
        lines.Hear(opened.outcome);
        EXPECT_EQ(opened.value, nullptr) << path;
        EXPECT_EQ(opened.outcome.status, PKG::Outcome::Status::Rejected) << path;
        const std::vector<RecordingConsole::Line> expected = {
            {RecordingConsole::Stream::Err, "Failed to open file " + path.string()}};
        EXPECT_EQ(lines.lines, expected) << lines.Transcript();
    }
}

}  // namespace
