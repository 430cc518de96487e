// Source files of --pack: only a regular file is read, never through a link,
// and a file that grows or shrinks while it is read is found out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/source_file.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// Collects bytes until Read returns zero or less, so an error ends the loop just as the end of the
// file does, and the caller has to compare the bytes or ask EndsAtItsSize. The 7-byte buffer makes
// a twelve-byte file take at least two calls.
std::string ReadAll(PKG::SourceFile& file)
{
    std::string bytes;
    char buffer[7];
    for (std::int64_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

TEST(SourceFileTest, ARegularFileIsReadWithTheSizeItWasOpenedWith)
{
    TempDir dir;
    WriteFile(dir / "f", "twelve bytes");
    auto opened = PKG::SourceFile::Open(dir / "f");
    ASSERT_TRUE(opened.file) << opened.outcome.lines.size();
    EXPECT_EQ(opened.file->Size(), 12u);
    EXPECT_EQ(ReadAll(*opened.file), "twelve bytes");
    EXPECT_TRUE(opened.file->EndsAtItsSize());
}

TEST(SourceFileTest, AFileThatChangesSizeWhileReadIsFoundOut)
{
    TempDir dir;
    WriteFile(dir / "grows", "0123456789");
    auto grows = PKG::SourceFile::Open(dir / "grows");
    ASSERT_TRUE(grows.file);
    // The unnamed stream is closed at the end of this statement, so the file holds 14 bytes before
    // the first Read, though it was opened at 10.
    std::ofstream(dir / "grows", std::ios::app) << "more";
    char buffer[10];
    // Exactly the opening size is read, so nothing read so far shows the growth; only
    // EndsAtItsSize can.
    ASSERT_EQ(grows.file->Read(buffer, 10), 10);
    EXPECT_FALSE(grows.file->EndsAtItsSize());

    WriteFile(dir / "shrinks", "0123456789");
    auto shrinks = PKG::SourceFile::Open(dir / "shrinks");
    ASSERT_TRUE(shrinks.file);
    fs::resize_file(dir / "shrinks", 4);
    EXPECT_EQ(ReadAll(*shrinks.file).size(), 4u) << "fewer bytes than its size: the caller sees the end early";
    EXPECT_FALSE(shrinks.file->EndsAtItsSize());
}

TEST(SourceFileTest, WhatIsNoRegularFileIsNotOpened)
{
    TempDir dir;
    WriteFile(dir / "target", "x");
    fs::create_directory(dir / "directory");
    std::vector<fs::path> refused = {dir / "directory"};
    if (kravel::testing::FileLinksUnavailable().empty()) {
        // The link points to a regular file beside it, so a refusal is due to the link itself.
        kravel::testing::MakeSymbolicLink("target", dir / "link");
        refused.push_back(dir / "link");
    }
    // Nothing opens this FIFO for writing, so an Open that waited for a writer would hang the
    // test.
    if (kravel::testing::FifosUnavailable().empty()) {
        kravel::testing::MakeFifo(dir / "fifo");
        refused.push_back(dir / "fifo");
    }
    for (const fs::path& path : refused) {
        const auto opened = PKG::SourceFile::Open(path);
        EXPECT_FALSE(opened.file) << path;
        ASSERT_EQ(opened.outcome.lines.size(), 1u) << path;
        EXPECT_EQ(opened.outcome.lines[0].text, "not a regular file") << path;
    }
    // A path with nothing there gets its own text, apart from the one for things of the wrong
    // kind.
    const auto missing = PKG::SourceFile::Open(dir / "missing");
    EXPECT_FALSE(missing.file);
    EXPECT_EQ(missing.outcome.lines.at(0).text, "could not open file");
}

}  // namespace
