// --decode end to end: block-compressed textures become PNGs that libpng
// reads back as the pixels the blocks describe, every PNG of the mode holds
// only the picture, and bad block data costs that texture alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "in_process_run.h"
#include "recording_console.h"
#include "support/dxt_blocks.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture_run.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ConvertLine;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// Full red and full blue. As 16-bit numbers red (31 in the top five bits) is greater than blue (31
// in the lowest five), and the order of a DXT1 block's two end colours decides how its indices are
// read.
constexpr std::uint16_t kRed = Rgb565(31, 0, 0);
constexpr std::uint16_t kBlue = Rgb565(0, 0, 31);

// Builds a texture of one mipmap. The picture size goes into extra fields 3 and 4, and its default
// of 0 x 0 asks for no crop. The data is stored as given, whether or not its length suits the
// size, so a test can also describe a broken mipmap.
std::string Texture(int textureFormat, int width, int height, const std::string& data, int pictureWidth = 0,
                    int pictureHeight = 0, bool lz4 = false)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Extra(3, pictureWidth).Extra(4, pictureHeight);
    if (lz4) texture.Lz4Mipmap(width, height, data);
    else texture.Mipmap(width, height, data);
    return texture.Build();
}

// Two blocks side by side: red on the left, blue (DXT1 three-colour mode,
// index 3 transparent) on the right.
std::string RedAndTransparentBlocks()
{
    // The second block names blue before red on purpose: a first end colour not greater than the
    // second selects the three-colour mode, where index 3 is transparent black. Swapped, the same
    // index would give an opaque mix of the two. The left block uses index 0, which is red in
    // either mode.
    return Dxt1Block(kRed, kRed, SameIndex(0)) + Dxt1Block(kBlue, kRed, SameIndex(3));
}

class DecodeOptionTest : public ::testing::Test {
protected:
    // Clears what earlier runs printed, so that a check on the console after a call sees that run
    // alone, and returns the exit code.
    int Run(std::vector<std::string> args)
    {
        console.lines.clear();
        return RunInProcess(args, console);
    }
    // ADD_FAILURE is used because a fatal assertion cannot return from a function that gives a
    // value. The test goes on with an empty picture, whose size then fails the caller's own
    // checks.
    DecodedPng Png(const std::string& name) const
    {
        const std::optional<DecodedPng> png = DecodePngWithLibpng(ReadFile(dir / name));
        if (!png) ADD_FAILURE() << name << " is no PNG libpng reads";
        return png.value_or(DecodedPng{});
    }

    // Each test gets a new fixture and so its own directory, but the cases looped over inside one
    // test share it and must overwrite or remove what the case before left.
    TempDir dir;
    RecordingConsole console;
};

TEST_F(DecodeOptionTest, BlocksBecomeThePixelsTheyDescribe)
{
    const std::string red(4, '\0');
    // Width and height are those expected of the PNG. A 7 x 3 mipmap still needs both blocks,
    // since sizes round up to whole blocks, and the 5 x 2 crop keeps a single column, x = 4, of
    // the transparent one.
    const struct {
        const char* what;
        std::string texture;
        int width, height;
    } cases[] = {
        {"dxt1, two blocks", Texture(kTextureFormatDxt1, 8, 4, RedAndTransparentBlocks()), 8, 4},
        {"dxt1 in lz4", Texture(kTextureFormatDxt1, 8, 4, RedAndTransparentBlocks(), 0, 0, true), 8, 4},
        {"not a multiple of 4", Texture(kTextureFormatDxt1, 7, 3, RedAndTransparentBlocks()), 7, 3},
        {"cropped to the picture", Texture(kTextureFormatDxt1, 8, 4, RedAndTransparentBlocks(), 5, 2), 5, 2},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "t.tex", c.texture);
        // The cases share one output name, so a PNG left by the case before could otherwise pass
        // for this one's.
        fs::remove(dir / "t.png");
        ASSERT_EQ(Run({"--decode", (dir / "t.tex").string()}), 0) << c.what << console.Transcript();
        EXPECT_TRUE(console.ErrLines().empty()) << c.what << ": no 'meybe compressed' for decoded data";
        const DecodedPng png = Png("t.png");
        ASSERT_EQ(png.width, c.width) << c.what;
        ASSERT_EQ(png.height, c.height) << c.what;
        ASSERT_EQ(png.channels, 4) << c.what;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Rows follow each other without padding, four bytes to a pixel: in the 7 x 3 case
                // the pixel at 4,2 starts at byte (2 * 7 + 4) * 4 = 72.
                const std::string pixel = png.pixels.substr(static_cast<std::size_t>((y * c.width + x) * 4), 4);
                // The length of 4 is needed because the literal holds zero bytes and would
                // otherwise end after its first byte. A transparent pixel must have zero colour as
                // well as zero alpha.
                EXPECT_EQ(pixel, x < 4 ? std::string("\xFF\x00\x00\xFF", 4) : std::string(4, '\0'))
                    << c.what << " at " << x << "," << y;
            }
    }
}

