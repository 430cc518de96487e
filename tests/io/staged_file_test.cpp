// Staged files: the final path holds the complete file or what stood there
// before, never part of a file, and no temporary file outlives a staged one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_size_limit.h"
#include "io/staged_file.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::FileSizeLimit;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// The text of an outcome's first line, which says what went wrong.
std::string What(const PKG::Outcome& outcome)
{
    return outcome.lines.empty() ? std::string() : outcome.lines.front().text;
}

// A helper that returns a value cannot use ASSERT, so a failed creation is only recorded here and
// a null pointer may come back; callers check it before use. The caller owns the staged file, so
// the end of its scope decides when an uncommitted one is cleaned up.
std::unique_ptr<PKG::StagedFile> Create(const fs::path& path)
{
    PKG::StagedFile::Created created = PKG::StagedFile::Create(path);
    EXPECT_TRUE(created.outcome.Ok()) << What(created.outcome);
    return std::move(created.file);
}

TEST(StagedFileTest, TheFileAppearsCompleteUnderItsNameOnlyWhenCommitted)
{
    TempDir dir;
    WriteFile(dir / "out.pkg", "old bytes");
    auto file = Create(dir / "out.pkg");
    ASSERT_TRUE(file);
    const fs::path temporary = file->TemporaryPath();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    const std::string name = temporary.filename().string();
    EXPECT_TRUE(name.starts_with(".out.pkg.kravel-") && name.ends_with(".tmp")) << name;

    ASSERT_TRUE(file->Write("new ", 4));
    ASSERT_TRUE(file->Write("bytes", 5));
    // Before Commit the two paths must differ: the old bytes under the final name, and all nine
    // written bytes already readable in the temporary file.
    EXPECT_EQ(ReadFile(dir / "out.pkg"), "old bytes");
    EXPECT_EQ(ReadFile(temporary), "new bytes");

    EXPECT_TRUE(file->Commit().Ok());
    EXPECT_EQ(ReadFile(dir / "out.pkg"), "new bytes");
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"out.pkg"});
}

TEST(StagedFileTest, AFileNotCommittedLeavesNothingBehind)
{
    TempDir dir;
    WriteFile(dir / "kept.pkg", "before");
    {
        // No Commit follows, so leaving the block has to delete the temporary file through the
        // destructor alone.
        auto file = Create(dir / "kept.pkg");
        ASSERT_TRUE(file);
        file->Write("partial", 7);
    }
    {
        auto file = Create(dir / "new.pkg");
        ASSERT_TRUE(file);
        file->Remove();
        EXPECT_FALSE(file->Commit().Ok()) << "a removed file cannot be committed";
    }
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"kept.pkg"});
    EXPECT_EQ(ReadFile(dir / "kept.pkg"), "before");
}

TEST(StagedFileTest, WhatStandsAtTheFinalPathIsReplacedNeverWrittenThrough)
{
    TempDir dir;
    WriteFile(dir / "target", "someone else's");
    WriteFile(dir / "read-only.pkg", "locked");
    // With no write permission for anyone, this case tells replacing the file from opening and
    // overwriting it.
    fs::permissions(dir / "read-only.pkg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> finals = {"read-only.pkg"};
    if (kravel::testing::FileLinksUnavailable().empty()) {
        kravel::testing::MakeSymbolicLink("target", dir / "link.pkg");
        finals.push_back("link.pkg");
    }
    for (const std::string& final : finals) {
        auto file = Create(dir / final);
        ASSERT_TRUE(file) << final;
        file->Write("fresh", 5);
        EXPECT_TRUE(file->Commit().Ok()) << final;
        // Writing through the link would leave it a link and put "fresh" into target, which is
        // checked after the loop.
        EXPECT_FALSE(fs::is_symlink(dir / final)) << final;
        EXPECT_EQ(ReadFile(dir / final), "fresh") << final;
    }
    EXPECT_EQ(ReadFile(dir / "target"), "someone else's");
}

TEST(StagedFileTest, FailuresAreOutcomesAndRemoveTheTemporaryFile)
{
    TempDir dir;
    const PKG::StagedFile::Created missing = PKG::StagedFile::Create(dir / "no" / "such" / "out.pkg");
    EXPECT_FALSE(missing.file);
    EXPECT_EQ(What(missing.outcome), "cound not create file");

    fs::create_directory(dir / "dir.pkg");
    // A directory in the way does not stop Create, since the temporary file has a name of its own;
    // the failure comes only at Commit.
    auto onDirectory = Create(dir / "dir.pkg");
    ASSERT_TRUE(onDirectory);
    onDirectory->Write("x", 1);
    EXPECT_EQ(What(onDirectory->Commit()), "could not write file");
    EXPECT_TRUE(fs::is_directory(dir / "dir.pkg"));
    // onDirectory is still alive here, so it is the failed Commit, not the destructor, that
    // removed the temporary file. The directory itself does not show, as ListFiles names files
    // only.
    EXPECT_TRUE(ListFiles(dir.path()).empty());

    if (const std::string why = FileSizeLimit::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    WriteFile(dir / "full.pkg", "before");
    auto full = Create(dir / "full.pkg");
    ASSERT_TRUE(full);
    {
        FileSizeLimit limit(1000);
        // The limit object lives only for this block, so Commit runs after it is gone. It must
        // fail all the same, because a write was lost and the temporary file is incomplete.
        EXPECT_FALSE(full->Write(std::string(4000, 'x').data(), 4000));
    }
    EXPECT_EQ(What(full->Commit()), "could not write file");
    EXPECT_EQ(ReadFile(dir / "full.pkg"), "before");
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"full.pkg"});
}

TEST(StagedFileTest, TemporaryNamesOfLongNamesStayShort)
{
    const std::string longName(250, 'n');
    // With all 250 bytes kept, the leading dot and "-7.tmp" alone would bring the name to 257
    // bytes, over the 255 allowed below. The long part has to be cut, while its first 60 bytes
    // stay.
    const std::string name = PKG::StagedFile::TemporaryName(longName, 7).string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with("." + std::string(60, 'n'))) << name;
    EXPECT_TRUE(name.ends_with("-7.tmp")) << name;
}

}  // namespace
