// A texture whose data, once decompressed, needs more memory than the
// process may have costs that texture alone; a package's header costs no
// more than the three bytes that are compared, however long it says it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "support/format_numbers.h"
#include "support/byte_builder.h"
#include "support/dxt_blocks.h"
#include "support/lz4_block.h"
#include "support/png_codec.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace kravel::hostile {
namespace {

using kravel::fixtures::kOpaque4;

using testing::ChildLimits;
using testing::ChildResult;
using testing::ReadFile;
using testing::RunKravel;
using testing::TempDir;
using testing::WriteFile;


// A package of "big.tex", one LZ4 mipmap of width x height four-byte pixels
// of one value (a small file of many bytes decompressed), then "after.txt".
void WriteLargeTexturePackage(const std::filesystem::path& path, std::int32_t textureFormat, int width, int height,
                              const std::string& pixels = {})
{
    fixtures::TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Lz4Mipmap(width, height, pixels.empty() ? fixtures::FlatPixels(width, height, 4, 0x5a) : pixels);
    fixtures::PackageBuilder package;
    package.Entry("big.tex", texture.Build());
    package.Entry("after.txt", "after");
    WriteFile(path, package.Build());
}

TEST(Memory, ATextureThatDecompressesBeyondTheMemoryLimitCostsThatTextureAlone)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    // 160 MiB of one byte value fits in an LZ4 block of about 640 KiB.
    constexpr int kWidth = 8192;
    constexpr int kHeight = 5120;
    const TempDir dir;
    WriteLargeTexturePackage(dir / "in.pkg", kOpaque4, kWidth, kHeight);

    ChildLimits limits;
    limits.addressSpace = 128ull << 20;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const ChildResult run = RunKravel({"in.pkg"}, dir.path(), limits);
    EXPECT_EQ(run.err, testing::WithLineEnds("not enough memory for texture: " + testing::NativePath("out/big.tex") + "\n"));
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
    EXPECT_EQ(run.exitCode, 1);
}

// A 1 x 1 picture, then 63 mipmaps of 16 MiB of zeros, each an LZ4 block of
// some 64 KiB: a 4 MiB file of 1 GiB of mipmaps.
std::string UnusedMipmapsTexture()
{
    constexpr int kSide = 2048;
    const std::string zeros(std::size_t{kSide} * kSide * 4, '\0');
    const std::string block = fixtures::Lz4Block(zeros);
    fixtures::TextureBuilder texture;
    texture.TextureFormat(0).Container("TEXB0003").ImageFormat(-1);
    texture.Mipmap(1, 1, "\x10\x20\x30\x40");
    for (int i = 0; i < 63; ++i)
        texture.Mipmap(kSide, kSide, block).CompressionFlag(1).DecompressedSize(static_cast<std::int32_t>(zeros.size()));
    return texture.Build();
}

// Only the first mipmap is converted; every other one is still decoded to
// check it, but without storing what it decodes to. A small file of many
// large LZ4 mipmaps costs none of them, let alone their sum.
TEST(Memory, MipmapsThatAreNotConvertedCostNoMemoryToCheck)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    const std::string file = UnusedMipmapsTexture();
    ASSERT_LT(file.size(), 5u << 20);
    fixtures::PackageBuilder package;
    package.Entry("many.tex", file);
    const TempDir dir;
    WriteFile(dir / "in.pkg", package.Build());

    ChildLimits limits;
    limits.addressSpace = 200ull << 20;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const ChildResult run = RunKravel({"in.pkg"}, dir.path(), limits);
    EXPECT_EQ(run.err, "");
    const std::optional<fixtures::DecodedPng> png = fixtures::DecodePngWithLibpng(ReadFile(dir / "out/many.png"));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->pixels, "\x10\x20\x30\x40");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(Memory, AnEncoderThatRunsOutOfMemoryIsNamedAsSuch)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    // 256 MiB of RGBA pixels fit, with the file around them; the encoder's
    // filtered copy of as many bytes again does not, nor, with -d, the
    // compressed bands: the pixels are noise that repeats every 1.5 rows,
    // which LZ4's 64 KiB window packs into a small block and deflate's
    // 32 KiB window cannot shrink.
    constexpr int kSide = 8192;
    const std::string period = fixtures::NoisePixels(kSide * 3 / 2, 1, 4, 7);
    std::string pixels;
    pixels.reserve(std::size_t{kSide} * kSide * 4);
    while (pixels.size() < std::size_t{kSide} * kSide * 4) pixels += period;
    pixels.resize(std::size_t{kSide} * kSide * 4);
    const TempDir dir;
    WriteLargeTexturePackage(dir / "in.pkg", fixtures::kRgba8888, kSide, kSide, pixels);
    pixels = std::string();

    ChildLimits limits;
    limits.addressSpace = 448ull << 20;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    // With -d the PNG comes from the banded writer instead of stb's.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-j1"}, {"-j4"}, {"-d", "-j1"}, {"-d", "-j4"}}) {
        SCOPED_TRACE(options.size() == 1 ? options[0] : options[0] + " " + options[1]);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> arguments = options;
        arguments.push_back("in.pkg");
        const ChildResult run = RunKravel(arguments, dir.path(), limits);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.err, testing::WithLineEnds("not enough memory for texture: " + testing::NativePath("out/big.tex") + "\n"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/big.png"));
        EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
        EXPECT_EQ(run.exitCode, 1);
    }
}