TEST_F(DecodeOptionTest, RawPicturesAreCroppedWhereThePictureFits)
{
    // 4 x 3 grey values 0..11, row by row.
    std::string pixels;
    for (char v = 0; v < 12; ++v) pixels += v;
    // The crop applies only when both picture sizes are positive and neither exceeds the mipmap.
    // Otherwise the whole 4 x 3 comes out: 5 x 3 is too wide, and 0 x 2 is not cropped to two rows
    // either.
    const struct {
        int pictureWidth, pictureHeight, width, height;
    } cases[] = {
        {2, 3, 2, 3}, {4, 1, 4, 1}, {1, 1, 1, 1}, {4, 3, 4, 3},
        {5, 3, 4, 3}, {4, 4, 4, 3}, {0, 2, 4, 3}, {2, 0, 4, 3}, {-1, 2, 4, 3},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "t.tex", Texture(kR8, 4, 3, pixels, c.pictureWidth, c.pictureHeight));
        ASSERT_EQ(Run({"-d", (dir / "t.tex").string()}), 0) << console.Transcript();
        const DecodedPng png = Png("t.png");
        EXPECT_EQ(png.width, c.width) << c.pictureWidth << "x" << c.pictureHeight;
        EXPECT_EQ(png.height, c.height) << c.pictureWidth << "x" << c.pictureHeight;
        std::string expected;
        // The step from row to row is the mipmap's width of 4, not the cropped one: a 2 x 3
        // picture takes the values 0, 1, 4, 5, 8, 9.
        for (int y = 0; y < c.height; ++y) expected += pixels.substr(static_cast<std::size_t>(y * 4), c.width);
        EXPECT_EQ(png.pixels, expected) << c.pictureWidth << "x" << c.pictureHeight;
    }
}

// --png-level changes how the PNG is compressed, not what it holds nor its
// bytes from one number of threads to another.
TEST_F(DecodeOptionTest, APngLevelKeepsThePixelsAndTheBytesOfEveryThreadCount)
{
    const int side = 256;
    const std::string rgba = MixedPixels(side, side, 4, 9);
    WriteFile(dir / "t.tex", Texture(kRgba8888, side, side, rgba));
    ASSERT_EQ(Run({"-d", (dir / "t.tex").string()}), 0) << console.Transcript();
    // The file made without --png-level, kept to show below that giving a level really changes the
    // bytes.
    const std::string ownMethod = ReadFile(dir / "t.png");
    for (const char* level : {"1", "9"}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Run({"-d", "--png-level", level, (dir / "t.tex").string()}), 0) << console.Transcript();
        EXPECT_EQ(Png("t.png").pixels, rgba);
        const std::string oneThread = ReadFile(dir / "t.png");
        EXPECT_NE(oneThread, ownMethod);
        ASSERT_EQ(Run({"-d", "-j", "4", "--png-level", level, (dir / "t.tex").string()}), 0) << console.Transcript();
        EXPECT_EQ(ReadFile(dir / "t.png"), oneThread);
    }
}

TEST_F(DecodeOptionTest, BadBlockDataCostsThatTextureAlone)
{
    // DXT5 takes 16 bytes a block, so 8 x 4 needs 32 and 31 is one short. The other two hold one
    // full block of their format, which leaves the size as the only thing wrong.
    const struct {
        const char* what;
        std::string texture;
        std::string reason;
    } cases[] = {
        {"dxt5 data too short", Texture(kTextureFormatDxt5, 8, 4, std::string(31, 'x')),
         "could not decode mipmap as DXT5 (8x4, 31 bytes)"},
        {"dxt1 of width 0", Texture(kTextureFormatDxt1, 0, 4, std::string(8, 'x')),
         "could not decode mipmap as DXT1 (0x4, 8 bytes)"},
        {"dxt3 of negative height", Texture(kTextureFormatDxt3, 4, -4, std::string(16, 'x')),
         "could not decode mipmap as DXT3 (4x-4, 16 bytes)"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        // The bad texture comes first, so next.txt shows that extraction carries on after the
        // failure.
        WriteFile(dir / "p.pkg", PackageBuilder().Entry("bad.tex", c.texture).Entry("next.txt", "n").Build());
        EXPECT_EQ(Run({"--decode", (dir / "p.pkg").string(), out.string()}), 1) << c.what;
        EXPECT_EQ(console.ErrLines(), std::vector<std::string>{c.reason + ": " + (out / "bad.tex").string()})
            << c.what;
        // The texture itself is still extracted as stored; only its PNG is absent.
        EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"bad.tex", "next.txt"})) << c.what;
    }
}

