// Output files through the output tree: created or replaced with exactly the
// bytes written, missing directories made on the way, and every failure
// reported once and left without a half-written file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file_size_limit.h"
#include "io/output_tree.h"
#include "recording_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::FileSizeLimit;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;
using Stream = RecordingConsole::Stream;

class FileWriterTest : public ::testing::Test {
protected:
    // Opens, writes and closes; true when Close says every byte arrived.
    bool WriteWhole(const fs::path& path, const std::string& bytes)
    {
        PKG::FileWriter writer = Open(path, console);
        writer.Write(bytes);
        const PKG::Outcome closed = writer.Close();
        console.Hear(closed);
        return closed.Ok();
    }

    // A fresh tree rooted at the test's directory, as a run would make it.
    PKG::FileWriter Open(const fs::path& path, RecordingConsole& lines)
    {
        PKG::OutputTree tree;
        tree.SetRoot(dir.path());
        PKG::OpenedFile opened = tree.Open(path);
        lines.Hear(opened.outcome);
        return std::move(opened.writer);
    }

    TempDir dir;
    RecordingConsole console;
};

TEST_F(FileWriterTest, BytesReachTheFileExactly)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"line ends are not translated", std::string("\x0D\x0A\x0A", 3)},
        {"NUL and high bytes", std::string("\x00\xFF\x80\x1A", 4)},
        {"an empty string leaves an empty file", ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(WriteWhole(dir / "file.bin", c.bytes)) << c.what;
        EXPECT_EQ(ReadFile(dir / "file.bin"), c.bytes) << c.what;
    }
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

TEST_F(FileWriterTest, AnExistingFileIsReplacedNotAppended)
{
    WriteFile(dir / "old.png", "a much longer old content");
    EXPECT_TRUE(WriteWhole(dir / "old.png", "new"));
    EXPECT_EQ(ReadFile(dir / "old.png"), "new");
}

TEST_F(FileWriterTest, DestructionClosesAndKeepsTheBytes)
{
    {
        PKG::FileWriter writer = Open(dir / "kept.txt", console);
        writer.Write("kept");
    }
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "kept");
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

TEST_F(FileWriterTest, MissingDirectoriesAreCreatedSilently)
{
    EXPECT_TRUE(WriteWhole(dir / "out/a/b/c.png", "png"));
    EXPECT_TRUE(fs::is_directory(dir / "out/a/b"));
    EXPECT_EQ(ReadFile(dir / "out/a/b/c.png"), "png");
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

// A file given in pieces holds them in order, whatever their sizes: small
// pieces gathered into one write, pieces of a write's size or more written
// alone between them, a gathering that reaches a write's size cut there.
TEST_F(FileWriterTest, PiecesOfAnySizeArriveInOrder)
{
    PKG::OutputTree tree;
    tree.SetRoot(dir.path());
    const std::size_t write = PKG::FileWriter::kWritePiece;
    std::vector<std::string> parts;
    for (const std::size_t size : {std::size_t{3}, write / 2, write / 2 + 1, std::size_t{0}, write + 7, std::size_t{1},
                                   write / 4 - 1, write / 4 - 1, write / 4 - 1, write / 4 - 1, write / 4 - 1})
        parts.push_back(std::string(size, static_cast<char>('a' + parts.size())));
    std::vector<PKG::OutputTree::Piece> pieces;
    std::string whole;
    for (const std::string& part : parts) {
        pieces.push_back({part.data(), part.size()});
        whole += part;
    }
    ASSERT_TRUE(tree.WriteWhole(dir / "pieces.bin", pieces).Ok());
    EXPECT_TRUE(ReadFile(dir / "pieces.bin") == whole);
}

// A file begun before its pieces are there lies under its temporary name
// while they come, is at its path once finished, and is gone without a
// trace when it is left unfinished; one that cannot be begun says what
// WriteWhole says.
TEST_F(FileWriterTest, AWholeFileIsAtItsPathOnlyOnceFinished)
{
    PKG::OutputTree tree;
    tree.SetRoot(dir.path());
    const std::string first = "first piece", second(3 * PKG::FileWriter::kWritePiece / 2, 's');
    {
        PKG::Outcome failure;
        const std::unique_ptr<PKG::OutputTree::WholeFile> file = tree.BeginWhole(dir / "made.png", failure);
        ASSERT_TRUE(file);
        file->Append({{first.data(), first.size()}});
        EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{".made.png.kravel.tmp"});
        file->Append({{second.data(), second.size()}, {first.data(), 5}});
        EXPECT_TRUE(file->Finish().Ok());
    }
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"made.png"});
    EXPECT_TRUE(ReadFile(dir / "made.png") == first + second + first.substr(0, 5));
    {
        PKG::Outcome failure;
        const std::unique_ptr<PKG::OutputTree::WholeFile> file = tree.BeginWhole(dir / "left.png", failure);
        ASSERT_TRUE(file);
        file->Append({{second.data(), second.size()}});
    }
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"made.png"});
    // The temporary name is free again.
    EXPECT_TRUE(tree.WriteWhole(dir / "left.png", "later", 5).Ok());
    EXPECT_EQ(ReadFile(dir / "left.png"), "later");

    fs::create_directory(dir / "taken.png");
    PKG::Outcome failure;
    EXPECT_FALSE(tree.BeginWhole(dir / "taken.png", failure));
    RecordingConsole lines;
    lines.Hear(failure);
    const std::vector<RecordingConsole::Line> expected = {
        {Stream::Err, "cound not create file: " + (dir / "taken.png").string()}};
    EXPECT_EQ(lines.lines, expected);
    EXPECT_EQ(tree.WriteWhole(dir / "taken.png", "x", 1).lines, failure.lines);
    EXPECT_EQ(ListFiles(dir.path()), (std::vector<std::string>{"left.png", "made.png"}));
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
}

