// -j N gives what -j 1 gives: the same files with the same bytes, and the
// same lines in the same order on both streams joined into one pipe, for a
// package of textures of every kind with damaged entries and collisions
// among them, whatever the number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "in_process_run.h"
#include "app/entry_pipeline.h"
#include "io/thread_pool.h"
#include "platform_text.h"
#include "recording_console.h"
#include "special_files.h"
#include "support/dxt_blocks.h"
#include "support/fake_mp4.h"
#include "support/format_numbers.h"
#include "support/lz4_block.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ChildLimits;
using kravel::testing::ChildResult;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::RunKravel;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

int startsLeft = 0;

std::string Raw(int textureFormat, int channels, int size, bool lz4, std::uint64_t seed, int picture = 0)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Extra(3, picture).Extra(4, picture);
    const std::string pixels = MixedPixels(size, size, channels, seed);
    if (lz4) texture.Lz4Mipmap(size, size, pixels);
    else texture.Mipmap(size, size, pixels);
    return texture.Build();
}

std::string Blocks(int textureFormat, int size, std::uint64_t seed)
{
    const std::size_t blockBytes = textureFormat == kTextureFormatDxt1 ? 8 : 16;
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Extra(3, size - 3).Extra(4, size / 2);
    texture.Lz4Mipmap(size, size, NoisePixels(size / 4, size / 4, static_cast<int>(blockBytes), seed));
    return texture.Build();
}

// Textures large and small in mixed order, so that conversions finish out
// of order, with every way an entry or a conversion can go wrong between them.
std::string ManyKindsPackage()
{
    PackageBuilder package;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        package.Entry("big/rgba" + n + ".tex", Raw(kRgba8888, 4, i % 2 ? 512 : 64, i % 3 == 0, 10 + i, 40));
        package.Entry("small/r8_" + n + ".tex", Raw(kR8, 1, 16, i % 2 == 0, 20 + i));
        package.Entry("small/rg88_" + n + ".tex", Raw(kRg88, 2, 32, true, 30 + i));
        package.Entry("blocks/dxt1_" + n + ".tex", Blocks(kTextureFormatDxt1, 64 << (i % 3), 40 + i));
        package.Entry("blocks/dxt5_" + n + ".tex", Blocks(kTextureFormatDxt5, 32, 50 + i));
        package.Entry("plain/file" + n + ".txt", std::string(static_cast<std::size_t>(100 * i), 'a' + i));
    }
    TextureBuilder video;
    video.Flags(kVideoFlag).Container("TEXB0004").ImageFormat(-1).VideoFlag(1);
    video.Mipmap(8, 8, FakeMp4("isom", "frames"));
    package.Entry("video.tex", video.Build());
    TextureBuilder image;
    image.ImageFormat(kImagePng).Mipmap(4, 4, EncodePngWithLibpng(4, 4, 3, GradientPixels(4, 4, 3)));
    package.Entry("image.tex", image.Build());
    TextureBuilder badLz4;
    badLz4.TextureFormat(kR8).Mipmap(4, 4, std::string(16, '\xFF')).CompressionFlag(1).DecompressedSize(16);
    package.Entry("broken/lz4.tex", badLz4.Build());
    TextureBuilder cut;
    cut.TextureFormat(kR8).Mipmap(8, 8, std::string(64, 'c')).TruncateAt(90);
    package.Entry("broken/cut.tex", cut.Build());
    package.Entry("broken/magic.tex", "TEXV0004 not a texture");
    package.Entry("broken/short.tex", Raw(kR8, 1, 8, false, 60)).StoredSize(1 << 20);
    package.Entry("../refused.tex", Raw(kR8, 1, 4, false, 61));
    // Collisions both ways round, and one name twice.
    package.Entry("clash/a.tex", Raw(kR8, 1, 8, false, 62));
    package.Entry("clash/a.png", "entry after the texture");
    package.Entry("clash/b.png", "entry before the texture");
    package.Entry("clash/b.tex", Raw(kRgba8888, 4, 256, true, 63));
    package.Entry("twice.tex", Raw(kR8, 1, 8, false, 64));
    package.Entry("twice.tex", Raw(kRg88, 2, 8, false, 65));
    package.Entry("last.txt", "the end");
    return package.Build();
}

