// One output tree used by several threads at once, as the writer threads of a
// run use it: files created side by side in the same new directories, whole
// and in pieces, with inputs recorded and dropped meanwhile. Run under
// ThreadSanitizer by tests/run-thread-sanitized.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "io/output_tree.h"
#include "io/path_text.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

constexpr int kThreads = 8;
constexpr int kFiles = 320;
// Names this long share their temporary name's first part, which is cut
// short: two of them written at once must still not share the file.
const std::string kLongStem(140, 'n');

struct Planned {
    std::string relative;  // with '/' between its elements
    std::string bytes;
    bool whole;  // WriteWhole, or Open and pieces
};

// Every thread's files go into directories that every other thread makes
// too, at depths 0 to 3; a few files have long names in one directory.
std::vector<Planned> Plan()
{
    std::vector<Planned> planned;
    for (int i = 0; i < kFiles; ++i) {
        std::string directory;
        switch (i % 4) {
        case 0: break;
        case 1: directory = "a" + std::to_string(i % 3) + "/"; break;
        case 2: directory = "a" + std::to_string(i % 3) + "/b" + std::to_string(i % 5) + "/"; break;
        case 3: directory = "a" + std::to_string(i % 3) + "/b" + std::to_string(i % 5) + "/c" + std::to_string(i % 2) + "/"; break;
        }
        std::string name = "f" + std::to_string(i) + ".bin";
        bool whole = i % 2 == 0;
        if (i % 10 == 7) {
            directory = "long/";
            name = kLongStem + std::to_string(i);
            whole = true;
        }
        std::string bytes(static_cast<std::size_t>(i * 97 % 6000), '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(i * 31 + k * 7);
        planned.push_back({directory + name, std::move(bytes), whole});
    }
    return planned;
}

TEST(OutputTreeThreads, EightWritersMakeEveryFileWholeInSharedNewDirectories)
{
    TempDir dir;
    const fs::path root = dir / "out";
    WriteFile(dir / "input.pkg", "input");
    PKG::OutputTree tree;
    tree.SetRoot(root);
    int created = 0;  // the hook's calls come one at a time
    tree.WhenFileCreated([&created] { ++created; });

    const std::vector<Planned> planned = Plan();
    std::vector<std::vector<std::string>> problems(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::string>& said = problems[static_cast<std::size_t>(t)];
            start.arrive_and_wait();
            for (std::size_t i = static_cast<std::size_t>(t); i < planned.size(); i += kThreads) {
                const Planned& file = planned[i];
                const fs::path path = root / PKG::FromSlashSeparated(file.relative);
                const PKG::OutputTree::InputRecord input = tree.RecordInput(dir / "input.pkg");
                PKG::Outcome outcome;
                if (file.whole) {
                    const std::size_t half = file.bytes.size() / 2;
                    outcome = tree.WriteWhole(path, {{file.bytes.data(), half},
                                                     {file.bytes.data() + half, file.bytes.size() - half}});
                } else {
                    PKG::OpenedFile opened = tree.Open(path);
                    outcome = opened.outcome;
                    opened.writer.Write(file.bytes.data(), file.bytes.size() / 3);
                    opened.writer.Write(file.bytes.data() + file.bytes.size() / 3,
                                        file.bytes.size() - file.bytes.size() / 3);
                    outcome.Then(opened.writer.Close());
                }
                if (outcome.status != PKG::Outcome::Status::Done || !outcome.lines.empty())
                    said.push_back(file.relative + ": not written");
                for (const PKG::Line& line : outcome.lines) said.push_back(line.text);
                // Written by this run: not standing before it, yet readable.
                if (tree.Existing(path).present) said.push_back(file.relative + ": taken for a file of before");
                const PKG::Said<std::string> read = tree.ReadExisting(path, file.bytes.size());
                if (read.value != file.bytes || !read.outcome.Ok()) said.push_back(file.relative + ": read back wrong");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const std::vector<std::string>& said : problems)
        for (const std::string& problem : said) ADD_FAILURE() << problem;
    std::uint64_t total = 0;
    std::vector<std::string> expected;
    for (const Planned& file : planned) {
        EXPECT_EQ(ReadFile(root / PKG::FromSlashSeparated(file.relative)), file.bytes) << file.relative;
        total += file.bytes.size();
        expected.push_back(file.relative);
    }
    std::sort(expected.begin(), expected.end());
    // No temporary file is left, none went astray.
    EXPECT_EQ(ListFiles(root), expected);
    EXPECT_EQ(tree.BytesWritten(), total);
    EXPECT_EQ(created, kFiles);
}

}  // namespace