// What a progress line shows: the bytes that reached files, counted when each
// file has been created, the failed writes and the files not made left out.
TEST_F(FileWriterTest, TheTreeCountsTheBytesItsFilesReceived)
{
    PKG::OutputTree tree;
    tree.SetRoot(dir.path());
    std::vector<std::uint64_t> seenAtCreation;
    tree.WhenFileCreated([&] { seenAtCreation.push_back(tree.BytesWritten()); });
    EXPECT_TRUE(tree.WriteWhole(dir / "a.bin", "12345", 5).Ok());
    EXPECT_TRUE(tree.WriteWhole(dir / "sub/b.bin", "678", 3).Ok());
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(tree.WriteWhole(dir / "taken", "ignored", 7).Ok());
    // A file that fills the disk counts nothing, where a full disk can be made.
    const bool fullDisk = FileSizeLimit::Unavailable().empty();
    if (fullDisk) {
        const FileSizeLimit limit(64 * 1024);
        const std::string large(256 * 1024, 'x');
        EXPECT_FALSE(tree.WriteWhole(dir / "full.bin", large.data(), large.size()).Ok());
    }
    EXPECT_EQ(tree.BytesWritten(), 8u);
    const std::vector<std::uint64_t> expected = fullDisk ? std::vector<std::uint64_t>{0, 5, 8}
                                                         : std::vector<std::uint64_t>{0, 5};
    EXPECT_EQ(seenAtCreation, expected);
}

// Whatever stands in the way, the writer stays closed, nothing is created and
// one line names what could not be made.
TEST_F(FileWriterTest, PathsThatCannotBeWrittenAreReportedOnce)
{
    fs::create_directories(dir / "taken/inside");
    WriteFile(dir / "plain", "a regular file");
    const struct {
        const char* what;
        fs::path path;
        std::string line;
    } cases[] = {
        {"a directory has the file's name", dir / "taken", "cound not create file: " + (dir / "taken").string()},
        {"the parent is a regular file", dir / "plain/x.png", "cound not create file: " + (dir / "plain/x.png").string()},
        {"a directory on the way is a regular file", dir / "plain/sub/x.png",
         "could not create directory: " + (dir / "plain/sub").string()},
    };
    for (const auto& c : cases) {
        RecordingConsole lines;
        PKG::FileWriter writer = Open(c.path, lines);
        EXPECT_FALSE(writer.IsOpen()) << c.what;
        writer.Write("ignored");
        const PKG::Outcome closed = writer.Close();
        EXPECT_FALSE(closed.Ok()) << c.what;
        EXPECT_TRUE(closed.lines.empty()) << c.what << ": what could not be made is said once";
        const std::vector<RecordingConsole::Line> expected = {{Stream::Err, c.line}};
        EXPECT_EQ(lines.lines, expected) << c.what << "\n" << lines.Transcript();
    }
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"plain"});
    EXPECT_EQ(ReadFile(dir / "plain"), "a regular file");
    EXPECT_TRUE(fs::is_directory(dir / "taken/inside"));
}

TEST_F(FileWriterTest, AWriteThatDoesNotFitIsReportedAndTheFileRemoved)
{
    if (const std::string why = FileSizeLimit::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string bytes(256 * 1024, 'x');
    bool complete = true;
    {
        const FileSizeLimit limit(64 * 1024);
        complete = WriteWhole(dir / "full.bin", bytes);
    }
    EXPECT_FALSE(complete);
    EXPECT_FALSE(fs::exists(dir / "full.bin")) << "no incomplete file is left behind";
    const std::vector<RecordingConsole::Line> expected = {
        {Stream::Err, "could not write file: " + (dir / "full.bin").string()}};
    EXPECT_EQ(console.lines, expected) << console.Transcript();
}

}  // namespace