struct Outputs {
    ChildResult result;
    std::string tree;
};

Outputs RunWith(const TempDir& dir, const std::vector<std::string>& options, const std::string& out)
{
    std::vector<std::string> args = options;
    args.push_back("many.pkg");
    args.push_back(out);
    // Both streams in one, as with 2>&1: the order of the lines counts.
    ChildLimits oneStream;
    oneStream.errorsToOutput = true;
    Outputs run;
    run.result = RunKravel(args, dir.path(), oneStream);
    for (const std::string& file : ListFiles(dir / out)) run.tree += file + "\n" + ReadFile(dir / out / file) + "\n";
    return run;
}

TEST(ParallelOutput, EveryThreadCountGivesTheSameFilesAndLines)
{
    const TempDir dir;
    WriteFile(dir / "many.pkg", ManyKindsPackage());
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--decode"}, std::vector<std::string>{"-q"}}) {
        std::vector<std::string> one = mode;
        one.push_back("-j1");
        const Outputs reference = RunWith(dir, one, "out");
        ASSERT_EQ(reference.result.exitCode, 1) << "damaged entries and collisions fail the run";
        ASSERT_NE(reference.result.out.find("replacing a file written earlier in this run"), std::string::npos);
        ASSERT_NE(reference.result.out.find("LZ4 decompression failed"), std::string::npos);
        for (const std::string jobs : {"-j2", "-j3", "-j8", "--jobs=15", "-j16"}) {
            // Races show now and then: -j2, -j8 and -j15 without -q run three
            // times, the rest once, which keeps the test short under
            // ThreadSanitizer, where each run costs a second.
            const bool often = mode != std::vector<std::string>{"-q"} && jobs != "-j3" && jobs != "-j16";
            for (int repeat = 0; repeat < (often ? 3 : 1); ++repeat) {
                std::vector<std::string> options = mode;
                options.push_back(jobs);
                // The same output directory name, so that the lines compare.
                fs::rename(dir / "out", dir / "reference");
                const Outputs parallel = RunWith(dir, options, "out");
                EXPECT_EQ(parallel.result.exitCode, reference.result.exitCode) << jobs;
                EXPECT_EQ(parallel.result.out, reference.result.out) << jobs << " " << testing::PrintToString(mode);
                EXPECT_TRUE(parallel.tree == reference.tree) << jobs << " " << testing::PrintToString(mode);
                fs::remove_all(dir / "out");
                fs::rename(dir / "reference", dir / "out");
            }
        }
        fs::remove_all(dir / "out");
    }
}

// The system gives fewer threads than -j asks for: a seam in the pool makes
// the starts fail after some, and RLIMIT_NPROC lets none start at all. The
// run goes on with what it has, says so in one line, and its files and its
// other lines are those of -j 1.
bool StartsLeft()
{
    return startsLeft-- > 0;
}

TEST(ParallelOutput, FewerThreadsThanAskedForGiveTheOutputOfOneThreadAndOneLine)
{
    const TempDir dir;
    WriteFile(dir / "many.pkg", ManyKindsPackage());
    const auto runInProcess = [&](const std::vector<std::string>& args, const std::string& out) {
        RecordingConsole console;
        std::vector<std::string> all = args;
        all.push_back((dir / "many.pkg").string());
        all.push_back((dir / out).string());
        const int status = RunInProcess(all, console);
        std::string tree;
        for (const std::string& file : ListFiles(dir / out)) tree += file + "\n" + ReadFile(dir / out / file) + "\n";
        fs::remove_all(dir / out);
        return std::make_tuple(status, console.lines, tree);
    };
    auto [referenceStatus, referenceLines, referenceTree] = runInProcess({"-j1"}, "out");
    // Of the workers that did start, half are kept; the calling thread
    // counts as one of the N.
    for (const auto [started, kept] : {std::pair{0, 1}, std::pair{5, 3}}) {
        SCOPED_TRACE(started);
        startsLeft = started;
        PKG::ThreadPool::SetStartHook(StartsLeft);
        auto [status, lines, tree] = runInProcess({"-j8"}, "out");
        PKG::ThreadPool::SetStartHook(nullptr);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), (RecordingConsole::Line{RecordingConsole::Stream::Err,
                                                         "could start only " + std::to_string(kept) + " of 8 threads"}));
        lines.erase(lines.begin());
        EXPECT_TRUE(lines == referenceLines);
        EXPECT_TRUE(tree == referenceTree);
        EXPECT_EQ(status, referenceStatus);
    }

    ChildLimits noThreads;
    noThreads.noThreads = true;
    if (const std::string why = kravel::testing::UnenforcedLimits(noThreads); !why.empty()) GTEST_SKIP() << why;
    // nobody must get in, when the test runs as root.
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(dir / "many.pkg", fs::perms::all, fs::perm_options::add);
    const ChildResult one = RunKravel({"-j1", "many.pkg", "out"}, dir.path());
    fs::remove_all(dir / "out");
    const ChildResult limited = RunKravel({"-j4", "many.pkg", "out"}, dir.path(), noThreads);
    ASSERT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.err, "could start only 1 of 4 threads\n" + one.err);
    EXPECT_EQ(limited.out, one.out);
    EXPECT_EQ(limited.exitCode, one.exitCode);
}

