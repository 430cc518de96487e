// -j N gives what -j 1 gives: the same files with the same bytes, and the
// same lines in the same order on both streams joined into one pipe, for a
// package of textures of every kind with damaged entries and collisions
// among them, whatever the number of threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "in_process_run.h"
#include "io/thread_pool.h"
#include "recording_console.h"
#include "support/dxt_blocks.h"
#include "support/fake_mp4.h"
#include "support/format_numbers.h"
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
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--decode"}}) {
        std::vector<std::string> one = mode;
        one.push_back("-j1");
        const Outputs reference = RunWith(dir, one, "out");
        ASSERT_EQ(reference.result.exitCode, 1) << "damaged entries and collisions fail the run";
        ASSERT_NE(reference.result.out.find("replacing a file written earlier in this run"), std::string::npos);
        ASSERT_NE(reference.result.out.find("LZ4 decompression failed"), std::string::npos);
        for (const char* jobs : {"-j2", "-j8", "--jobs=15"}) {
            for (int repeat = 0; repeat < 3; ++repeat) {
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

}  // namespace