// A package whose header claims headerLength bytes, written as a sparse file:
// the header's bytes after "PKG" are a hole that takes no disk space. Two
// entries follow the table, "a.txt" and "b.txt".
std::uint64_t WriteSparsePackage(const std::filesystem::path& path, std::uint32_t headerLength)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << fixtures::ByteBuilder().Int32(static_cast<std::int32_t>(headerLength)).Bytes("PKG").Str();
    file.seekp(static_cast<std::streamoff>(4 + std::uint64_t{headerLength}));
    file << fixtures::ByteBuilder()
                .Int32(2)
                .Int32(5).Bytes("a.txt").Int32(0).Int32(5)
                .Int32(5).Bytes("b.txt").Int32(5).Int32(5)
                .Bytes("helloworld")
                .Str();
    return 4 + std::uint64_t{headerLength} + 4 + 2 * 17;
}

TEST(Memory, AHeaderOfGigabytesIsPassedOverAndDataBeyond4GiBIsRejected)
{
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    const struct {
        const char* what;
        std::uint32_t headerLength;
        bool beyond;
    } cases[] = {
        {"data from 4 GiB on", 0xFFFFFFF0u, true},
        {"data just below 4 GiB", static_cast<std::uint32_t>(k4GiB - 64 - 4 - 4 - 2 * 17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const std::uint64_t dataStart = WriteSparsePackage(dir / "in.pkg", c.headerLength);
        ASSERT_EQ(dataStart >= k4GiB, c.beyond);
        ChildLimits limits;
        limits.addressSpace = 128ull << 20;
        const ChildResult run = RunKravel({"in.pkg"}, dir.path(), limits);
        if (c.beyond) {
            EXPECT_EQ(run.err, kravel::testing::WithLineEnds("package data lies beyond 4 GiB: in.pkg\n"));
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(std::filesystem::exists(dir / "out"));
            EXPECT_EQ(run.exitCode, 1);
        } else {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(ReadFile(dir / "out/a.txt"), "hello");
            EXPECT_EQ(ReadFile(dir / "out/b.txt"), "world");
            EXPECT_EQ(run.exitCode, 0);
        }
    }
}

// -j N converts what -j 1 converts under an address-space ceiling: the
// conversions it runs at once must fit together, or wait for each other.

// 16 DXT1 textures of 8192 x 8192 in one block repeated: 32 MiB of blocks
// each, an LZ4 block of some 128 KiB, 256 MiB of pixels decoded.
std::string ManyLargeDxt1Textures()
{
    const std::string block = fixtures::Dxt1Block(fixtures::Rgb565(31, 0, 0), fixtures::Rgb565(0, 63, 0),
                                                  fixtures::SameIndex(2));
    std::string blocks;
    blocks.reserve(std::size_t{2048} * 2048 * 8);
    for (int i = 0; i < 2048 * 2048; ++i) blocks += block;
    fixtures::TextureBuilder texture;
    texture.TextureFormat(fixtures::kTextureFormatDxt1).Container("TEXB0003").ImageFormat(-1);
    texture.Lz4Mipmap(8192, 8192, blocks);
    const std::string file = texture.Build();
    fixtures::PackageBuilder package;
    for (int i = 0; i < 16; ++i) package.Entry("dxt1_" + std::to_string(i) + ".tex", file);
    return package.Build();
}

// `count` entries whose offset and size name one texture's bytes.
std::string EntriesOfOneTexture(const std::string& texture, int count)
{
    fixtures::PackageBuilder package;
    package.Entry("t0.tex", texture);
    for (int i = 1; i < count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 't');
        name.append(".tex");
        package.Entry(name, "").StoredOffset(0).StoredSize(static_cast<std::int32_t>(texture.size()));
    }
    return package.Build();
}

// A 2048 x 2048 RGBA texture stored as it is: a 16 MiB file.
std::string Stored16MiBTexture()
{
    fixtures::TextureBuilder texture;
    texture.TextureFormat(fixtures::kRgba8888).Container("TEXB0003").ImageFormat(-1);
    texture.Mipmap(2048, 2048, fixtures::GradientPixels(2048, 2048, 4));
    return texture.Build();
}

struct CeilingCase {
    const char* name;
    std::function<std::string()> package;
    std::vector<std::string> options;
    // RLIMIT_AS: -j 1 converts everything with room to spare, the
    // conversions of -j N at once would not fit.
    std::uint64_t ceiling;
    const char* jobs;
};

const std::vector<CeilingCase>& CeilingCases()
{
    static const std::vector<CeilingCase> cases = {
        // Some 256 MiB of pixels and the banded writer's buffers each; 16
        // would need over 4 GiB.
        {"ManyLargeDxt1TexturesDecoded", ManyLargeDxt1Textures, {"-d"}, 2'000'000ull << 10, "-j16"},
        // One conversion needs less than 100 MiB, fifteen over 1 GiB.
        {"SixtyEntriesOfOneStoredTexture", [] { return EntriesOfOneTexture(Stored16MiBTexture(), 60); }, {}, 400ull << 20,
         "-j15"},
        // 1 GiB of mipmaps each, unless they are checked in one reused buffer.
        {"EntriesOfOneTextureOfUnusedMipmaps", [] { return EntriesOfOneTexture(UnusedMipmapsTexture(), 8); }, {},
         200ull << 20, "-j16"},
    };
    return cases;
}

// What a run leaves in its output directory: every file's name and size,
// and the bytes of the converted files (the entries' own are large and
// written as stored).
std::string ConvertedTree(const std::filesystem::path& root)
{
    std::string tree;
    for (const std::string& file : testing::ListFiles(root)) {
        tree += file + " " + std::to_string(std::filesystem::file_size(root / file)) + "\n";
        if (!file.ends_with(".tex")) tree += ReadFile(root / file) + "\n";
    }
    return tree;
}

// Named by the case in the test's output, not as bytes.
void PrintTo(const CeilingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MemoryCeiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(MemoryCeiling, EveryThreadCountConvertsWhatOneThreadConverts)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    const CeilingCase& c = GetParam();
    ChildLimits limits;
    limits.addressSpace = c.ceiling;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const TempDir dir;
    WriteFile(dir / "in.pkg", c.package());

    std::vector<ChildResult> runs;
    std::vector<std::string> trees;
    for (const char* jobs : {"-j1", c.jobs}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {jobs, "in.pkg", "out"});
        runs.push_back(RunKravel(args, dir.path(), limits));
        trees.push_back(ConvertedTree(dir / "out"));
        std::filesystem::remove_all(dir / "out");
    }
    EXPECT_EQ(runs[0].err, "") << "-j1 converts everything under the ceiling";
    EXPECT_EQ(runs[0].exitCode, 0);
    EXPECT_EQ(runs[1].err, runs[0].err) << c.jobs;
    EXPECT_EQ(runs[1].out, runs[0].out) << c.jobs;
    EXPECT_TRUE(trees[1] == trees[0]) << c.jobs;
    EXPECT_EQ(runs[1].signal, 0) << c.jobs;
    EXPECT_EQ(runs[1].exitCode, runs[0].exitCode) << c.jobs;
}

// Under a ceiling of address space, the workers' stacks are small: sixteen
// threads of the main thread's stack size (8 MiB or more) would not fit
// beside the rest under 100 MiB, and the pool would keep only some.
TEST(Memory, EveryThreadStartsUnderACeilingThatTheirStacksWouldFill)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    ChildLimits limits;
    limits.addressSpace = 100ull << 20;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const TempDir dir;
    fixtures::PackageBuilder package;
    package.Entry("a.txt", "hello");
    WriteFile(dir / "in.pkg", package.Build());
    const ChildResult run = RunKravel({"-q", "-j16", "in.pkg", "out"}, dir.path(), limits);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "hello");
    EXPECT_EQ(run.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryCeiling, ::testing::ValuesIn(CeilingCases()),
                         [](const ::testing::TestParamInfo<CeilingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kravel::hostile