// -j N against -j 1 over the cases whose outcome depends on other entries or
// on what stood in the output directory before the run: each case is built
// afresh in the same working directory before every run, so that the lines
// name the same paths, and afterwards the whole working directory is taken
// down (files with their bytes, directories, links with their targets).

// Every directory, link and file below root, links not followed: a file
// with its bytes, a link with its target, by path.
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const fs::path& root)
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().lexically_relative(root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[path] = "link to " + fs::read_symlink(it->path()).generic_string();
        else if (fs::is_directory(status))
            tree[path] = "directory";
        else
            tree[path] = "file " + ReadFile(it->path());
    }
    return tree;
}

Tree Outside(const Tree& tree)
{
    Tree outside;
    for (const auto& [path, what] : tree)
        if (path != "out" && !path.starts_with("out/")) outside.emplace(path, what);
    return outside;
}

// The paths where two trees differ, for the failure message.
std::string Differences(const Tree& expected, const Tree& actual)
{
    std::string paths;
    for (const auto& [path, what] : expected) {
        const auto other = actual.find(path);
        if (other == actual.end()) paths += "  missing: " + path + "\n";
        else if (other->second != what) paths += "  differs: " + path + "\n";
    }
    for (const auto& [path, what] : actual)
        if (!expected.contains(path)) paths += "  added: " + path + "\n";
    return paths;
}

// A texture of noise pixels, stored as one LZ4 block: slow enough to encode
// that a small texture after it finishes first.
std::string NoiseTexture(int size, std::uint64_t seed)
{
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888).Extra(3, size - 5).Extra(4, size - 7);
    texture.Lz4Mipmap(size, size, NoisePixels(size, size, 4, seed));
    return texture.Build();
}

std::string TinyTexture(std::uint64_t seed)
{
    return Raw(kR8, 1, 8, false, seed);
}

const std::string kSentinel = "the sentinel outside the output directory\n";

struct TreeCase {
    const char* name;
    // Writes the input (in.pkg unless the arguments say otherwise) and what
    // stands in out/ and beside it before the run.
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args = {"in.pkg", "out"};
    // Said at -j 1 without -q, so that the case shows what it is there for.
    std::vector<std::string> said;
    // Why the system cannot make the case; empty where it can.
    std::function<std::string()> unavailable = nullptr;
};

// Links to directories and to files, and a walk that tells them from what
// they point to.
std::string LinksUnavailable()
{
    // MinGW's std::filesystem takes a link for what it points to, and walks
    // into a link to a directory.
    if (kravel::testing::OnWindows()) return "std::filesystem cannot take down a tree with links here";
    if (std::string why = kravel::testing::DirectoryLinksUnavailable(); !why.empty()) return why;
    return kravel::testing::FileLinksUnavailable();
}

void MakeLink(const char* target, const fs::path& link)
{
    fs::create_directories(link.parent_path());
    kravel::testing::MakeSymbolicLink(kravel::testing::NativePath(target), link);
}