// A texture converted on its own has its PNG written while the bands are
// made: the file is the one a package's texture gets, and a conversion that
// fails after the first bands went out (a later mipmap that does not
// decompress), or whose file cannot be made, leaves nothing behind. The
// large one is read as several threads read it: its first block of more
// than a megabyte in slices at once, its second mipmap's block only when
// that is checked, beside the conversion.
TEST_F(DecodeOptionTest, APngWrittenWhileItIsMadeIsWholeOrNotThere)
{
    struct Textures {
        const char* what;
        TextureBuilder good;
        TextureBuilder bad;
    };
    std::vector<Textures> cases;
    {
        const int width = 512, height = 1024;
        // 128 x 256 blocks of 8 bytes, 262144 in all, exactly what 512 x 1024 DXT1 takes.
        const std::string blocks = NoisePixels(width / 4, height / 4, 8, 3);  // any bytes are DXT1 blocks
        Textures small{"small", {}, {}};
        small.good.TextureFormat(kTextureFormatDxt1).Lz4Mipmap(width, height, blocks).Lz4Mipmap(4, 4, std::string(8, 'b'));
        small.bad.TextureFormat(kTextureFormatDxt1).Lz4Mipmap(width, height, blocks);
        // Stored raw but flagged as LZ4, this mipmap fails to decompress while the first one is
        // sound. In LZ4 a run of 0xFF bytes only keeps extending a literal length, so the input
        // ends before any literal.
        small.bad.Mipmap(4, 4, std::string(8, '\xFF')).CompressionFlag(1).DecompressedSize(8);
        cases.push_back(std::move(small));
    }
    {
        // 2048 x 2048 DXT5: 4 MiB of blocks, the first 1.5 MiB noise.
        std::string blocks = NoisePixels(1024, 384, 4, 5);
        blocks.resize(std::size_t{4} << 20, 'q');
        const std::string second = NoisePixels(512, 512, 4, 6);  // 1024 x 1024 DXT5
        Textures large{"large", {}, {}};
        large.good.TextureFormat(kTextureFormatDxt5).Lz4Mipmap(2048, 2048, blocks).Lz4Mipmap(1024, 1024, second);
        large.bad.TextureFormat(kTextureFormatDxt5).Lz4Mipmap(2048, 2048, blocks);
        large.bad.Mipmap(1024, 1024, std::string(300000, '\xFF')).CompressionFlag(1).DecompressedSize(1 << 20);
        cases.push_back(std::move(large));
    }
    for (const Textures& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path here = dir / test.what;
        fs::create_directory(here);
        WriteFile(here / "p.pkg", PackageBuilder().Entry("t.tex", test.good.Build()).Build());
        ASSERT_EQ(Run({"--decode", (here / "p.pkg").string(), (here / "out").string()}), 0) << console.Transcript();
        // The package's PNG is the reference that the conversions on their own must match byte for
        // byte.
        const std::string fromPackage = ReadFile(here / "out/t.png");
        ASSERT_FALSE(fromPackage.empty());
        // The option also names the directory, so each thread count starts with an empty one.
        for (const char* jobs : {"-j1", "-j8"}) {
            SCOPED_TRACE(jobs);
            const fs::path alone = here / jobs;
            fs::create_directory(alone);
            WriteFile(alone / "t.tex", test.good.Build());
            EXPECT_EQ(Run({jobs, "--decode", (alone / "t.tex").string()}), 0) << console.Transcript();
            EXPECT_EQ(console.OutLines(), std::vector<std::string>{ConvertLine(alone / "t.png")});
            EXPECT_TRUE(ReadFile(alone / "t.png") == fromPackage);

            WriteFile(alone / "t.tex", test.bad.Build());
            // Removes the good run's PNG; the listing after the failing run then shows whether
            // that run left anything, under this name or another.
            fs::remove(alone / "t.png");
            EXPECT_EQ(Run({jobs, "--decode", (alone / "t.tex").string()}), 1);
            EXPECT_EQ(console.ErrLines(), std::vector<std::string>{"LZ4 decompression failed"});
            EXPECT_EQ(ListFiles(alone), std::vector<std::string>{"t.tex"});

            WriteFile(alone / "t.tex", test.good.Build());
            // A directory standing where the PNG should go makes creating the file fail, although
            // the texture is good.
            fs::create_directory(alone / "t.png");
            EXPECT_EQ(Run({jobs, "--decode", (alone / "t.tex").string()}), 1);
            EXPECT_EQ(console.ErrLines(),
                      std::vector<std::string>{"cound not create file: " + (alone / "t.png").string()});
            EXPECT_EQ(ListFiles(alone), std::vector<std::string>{"t.tex"});
        }
    }
}

TEST_F(DecodeOptionTest, WithoutTheOptionBlocksStayAsStored)
{
    WriteFile(dir / "t.tex", Texture(kTextureFormatDxt1, 8, 4, RedAndTransparentBlocks(), 5, 2));
    ASSERT_EQ(Run({(dir / "t.tex").string()}), 0);
    // The blocks come out byte for byte, all 16 of them: the 5 x 2 picture size crops nothing
    // here.
    EXPECT_EQ(ReadFile(dir / "t.unknown"), RedAndTransparentBlocks());
    EXPECT_EQ(console.ErrLines(), (std::vector<std::string>{"raw mipmap meybe compressed", "raw mipmap meybe compressed",
                                                            "unknown file type"}));
}

}  // namespace
