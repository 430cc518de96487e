// Output directories that already hold things, as a shared or reused
// directory does: links, hard links, FIFOs and read-only files at the paths
// of entries, the input itself, and outputs of one run that collide. Each
// case has a sentinel outside the output directory whose bytes and
// modification time must be as they were afterwards, and nothing may appear
// outside the output directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "special_files.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace kravel::hostile {
namespace {

namespace fs = std::filesystem;
using fixtures::PackageBuilder;
using testing::ChildLimits;
using testing::ChildResult;
using testing::ListFiles;
using testing::NativePath;
using testing::OutputLines;
using testing::ReadFile;
using testing::RunKravel;
using testing::TempDir;
using testing::WriteFile;

// Also used as an entry's bytes in a -k case, where the file behind the link then looks just like
// an earlier extraction of that entry.
const std::string kSentinelBytes = "the sentinel's own bytes\n";
// Stands for a converted texture's entry; its PNG starts with the signature.
const std::string kTexture = "<texture>";
// In a case's `files` it means that only the start of the file is compared, since the rest of the
// PNG is up to the encoder.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// The smallest useful texture: one RGBA pixel, whose four bytes are the letters "rgba". Each call
// gives the same bytes, which lets a case plant the texture and later compare the file with a
// second call.
std::string TextureBytes()
{
    fixtures::TextureBuilder texture;
    texture.TextureFormat(fixtures::kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Mipmap(1, 1, "rgba");
    return texture.Build();
}

// One arrangement of the working directory, the package to extract into it, and what must be true
// afterwards. The defaults suit extraction into out/; cases where the input is itself the sentinel
// override input, args and sentinel together.
struct Case {
    // Names the case in failures.
    const char* what;
    // Puts things in place below the working directory, which holds the
    // sentinel elsewhere/x.txt and an empty out/ already.
    std::function<void(const fs::path&)> prepare;
    // The entries before "after.txt"; kTexture stands for a texture.
    std::vector<std::pair<std::string, std::string>> entries;
    // All of standard error, in order. When it is empty the exit status must be 0, otherwise 1.
    std::vector<std::string> errLines;
    // Files that must hold these bytes afterwards (kPngSignature: a PNG).
    std::vector<std::pair<std::string, std::string>> files;
    // Where the package is written, and the arguments.
    std::string input = "in.pkg";
    // A last argument of "in.pkg" means that no output directory is named, so the files go to
    // out/. Check looks at that last argument to decide whether its checks of out/ apply.
    std::vector<std::string> args = {"in.pkg"};
    // The sentinel; the input itself where an entry names it.
    std::string sentinel = "elsewhere/x.txt";
};

// The target is resolved from the link's own directory, not from the working directory: out/a
// reaches elsewhere as "../elsewhere", while out/d/a needs "../../elsewhere".
void Link(const fs::path& dir, const char* link, const char* target)
{
    // The link cannot be made before the directory that holds it; for out/d/a that is out/d.
    fs::create_directories((dir / link).parent_path());
    testing::MakeSymbolicLink(NativePath(target), dir / link);
}

// The refusal of a path written with '/', as the platform shows it.
std::string LinkInTheWay(const char* portablePath)
{
    return "refused entry, a symbolic link is in the way: " + NativePath(portablePath);
}

// Cases where a link stands for a directory in the entry's path. The entry is refused as a whole
// wherever the link leads, even back into out/, while after.txt is still written.
const std::vector<Case>& DirectoryLinkCases()
{
    static const std::vector<Case> cases = {
        {"a link to a directory outside, as a directory on the way",
         [](const fs::path& d) { Link(d, "out/a", "../elsewhere"); },
         {{"a/x.txt", "entry"}},
         {LinkInTheWay("out/a/x.txt")},
         {}},
        {"the same link with directories still to make below it",
         [](const fs::path& d) { Link(d, "out/d/a", "../../elsewhere"); },
         {{"d/a/b/c.txt", "entry"}},
         {LinkInTheWay("out/d/a/b/c.txt")},
         {}},
        // What already exists is looked up with the walk that creates: -k
        // keeps nothing behind a link, and reads nothing from behind it.
        {"with -k, a link to a directory holding an earlier extraction of the entry",
         [](const fs::path& d) { Link(d, "out/a", "../elsewhere"); },
         {{"a/x.txt", kSentinelBytes}},
         {LinkInTheWay("out/a/x.txt")},
         {},
         "in.pkg",
         {"-k", "in.pkg"}},
        {"with -k, a link to a directory holding an earlier texture and no converted file",
         [](const fs::path& d) {
             // A texture planted behind the link without its PNG. Reading it through the link
             // could lead the program to write a t.png next to it, which the check for new files
             // outside out/ would report.
             WriteFile(d / "earlier/t.tex", TextureBytes());
             Link(d, "out/a", "../earlier");
         },
         {{"a/t.tex", kTexture}},
         {LinkInTheWay("out/a/t.tex")},
         {{"earlier/t.tex", TextureBytes()}},
         "in.pkg",
         {"-k", "in.pkg"}},
        {"a link back inside, as a directory on the way",
         [](const fs::path& d) {
             // The link leads to out/sub, so writing through it would stay inside the output
             // directory; the entry is refused all the same.
             fs::create_directories(d / "out/sub");
             Link(d, "out/alias", "sub");
         },
         {{"alias/x.txt", "entry"}},
         {LinkInTheWay("out/alias/x.txt")},
         {}},
    };
    return cases;
}

// Cases where the link is the last element of the path. Here the link itself gives way to a
// regular file, without a message, and what it pointed to keeps its bytes. For the dangling link
// this means that elsewhere/new.txt must not come into being.
const std::vector<Case>& FileLinkCases()
{
    static const std::vector<Case> cases = {
        {"a link to the sentinel, as the entry's file",
         [](const fs::path& d) { Link(d, "out/b.png", "../elsewhere/x.txt"); },
         {{"b.png", "entry"}},
         {},
         {{"out/b.png", "entry"}}},
        {"a link to the sentinel, as a converted texture's file",
         [](const fs::path& d) { Link(d, "out/t.png", "../elsewhere/x.txt"); },
         {{"t.tex", kTexture}},
         {},
         {{"out/t.png", kPngSignature}}},
        {"a dangling link",
         [](const fs::path& d) { Link(d, "out/d.txt", "../elsewhere/new.txt"); },
         {{"d.txt", "entry"}},
         {},
         {{"out/d.txt", "entry"}}},
        {"a link back inside, as the entry's file",
         [](const fs::path& d) {
             // Both files are checked afterwards: link.txt must hold the entry as a file of its
             // own, and real.txt must still say "real".
             WriteFile(d / "out/real.txt", "real");
             Link(d, "out/link.txt", "real.txt");
         },
         {{"link.txt", "entry"}},
         {},
         {{"out/link.txt", "entry"}, {"out/real.txt", "real"}}},
    };
    return cases;
}

// Opening a FIFO to write waits until someone reads from it, so a program that opened the path as
// it stands would hang and run into Check's time limit. It is kept apart from the other cases
// because it needs a skip condition of its own.
const Case& FifoCase()
{
    static const Case fifo = {"a FIFO, which no one writes to or reads from",
                              [](const fs::path& d) { testing::MakeFifo(d / "out/f.bin"); },
                              {{"f.bin", "entry"}},
                              {},
                              {{"out/f.bin", "entry"}}};
    return fifo;
}

// Cases that need no special support from the platform. Hard links share one file's bytes, so
// writing in place would change the sentinel too. With "." as output directory, an entry can name
// the input itself. And x.tex is converted to x.png, so it collides with an entry of that name;
// the later of the two wins, with a message and status 1.
const std::vector<Case>& OtherCases()
{
    static const std::vector<Case> cases = {
        {"a hard link of the sentinel",
         [](const fs::path& d) { fs::create_hard_link(d / "elsewhere/x.txt", d / "out/h.txt"); },
         {{"h.txt", "entry"}},
         {},
         {{"out/h.txt", "entry"}}},
        {"a read-only file",
         [](const fs::path& d) {
             // Written first and made read-only afterwards, since the other order would stop the
             // test's own write.
             WriteFile(d / "out/ro.txt", "old");
             fs::permissions(d / "out/ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         {{"ro.txt", "entry"}},
         {},
         {{"out/ro.txt", "entry"}}},
        {"the input, named by an entry in its own directory",
         nullptr,
         {{"self.pkg", "entry"}},
         {"refused entry, it is the input file: " + NativePath("./self.pkg")},
         {{"after.txt", "after"}},
         "self.pkg",
         {"self.pkg", "."},
         "self.pkg"},
        {"the input, named by an entry from the directory above it",
         nullptr,
         {{"sub/in.pkg", "entry"}},
         {"refused entry, it is the input file: " + NativePath("./sub/in.pkg")},
         {{"after.txt", "after"}},
         "sub/in.pkg",
         {"sub/in.pkg", "."},
         "sub/in.pkg"},
        {"x.png, then x.tex",
         nullptr,
         {{"x.png", "entry"}, {"x.tex", kTexture}},
         {"replacing a file written earlier in this run: " + NativePath("out/x.png")},
         {{"out/x.png", kPngSignature}}},
        {"x.tex, then x.png",
         nullptr,
         {{"x.tex", kTexture}, {"x.png", "entry"}},
         {"replacing a file written earlier in this run: " + NativePath("out/x.png")},
         {{"out/x.png", "entry"}}},
        // Windows takes both names for one file; elsewhere they are two.
        {"two names that differ in letter case alone",
         nullptr,
         {{"Case.txt", "first"}, {"case.TXT", "second"}},
         testing::OnWindows() ? std::vector<std::string>{"replacing a file written earlier in this run: " +
                                                         NativePath("out/case.TXT")}
                              : std::vector<std::string>{},
         testing::OnWindows() ? std::vector<std::pair<std::string, std::string>>{{"out/Case.txt", "second"}}
                              : std::vector<std::pair<std::string, std::string>>{{"out/Case.txt", "first"},
                                                                                 {"out/case.TXT", "second"}}},
        {"two entries with one name",
         nullptr,
         {{"same.txt", "first"}, {"same.txt", "second"}},
         {"replacing a file written earlier in this run: " + NativePath("out/same.txt")},
         {{"out/same.txt", "second"}}},
    };
    return cases;
}

// Sets up one case in a directory of its own, runs the program there as a child process, and
// compares messages, status, sentinel and files. The order of the setup matters: out/ and the
// sentinel exist before `prepare` links to them, and the time stamp and the file list are taken
// after everything is in place.
void Check(const Case& c)
{
    // In whole seconds, which every file system (and Wine) keeps exactly.
    const fs::file_time_type longAgo = std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400)));
    SCOPED_TRACE(c.what);
    const TempDir dir;
    WriteFile(dir / "elsewhere/x.txt", kSentinelBytes);
    fs::create_directories(dir / "out");
    // Cases without preparation hold a null function, and calling that would throw.
    if (c.prepare) c.prepare(dir.path());

    PackageBuilder package;
    // Puts the real texture in place of the marker; other bytes are packed as they are.
    for (const auto& [name, bytes] : c.entries) package.Entry(name, bytes == kTexture ? TextureBytes() : bytes);
    package.Entry("after.txt", "after");
    const std::string packageBytes = package.Build();
    WriteFile(dir / c.input, packageBytes);
    // In the cases where an entry names the input, the package is the sentinel and has to keep its
    // own bytes.
    const std::string sentinelBytes = c.sentinel == "elsewhere/x.txt" ? kSentinelBytes : packageBytes;
    // Set 400 days back and only after the last write of the setup, so a rewrite by the program
    // shows as a changed time even when it puts back the same bytes.
    fs::last_write_time(dir / c.sentinel, longAgo);
    // Includes what `prepare` planted and the package, so that only files from the run count as
    // new.
    const std::vector<std::string> before = ListFiles(dir.path());

    ChildLimits limits;
    // Ample for packages this small, and it ends a run that blocks, as on a FIFO.
    limits.timeoutSeconds = 10;
    const ChildResult run = RunKravel(c.args, dir.path(), limits);
    // Leaves Check for this case alone; the caller's loop goes on with the next one.
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(OutputLines(run.err), c.errLines);
    EXPECT_EQ(run.exitCode, c.errLines.empty() ? 0 : 1);

    EXPECT_EQ(ReadFile(dir / c.sentinel), sentinelBytes);
    EXPECT_EQ(fs::last_write_time(dir / c.sentinel), longAgo);
    // Counts every kind of item in the directory, so a new subdirectory or link would show as well
    // as a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1)
        << "only the sentinel is there";
    for (const auto& [path, bytes] : c.files) {
        // symlink_status looks at the path itself without following it, so a link left in place
        // fails even if the file behind it has the right bytes.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / path))) << path;
        const std::string written = ReadFile(dir / path);
        if (bytes == kPngSignature)
            EXPECT_TRUE(written.starts_with(kPngSignature)) << path;
        else
            EXPECT_EQ(written, bytes) << path;
    }
    // Only for runs that extract into out/. With "." the outputs belong in the working directory,
    // and those cases list after.txt among their files instead.
    if (c.args.back() == "in.pkg") {
        EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
        // Outside out/ nothing new.
        for (const std::string& file : ListFiles(dir.path())) {
            // Anything outside out/ must have been there before the run; files below out/ are left
            // to the checks above.
            if (!file.starts_with("out/")) {
                EXPECT_NE(std::find(before.begin(), before.end(), file), before.end()) << file;
            }
        }
    }
}

TEST(ExistingOutput, ALinkAsADirectoryOnTheWayRefusesTheEntry)
{
    // Skips with the reason where such links cannot be made; an empty text means that they can.
    if (const std::string why = testing::DirectoryLinksUnavailable(); !why.empty()) GTEST_SKIP() << why;
    for (const Case& c : DirectoryLinkCases()) Check(c);
}

TEST(ExistingOutput, ALinkAtTheFilesPathIsReplacedNotWrittenThrough)
{
    // Asked separately from directory links, so a system that can make only one kind still runs
    // the tests for that kind.
    if (const std::string why = testing::FileLinksUnavailable(); !why.empty()) GTEST_SKIP() << why;
    for (const Case& c : FileLinkCases()) Check(c);
}

TEST(ExistingOutput, AFifoInTheWayIsReplacedAndTheRunFinishes)
{
    if (const std::string why = testing::FifosUnavailable(); !why.empty()) GTEST_SKIP() << why;
    Check(FifoCase());
}

TEST(ExistingOutput, FilesInTheWayAreReplacedAndTheInputAndEarlierOutputsAreKept)
{
    for (const Case& c : OtherCases()) Check(c);
}

}  // namespace
}  // namespace kravel::hostile