void WritePackage(const fs::path& path, const PackageBuilder& package)
{
    WriteFile(path, package.Build());
}

const std::vector<TreeCase>& TreeCases()
{
    static const std::vector<TreeCase> cases = {
        {"Collisions",
         [](const fs::path& d) {
             PackageBuilder package;
             package.Entry("a.png", "the entry before the texture");
             package.Entry("a.tex", NoiseTexture(256, 1));
             package.Entry("a.png", "the entry after the texture");
             package.Entry("b.tex", NoiseTexture(192, 2));
             package.Entry("b.png", "after a slow texture");
             package.Entry("c.png", "before a slow texture");
             package.Entry("c.tex", NoiseTexture(192, 3));
             package.Entry("twice.tex", NoiseTexture(256, 4));
             package.Entry("twice.tex", TinyTexture(5));
             package.Entry("twice.txt", "first");
             package.Entry("twice.txt", "second");
             // One file on Windows, two elsewhere.
             package.Entry("Case.txt", "upper");
             package.Entry("case.TXT", "lower");
             package.Entry("Pic.tex", NoiseTexture(128, 6));
             package.Entry("pic.PNG", "the converted file's name in other letters");
             package.Entry("last.txt", "the end");
             WritePackage(d / "in.pkg", package);
         },
         {"in.pkg", "out"},
         {"replacing a file written earlier in this run"}},
        {"FileAndDirectory",
         [](const fs::path& d) {
             PackageBuilder package;
             package.Entry("slow.tex", NoiseTexture(256, 7));
             package.Entry("a", "a file first");
             package.Entry("a/b", "then a file below it");
             package.Entry("c/d", "a file below a directory first");
             package.Entry("c", "then a file in the directory's place");
             // The same with a converted file: t.png is made by the
             // texture, then wanted as a directory; u.png/x is there first.
             package.Entry("t.tex", NoiseTexture(128, 8));
             package.Entry("t.png/x", "below a converted file");
             package.Entry("u.png/x", "below a converted file to come");
             package.Entry("u.tex", TinyTexture(9));
             package.Entry("last.txt", "the end");
             WritePackage(d / "in.pkg", package);
         },
         {"in.pkg", "out"},
         {"cound not create file"}},
        {"KeepExisting",
         [](const fs::path& d) {
             WriteFile(d / "out/same.txt", "old bytes");
             WriteFile(d / "out/other.txt", "old bytes of another size");
             WriteFile(d / "out/dir/same.bin", "0123");
             // An earlier extraction's textures: one was converted, the
             // other was not.
             WriteFile(d / "out/kept/converted.tex", TinyTexture(10));
             WriteFile(d / "out/kept/converted.png", "an earlier converted file");
             WriteFile(d / "out/kept/unconverted.tex", NoiseTexture(128, 11));
             PackageBuilder package;
             package.Entry("slow.tex", NoiseTexture(256, 12));
             package.Entry("same.txt", "new bytes");
             package.Entry("other.txt", "new bytes");
             package.Entry("dir/same.bin", "abcd");
             package.Entry("kept/converted.tex", TinyTexture(10));
             package.Entry("kept/unconverted.tex", NoiseTexture(128, 11));
             package.Entry("new.tex", TinyTexture(13));
             package.Entry("last.txt", "the end");
             WritePackage(d / "in.pkg", package);
         },
         {"-k", "in.pkg", "out"},
         {kravel::testing::ConvertFileLine("out/kept/unconverted.png")}},
        {"LinksInTheWay",
         [](const fs::path& d) {
             WriteFile(d / "elsewhere/x.txt", kSentinel);
             fs::create_directories(d / "out/d");
             MakeLink("../../elsewhere", d / "out/d/outside");
             MakeLink("../elsewhere/x.txt", d / "out/file.txt");
             MakeLink("../elsewhere/x.txt", d / "out/t.png");
             PackageBuilder package;
             package.Entry("slow.tex", NoiseTexture(256, 14));
             package.Entry("d/outside/x.txt", "through the link");
             package.Entry("d/outside/new/y.txt", "through the link, with directories to make");
             package.Entry("d/outside/t.tex", TinyTexture(15));
             package.Entry("file.txt", "in the link's place");
             package.Entry("t.tex", NoiseTexture(128, 16));
             package.Entry("last.txt", "the end");
             WritePackage(d / "in.pkg", package);
         },
         {"in.pkg", "out"},
         {"refused entry, a symbolic link is in the way"},
         LinksUnavailable},
        {"LinksInTheWayKeepingExisting",
         [](const fs::path& d) {
             WriteFile(d / "elsewhere/x.txt", kSentinel);
             WriteFile(d / "elsewhere/t.tex", TinyTexture(17));
             fs::create_directories(d / "out");
             MakeLink("../elsewhere", d / "out/a");
             PackageBuilder package;
             package.Entry("slow.tex", NoiseTexture(256, 18));
             package.Entry("a/x.txt", kSentinel);
             package.Entry("a/t.tex", TinyTexture(17));
             package.Entry("last.txt", "the end");
             WritePackage(d / "in.pkg", package);
         },
         {"-k", "in.pkg", "out"},
         {"refused entry, a symbolic link is in the way"},
         LinksUnavailable},
        {"DamagedEntries",
         [](const fs::path& d) {
             WriteFile(d / "elsewhere/x.txt", kSentinel);
             TextureBuilder badBlock;
             const std::string pixels = NoisePixels(128, 128, 4, 19);
             const std::string block = Lz4Block(pixels);
             badBlock.TextureFormat(kRgba8888).Mipmap(128, 128, block.substr(0, block.size() / 2));
             badBlock.CompressionFlag(1).DecompressedSize(static_cast<std::int32_t>(pixels.size()));
             TextureBuilder badUnusedMipmap;
             badUnusedMipmap.TextureFormat(kRgba8888).Lz4Mipmap(64, 64, NoisePixels(64, 64, 4, 20));
             badUnusedMipmap.Mipmap(32, 32, std::string(40, '\xFF')).CompressionFlag(1).DecompressedSize(32 * 32 * 4);
             PackageBuilder package;
             package.Entry("slow.tex", NoiseTexture(256, 21));
             package.Entry("../escaped.txt", "refused");
             package.Entry("../elsewhere/x.txt", "refused");
             package.Entry((d / "elsewhere/absolute.txt").generic_string(), "refused");
             package.Entry("a/../../x.txt", "refused");
             package.Entry("bad/block.tex", badBlock.Build());
             package.Entry("bad/unused_mipmap.tex", badUnusedMipmap.Build());
             package.Entry("after.tex", TinyTexture(22));
             // Its stored size runs past the end of the file.
             package.Entry("long.txt", "x").StoredSize(1 << 20);
             // The file ends inside the last entry, a texture.
             package.Entry("cut.tex", NoiseTexture(64, 23));
             std::string bytes = package.Build();
             bytes.resize(bytes.size() - 1000);
             WriteFile(d / "in.pkg", bytes);
         },
         {"in.pkg", "out"},
         {"refused entry: ", "truncated entry", "LZ4 decompression failed"}},
        {"DirectoryRun",
         [](const fs::path& d) {
             PackageBuilder first;
             first.Entry("slow.tex", NoiseTexture(256, 24));
             first.Entry("both.txt", "from a.mpkg");
             first.Entry("only_mpkg.tex", TinyTexture(25));
             WritePackage(d / "in/a.mpkg", first);
             PackageBuilder second;
             second.Entry("both.txt", "from a.pkg");
             second.Entry("slow.png", "lands on a converted file of a.mpkg");
             second.Entry("t.tex", NoiseTexture(128, 26));
             WritePackage(d / "in/a.pkg", second);
             PackageBuilder third;
             third.Entry("loose.png", "replaced by the loose texture after it");
             WritePackage(d / "in/sub.pkg", third);
             WriteFile(d / "in/sub/loose.tex", NoiseTexture(128, 27));
             WriteFile(d / "in/z.tex", TinyTexture(28));
         },
         {"in", "out"},
         {"replacing a file written earlier in this run"}},
    };
    return cases;
}

