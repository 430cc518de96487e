// Reading a file that stands in the output tree (a kept texture): only a
// regular file below the root, reached without following any link, of at
// most the size asked for; anything else is one line, and nothing outside
// the output directory is ever read.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <string>

#include "io/output_tree.h"
#include "io/path_text.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::ReadFile;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

const std::string kInside = "the file in the tree";
const std::string kOutside = "a file outside the tree";

class ReadExisting : public ::testing::Test {
protected:
    ReadExisting()
    {
        fs::create_directories(root / "sub");
        fs::create_directories(dir / "elsewhere");
        WriteFile(dir / "elsewhere/x.tex", kOutside);
        tree.SetRoot(root);
    }

    // Failed, with the one line the app prints, and no bytes.
    void ExpectRefused(const fs::path& path, std::uint64_t maxSize = 1000)
    {
        const PKG::Said<std::string> read = tree.ReadExisting(path, maxSize);
        EXPECT_EQ(read.outcome.status, PKG::Outcome::Status::Failed) << path;
        EXPECT_EQ(read.outcome.lines, (PKG::Lines{{PKG::Line::Stream::Err, PKG::Line::Naming::Whole,
                                                   "Failed to open file " + PKG::ToDisplay(path)}}));
        EXPECT_TRUE(read.value.empty()) << read.value;
    }

    TempDir dir;
    fs::path root = dir / "out";
    PKG::OutputTree tree;
};

TEST_F(ReadExisting, AFileBelowTheRootIsReadWholeUpToItsSize)
{
    WriteFile(root / "sub/x.tex", kInside);
    for (const std::uint64_t maxSize : {std::uint64_t{kInside.size()}, std::uint64_t{1} << 40}) {
        const PKG::Said<std::string> read = tree.ReadExisting(root / "sub/x.tex", maxSize);
        EXPECT_EQ(read.value, kInside);
        EXPECT_EQ(read.outcome.status, PKG::Outcome::Status::Done);
        EXPECT_TRUE(read.outcome.lines.empty());
    }
    // One this run wrote is read as well.
    ASSERT_TRUE(tree.WriteWhole(root / "new/y.tex", kInside.data(), kInside.size()).Ok());
    EXPECT_EQ(tree.ReadExisting(root / "new/y.tex", 100).value, kInside);
}

TEST_F(ReadExisting, WhatIsNoRegularFileOrTooLargeIsRefused)
{
    WriteFile(root / "sub/x.tex", kInside);
    ExpectRefused(root / "sub/x.tex", kInside.size() - 1);
    ExpectRefused(root / "sub/missing.tex");
    ExpectRefused(root / "missing/x.tex");
    ExpectRefused(root / "sub");
    ExpectRefused(root / "sub/x.tex/below");
    ExpectRefused(root);
}

TEST_F(ReadExisting, NoLinkBelowTheRootIsFollowed)
{
    const struct {
        const char* what;
        std::string (*unavailable)();
        fs::path link;
        fs::path target;
        fs::path read;
    } cases[] = {
        {"a link at the file", kravel::testing::FileLinksUnavailable, root / "sub/x.tex", dir / "elsewhere/x.tex",
         root / "sub/x.tex"},
        {"a link as a directory on the way", kravel::testing::DirectoryLinksUnavailable, root / "linked",
         dir / "elsewhere", root / "linked/x.tex"},
        {"a link below a directory", kravel::testing::DirectoryLinksUnavailable, root / "sub/deeper",
         dir / "elsewhere", root / "sub/deeper/x.tex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (const std::string why = c.unavailable(); !why.empty()) {
            std::cout << "not tried, " << c.what << ": " << why << "\n";
            continue;
        }
        kravel::testing::MakeSymbolicLink(c.target, c.link);
        ExpectRefused(c.read);
        // Whatever was read would have been the outside file's bytes.
        EXPECT_NE(tree.ReadExisting(c.read, 1000).value, kOutside);
    }
    EXPECT_EQ(ReadFile(dir / "elsewhere/x.tex"), kOutside);
}

TEST_F(ReadExisting, AFifoIsRefusedWithoutWaitingForAWriter)
{
    if (const std::string why = kravel::testing::FifosUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path fifo = root / "sub/x.tex";
    kravel::testing::MakeFifo(fifo);
    auto reading = std::async(std::launch::async, [&] { return tree.ReadExisting(fifo, 1000); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the open that waits go on, so that the test ends.
        std::ofstream writer(fifo);
        FAIL() << "reading the FIFO waited for a writer";
    }
    const PKG::Said<std::string> read = reading.get();
    EXPECT_EQ(read.outcome.status, PKG::Outcome::Status::Failed);
    ExpectRefused(fifo);
}

}  // namespace
