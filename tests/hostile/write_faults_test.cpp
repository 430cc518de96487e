// Writes that fail: a disk that fills up (RLIMIT_FSIZE, with SIGXFSZ left at
// its default action as `ulimit -f` leaves it: kravel ignores it, so that a
// write past the limit fails as on a full disk), an output directory
// that cannot be written, and a directory where a file should go. Each costs
// its own file alone: one line names it, nothing incomplete is left, the
// entries after it are written, and the run ends with status 1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture/png_encoder.h"
#include "unwritable_directory.h"

namespace kravel::hostile {
namespace {

using kravel::fixtures::kRgba8888;

using fixtures::NoisePixels;
using fixtures::PackageBuilder;
using fixtures::TextureBuilder;
using testing::ChildLimits;
using testing::ChildResult;
using testing::ListFiles;
using testing::ReadFile;
using testing::RunKravel;
using testing::TempDir;
using testing::WriteFile;


using testing::ConvertFileLine;
using testing::NativePath;

std::vector<std::string> Lines(const std::string& text)
{
    return testing::OutputLines(text);
}

// Raw noise, which PNG cannot shrink: its PNG (a filter byte per row and
// deflate's framing on top) is larger than the texture holding it.
std::string NoiseTexture(int size)
{
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Mipmap(size, size, NoisePixels(size, size, 4, 9));
    return texture.Build();
}

std::size_t PngSizeOfNoise(int size)
{
    PKG::TexMipmap mipmap;
    mipmap.width = size;
    mipmap.height = size;
    mipmap.format = PKG::MipmapFormat::RGBA8888;
    const std::string pixels = NoisePixels(size, size, 4, 9);
    mipmap.data.assign(pixels.begin(), pixels.end());
    return PKG::EncodePng(mipmap).size;
}

TEST(WriteFaults, ADiskThatFillsUpInTheMiddleOfAnEntryCostsThatEntryAlone)
{
    const TempDir dir;
    const std::string big = NoisePixels(256, 256, 1, 3);
    PackageBuilder package;
    package.Entry("first.txt", "first");
    package.Entry("big.bin", big);
    package.Entry("after.txt", "after");
    WriteFile(dir / "in.pkg", package.Build());

    ChildLimits limits;
    limits.fileSize = big.size() / 2;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    for (const char* jobs : {"-j1", "-j8"}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(dir / "out");
        const ChildResult run = RunKravel({jobs, "in.pkg"}, dir.path(), limits);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{"could not write file: " + NativePath("out/big.bin")});
        EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
        EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"after.txt", "first.txt"}));
        EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST(WriteFaults, ADiskThatFillsUpInTheMiddleOfAConvertedPngCostsThatPngAlone)
{
    const TempDir dir;
    const std::string texture = NoiseTexture(64);
    PackageBuilder package;
    package.Entry("t.tex", texture);
    package.Entry("after.txt", "after");
    WriteFile(dir / "in.pkg", package.Build());

    // Room for the texture, not for the PNG made from it.
    const std::size_t pngSize = PngSizeOfNoise(64);
    ASSERT_GT(pngSize, texture.size() + 2);
    ChildLimits limits;
    limits.fileSize = (texture.size() + pngSize) / 2;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    for (const char* jobs : {"-j1", "-j8"}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(dir / "out");
        const ChildResult run = RunKravel({jobs, "in.pkg"}, dir.path(), limits);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(Lines(run.out), (std::vector<std::string>{ConvertFileLine("out/t.tex"), ConvertFileLine("out/t.png"),
                                                             ConvertFileLine("out/after.txt")}));
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{"could not write file: " + NativePath("out/t.png")});
        EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"after.txt", "t.tex"}));
        EXPECT_EQ(ReadFile(dir / "out/t.tex"), texture);
        EXPECT_EQ(run.exitCode, 1);

        // Nothing of the PNG is left to pass for a whole one: a run that
        // finishes the job makes it.
        const ChildResult resumed = RunKravel({jobs, "-k", "in.pkg"}, dir.path());
        EXPECT_EQ(Lines(resumed.out), std::vector<std::string>{ConvertFileLine("out/t.png")});
        EXPECT_EQ(resumed.err, "");
        EXPECT_EQ(std::filesystem::file_size(dir / "out/t.png"), pngSize);
        EXPECT_EQ(resumed.exitCode, 0);
    }
}

TEST(WriteFaults, AnOutputDirectoryThatCannotBeWrittenCostsEveryEntryWithALineEach)
{
    const TempDir dir;
    PackageBuilder package;
    package.Entry("a.txt", "a");
    package.Entry("sub/b.txt", "b");
    WriteFile(dir / "in.pkg", package.Build());
    std::string why;
    const std::string outDir = testing::UnwritableDirectory(dir.path(), why).string();
    if (outDir.empty()) GTEST_SKIP() << why;
    const ChildResult run = RunKravel({"in.pkg", outDir}, dir.path());
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_EQ(err[0], "cound not create file: " + NativePath(outDir + "/a.txt"));
    EXPECT_TRUE(err[1] == "cound not create file: " + NativePath(outDir + "/sub/b.txt") ||
                err[1] == "could not create directory: " + NativePath(outDir + "/sub"))
        << err[1];
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"in.pkg"});
    EXPECT_EQ(run.exitCode, 1);
}

TEST(WriteFaults, ADirectoryWhereAFileShouldGoIsLeftAsItIs)
{
    const struct {
        const char* what;
        const char* blocked;
    } cases[] = {
        {"an entry", "out/a.txt"},
        {"a converted texture", "out/t.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        TextureBuilder texture;
        texture.TextureFormat(kRgba8888);
        texture.Container("TEXB0003");
        texture.ImageFormat(-1);
        texture.Mipmap(1, 1, "rgba");
        PackageBuilder package;
        package.Entry("a.txt", "a");
        package.Entry("t.tex", texture.Build());
        package.Entry("after.txt", "after");
        WriteFile(dir / "in.pkg", package.Build());
        WriteFile(dir / c.blocked / "kept.txt", "kept");

        const ChildResult run = RunKravel({"in.pkg"}, dir.path());
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{"cound not create file: " + NativePath(c.blocked)});
        EXPECT_EQ(ReadFile(dir / c.blocked / "kept.txt"), "kept");
        EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
        EXPECT_EQ(run.exitCode, 1);
    }
}

}  // namespace
}  // namespace kravel::hostile