// Named by the case in the test's output, not as bytes.
void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParallelOutputTree : public ::testing::TestWithParam<TreeCase> {};

// Empties the working directory and builds the case in it again.
void MakeAfresh(const TreeCase& c, const fs::path& dir)
{
    for (const fs::directory_entry& item : fs::directory_iterator(dir)) kravel::testing::RemoveTree(item.path());
    c.make(dir);
}

struct TreeRun {
    ChildResult result;
    Tree tree;
};

TreeRun RunCase(const TreeCase& c, const fs::path& dir, const std::vector<std::string>& options)
{
    MakeAfresh(c, dir);
    const Tree before = Outside(Snapshot(dir));
    std::vector<std::string> args = options;
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildLimits oneStream;
    oneStream.errorsToOutput = true;
    TreeRun run;
    run.result = RunKravel(args, dir, oneStream);
    run.tree = Snapshot(dir);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_TRUE(Outside(run.tree) == before) << "outside out/:\n" << Differences(before, Outside(run.tree));
    return run;
}

TEST_P(ParallelOutputTree, EveryThreadCountGivesTheSameTreeAndLines)
{
    const TreeCase& c = GetParam();
    if (c.unavailable) {
        if (const std::string why = c.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    const TempDir dir;
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--decode"}, std::vector<std::string>{"-q"}}) {
        SCOPED_TRACE(testing::PrintToString(mode));
        std::vector<std::string> one = mode;
        one.push_back("-j1");
        const TreeRun reference = RunCase(c, dir.path(), one);
        if (mode.empty()) {
            for (const std::string& line : c.said)
                EXPECT_NE(reference.result.out.find(line), std::string::npos) << line << " in\n" << reference.result.out;
        }
        for (const char* jobs : {"-j2", "-j3", "-j8", "--jobs=16"}) {
            std::vector<std::string> options = mode;
            options.push_back(jobs);
            const TreeRun parallel = RunCase(c, dir.path(), options);
            EXPECT_EQ(parallel.result.exitCode, reference.result.exitCode) << jobs;
            EXPECT_EQ(parallel.result.out, reference.result.out) << jobs;
            EXPECT_TRUE(parallel.tree == reference.tree) << jobs << "\n" << Differences(reference.tree, parallel.tree);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelOutputTree, ::testing::ValuesIn(TreeCases()),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });



namespace overlap {

// Each conversion, as it starts, waits until all six have started: with a
// pipeline that stalls behind one texture they cannot all start, and the
// wait gives up after a while instead of hanging the test.
constexpr int kTextures = 6;
std::mutex mutex;
std::condition_variable changed;
int started = 0;
int running = 0;
int mostAtOnce = 0;

void WaitForTheOthers(const std::string&, bool starting)
{
    std::unique_lock lock(mutex);
    if (!starting) {
        --running;
        return;
    }
    ++started;
    mostAtOnce = std::max(mostAtOnce, ++running);
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [] { return started >= kTextures; });
}

}  // namespace overlap

// Six textures far apart in a package of many small entries, as a game's
// package holds them: their conversions all run at once, while the entries
// between them are written.
TEST(ParallelOutput, TexturesFarApartAreConvertedAtOnce)
{
    PackageBuilder package;
    for (int i = 0; i < overlap::kTextures * 50; ++i) {
        if (i % 50 == 0) package.Entry("t" + std::to_string(i) + ".tex", Raw(kRgba8888, 4, 256, i % 100 == 0, i));
        else package.Entry("f" + std::to_string(i) + ".bin", std::string(static_cast<std::size_t>(i * 97 % 20000), 'x'));
    }
    const TempDir dir;
    WriteFile(dir / "p.pkg", package.Build());
    PKG::EntryPipeline::SetConversionHook(overlap::WaitForTheOthers);
    RecordingConsole console;
    const int status = RunInProcess({"-j8", (dir / "p.pkg").string(), (dir / "out").string()}, console);
    PKG::EntryPipeline::SetConversionHook(nullptr);
    EXPECT_EQ(status, 0) << console.Transcript();
    EXPECT_EQ(overlap::started, overlap::kTextures);
    EXPECT_EQ(overlap::mostAtOnce, overlap::kTextures);
    EXPECT_EQ(ListFiles(dir / "out").size(), static_cast<std::size_t>(overlap::kTextures * 51));
}

}  // namespace
