// DXT1, DXT3 and DXT5 block data decoded to RGBA. The expected pixels are
// worked out by hand from the block layout (support/dxt_blocks.h): RGB565
// widened by repeating the top bits, interpolations rounded down.

#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "recording_console.h"
#include "support/dxt_blocks.h"
#include "support/dxt_compress.h"
#include "support/pixel_patterns.h"
#include "texture/block_decoder.h"

namespace kravel::testing {
namespace {

using fixtures::BlockIndices;
using fixtures::Dxt1Block;
using fixtures::Dxt3Block;
using fixtures::Dxt5Block;
using fixtures::Rgb565;
using fixtures::SameIndex;
using PKG::BlockFormat;
using Rgba = std::array<int, 4>;

// Passes the string's own size as the byte count, so a test decides how much data the decoder may
// use simply by the length of the string it hands over.
PKG::BlockDecodeOutcome Decode(BlockFormat format, std::int32_t width, std::int32_t height, const std::string& data)
{
    return PKG::DecodeBlocks(format, width, height, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

// Rows lie width * 4 bytes apart with no padding up to whole blocks: in an image 5 wide, pixel (1,
// 2) starts at (2 * 5 + 1) * 4 = 44. Nothing checks the position, so callers first assert the size
// of the decoded pixels.
Rgba PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Two colours whose interpolations need rounding: 565 (20, 40, 10) widens
// to (165, 162, 82), (3, 7, 1) to (24, 28, 8). As 16-bit numbers the first
// is the greater (42250 > 6369).
constexpr std::uint16_t kHigh = Rgb565(20, 40, 10);
// A 5-bit field v widens to v * 8 + v / 4 and the 6-bit one to v * 4 + v / 16, so 20 gives 160 + 5
// and 40 gives 160 + 2. In a DXT1 block the order of the two colours matters: kHigh first selects
// four colours, kLow first three and transparent black.
constexpr std::uint16_t kLow = Rgb565(3, 7, 1);
// Pixels 0..3 get indices 0..3, the rest index 0.
constexpr BlockIndices kFirstFourIndices = {0, 1, 2, 3};
// Pixels 0..7 get the alpha indices 0..7.
constexpr BlockIndices kFirstEightIndices = {0, 1, 2, 3, 4, 5, 6, 7};

// Each row decodes one block and compares only the pixels it lists. Colour indices 0 and 1 pick
// the stored colours, and 2 and 3 the derived ones. For index 2 of the first row, red is (2 * 165
// + 24) / 3 = 118. DXT3 and DXT5 use four colours whatever the order of the pair, so the rows with
// c0 < c1 there expect a blend at index 3 and not transparent black.
TEST(BlockDecoder, SingleBlocksGiveTheColoursOfTheFormat)
{
    const struct {
        const char* name;
        BlockFormat format;
        std::string block;
        std::vector<std::pair<int, Rgba>> pixels;  // pixel index (row * 4 + column), RGBA
    } table[] = {
        {"DXT1 c0 > c1: four colours, (2c0+c1)/3 and (c0+2c1)/3 rounded down",
         BlockFormat::Dxt1,
         Dxt1Block(kHigh, kLow, kFirstFourIndices),
         {{0, {165, 162, 82, 255}},
          {1, {24, 28, 8, 255}},
          {2, {118, 117, 57, 255}},  // 354/3, 352/3 = 117.3, 172/3 = 57.3
          {3, {71, 72, 32, 255}},    // 213/3, 218/3 = 72.7, 98/3 = 32.7
          {15, {165, 162, 82, 255}}}},
        {"DXT1 c0 < c1: three colours, (c0+c1)/2 rounded down, index 3 transparent black",
         BlockFormat::Dxt1,
         Dxt1Block(kLow, kHigh, kFirstFourIndices),
         {{0, {24, 28, 8, 255}},
          {1, {165, 162, 82, 255}},
          {2, {94, 95, 45, 255}},  // 189/2 = 94.5, 190/2, 90/2
          {3, {0, 0, 0, 0}}}},
        {"DXT1 c0 == c1 is the three-colour mode too",
         BlockFormat::Dxt1,
         Dxt1Block(Rgb565(31, 63, 31), Rgb565(31, 63, 31), {3, 0, 2, 1}),
         {{0, {0, 0, 0, 0}}, {1, {255, 255, 255, 255}}, {2, {255, 255, 255, 255}}, {3, {255, 255, 255, 255}}}},
        {"DXT1 widening of the 5- and 6-bit fields",
         BlockFormat::Dxt1,
         Dxt1Block(Rgb565(16, 32, 1), Rgb565(1, 1, 16), {0, 1}),
         {{0, {132, 130, 8, 255}}, {1, {8, 4, 132, 255}}}},
        {"DXT3 explicit 4-bit alphas times 17; colours always four (c0 < c1 here)",
         BlockFormat::Dxt3,
         Dxt3Block({0, 5, 15, 9, 1}, Dxt1Block(kLow, kHigh, {0, 1, 2, 3, 3})),
         {{0, {24, 28, 8, 0}},
          {1, {165, 162, 82, 85}},
          {2, {71, 72, 32, 255}},    // (2c0+c1)/3
          {3, {118, 117, 57, 153}},  // (c0+2c1)/3, not transparent black
          {4, {118, 117, 57, 17}},
          {5, {24, 28, 8, 0}}}},
        {"DXT5 a0 > a1: eight alphas ((7-k)a0+k a1)/7 rounded down",
         BlockFormat::Dxt5,
         Dxt5Block(200, 13, kFirstEightIndices, Dxt1Block(kHigh, kLow, SameIndex(0))),
         {{0, {165, 162, 82, 200}},
          {1, {165, 162, 82, 13}},
          {2, {165, 162, 82, 173}},  // 1213/7 = 173.3
          {3, {165, 162, 82, 146}},  // 1026/7 = 146.6
          {4, {165, 162, 82, 119}},  // 839/7 = 119.9
          {5, {165, 162, 82, 93}},   // 652/7 = 93.1
          {6, {165, 162, 82, 66}},   // 465/7 = 66.4
          {7, {165, 162, 82, 39}},   // 278/7 = 39.7
          {8, {165, 162, 82, 200}}}},
        {"DXT5 a0 < a1: six alphas ((5-k)a0+k a1)/5 rounded down, then 0 and 255",
         BlockFormat::Dxt5,
         Dxt5Block(13, 200, kFirstEightIndices, Dxt1Block(kLow, kHigh, {3, 3, 3, 3, 3, 3, 3, 3})),
         {{0, {118, 117, 57, 13}},
          {1, {118, 117, 57, 200}},
          {2, {118, 117, 57, 50}},   // 252/5 = 50.4
          {3, {118, 117, 57, 87}},   // 439/5 = 87.8
          {4, {118, 117, 57, 125}},  // 626/5 = 125.2
          {5, {118, 117, 57, 162}},  // 813/5 = 162.6
          {6, {118, 117, 57, 0}},
          {7, {118, 117, 57, 255}},
          {8, {24, 28, 8, 13}}}},
        {"DXT5 a0 == a1 is the six-alpha mode",
         BlockFormat::Dxt5,
         Dxt5Block(77, 77, {2, 6, 7}, Dxt1Block(kHigh, kLow, SameIndex(1))),
         {{0, {24, 28, 8, 77}}, {1, {24, 28, 8, 0}}, {2, {24, 28, 8, 255}}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const PKG::BlockDecodeOutcome outcome = Decode(row.format, 4, 4, row.block);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
        // 4 x 4 pixels of 4 bytes. It has to hold before PixelAt reads, which checks no bounds.
        ASSERT_EQ(outcome.rgba.size(), 64u);
        for (const auto& [pixel, expected] : row.pixels) {
            SCOPED_TRACE(pixel);
            // The remainder is the column and the quotient the row, so pixel 15 is (3, 3) and
            // pixel 4 opens the second row.
            EXPECT_EQ(PixelAt(outcome.rgba, 4, pixel % 4, pixel / 4), expected);
        }
    }
}

// Block mosaics: block n (counted row by row) is one pure colour, except the
// pixels on its diagonal, which are black (index 1).
constexpr std::array<std::uint16_t, 9> kBlockColours = {
    Rgb565(31, 0, 0),  Rgb565(0, 63, 0),  Rgb565(0, 0, 31),   Rgb565(31, 63, 0), Rgb565(0, 63, 31),
    Rgb565(31, 0, 31), Rgb565(31, 63, 31), Rgb565(16, 0, 0), Rgb565(0, 32, 0),
};
// Matches kBlockColours entry by entry, after widening: 16 in five bits becomes 128 + 4 = 132 and
// 32 in six bits 128 + 2 = 130. A colour changed in one array must be changed in the other.
constexpr std::array<Rgba, 9> kBlockRgba = {{
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
    {255, 0, 255, 255}, {255, 255, 255, 255}, {132, 0, 0, 255}, {0, 130, 0, 255},
}};
// The ones stand at 0, 5, 10 and 15, where column and row are equal. The mosaic test finds the
// same pixels with x % 4 == y % 4.
constexpr BlockIndices kDiagonalBlack = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds blocks that look the same in all three formats, so one table of expected colours serves
// them all: a DXT3 alpha of 15 widens to 255, and in DXT5 index 0 picks the first alpha, 255. Only
// nine colours exist, so blocks must not exceed 9.
std::string Mosaic(BlockFormat format, int blocks)
{
    std::string data;
    for (int n = 0; n < blocks; ++n) {
        // The second colour is 0, black, and the indices used are only 0 and 1, which name the
        // stored colours directly. No interpolation takes part, so a wrong pixel here means a
        // misplaced one.
        const std::string colour = Dxt1Block(kBlockColours[static_cast<std::size_t>(n)], 0, kDiagonalBlack);
        if (format == BlockFormat::Dxt1) data += colour;
        else if (format == BlockFormat::Dxt3) data += Dxt3Block(SameIndex(15), colour);
        else data += Dxt5Block(255, 0, SameIndex(0), colour);
    }
    return data;
}

TEST(BlockDecoder, BlocksFillTheImageRowByRowAndPixelsBeyondTheSizeAreDropped)
{
    const struct {
        int width;
        int height;
    } sizes[] = {{12, 8}, {8, 12}, {5, 3}, {1, 1}, {9, 10}, {4, 9}, {11, 4}};
    for (BlockFormat format : {BlockFormat::Dxt1, BlockFormat::Dxt3, BlockFormat::Dxt5}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(PKG::BlockFormatName(format)) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            // Rounds up, since a block that is only partly covered is still stored whole: 5 pixels
            // need 2 blocks and 9 need 3. The largest mosaic, for 9 x 10, is 3 x 3 and uses up all
            // nine colours.
            const int blocksWide = (size.width + 3) / 4;
            const int blocksHigh = (size.height + 3) / 4;
            const PKG::BlockDecodeOutcome outcome =
                Decode(format, size.width, size.height, Mosaic(format, blocksWide * blocksHigh));
            ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
            // Exactly the pixels asked for: a 5 x 3 image gives 60 bytes although its two blocks
            // cover 8 x 4.
            ASSERT_EQ(outcome.rgba.size(), static_cast<std::size_t>(size.width * size.height * 4));
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    // Block numbers run along the rows. In the 9 x 10 image, pixel (8, 9) is in
                    // block 9 / 4 * 3 + 8 / 4 = 8, the last colour.
                    const Rgba expected = x % 4 == y % 4 ? Rgba{0, 0, 0, 255}
                                                         : kBlockRgba[static_cast<std::size_t>(y / 4 * blocksWide + x / 4)];
                    // Stops at the first wrong pixel, because one misplaced block would otherwise
                    // report up to sixteen of them.
                    ASSERT_EQ(PixelAt(outcome.rgba, size.width, x, y), expected) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

// Realistic blocks from libsquish's encoder, at a size that is not a multiple
// of 4, come out as libsquish's own whole-image decoder places them.
TEST(BlockDecoder, ManyBlocksLandWhereLibsquishsImageDecoderPutsThem)
{
    // 37 x 23 takes 10 x 6 blocks. Only one column of pixels is used from the last block of a row,
    // and only three rows from the last row of blocks.
    const int width = 37;
    const int height = 23;
    const std::string rgba = fixtures::MixedPixels(width, height, 4, 3);
    const struct {
        // One format under three names: the decoder's enum, the texture format number that
        // CompressDxt takes, and libsquish's flag. The three in a row must belong together, or the
        // blocks would be read as another format.
        BlockFormat format;
        std::int32_t textureFormat;
        int flags;
    } formats[] = {{BlockFormat::Dxt1, fixtures::kTextureFormatDxt1, squish::kDxt1},
                   {BlockFormat::Dxt3, fixtures::kTextureFormatDxt3, squish::kDxt3},
                   {BlockFormat::Dxt5, fixtures::kTextureFormatDxt5, squish::kDxt5}};
    for (const auto& format : formats) {
        SCOPED_TRACE(PKG::BlockFormatName(format.format));
        const std::string blocks = fixtures::CompressDxt(format.textureFormat, width, height, rgba);
        // DecompressImage writes into memory that the caller provides, so the buffer needs its
        // full width * height * 4 bytes beforehand.
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height * 4));
        squish::DecompressImage(expected.data(), width, height, blocks.data(), format.flags);
        const PKG::BlockDecodeOutcome outcome = Decode(format.format, width, height, blocks);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
        // Compared byte for byte, so the rounding of the interpolated colours and alphas has to
        // agree with libsquish as well as the placement.
        EXPECT_EQ(outcome.rgba, expected);
    }
}

// The picture's rows decoded a few at a time, from rows that start and end
// inside a row of blocks, are the top-left corner of the whole decode.
TEST(BlockDecoder, RowsOfAPictureLoadedInPiecesAreThoseOfTheWholeMipmap)
{
    const int width = 37;
    const int height = 23;
    // The picture is smaller than the mipmap that stores it. Its 30 columns touch only 8 blocks of
    // a row while the data holds 10, so the step from one row of blocks to the next must come from
    // the mipmap's width.
    const int pictureWidth = 30;
    const int pictureHeight = 21;
    for (BlockFormat format : {BlockFormat::Dxt1, BlockFormat::Dxt5}) {
        SCOPED_TRACE(PKG::BlockFormatName(format));
        const std::string blocks = fixtures::CompressDxt(
            format == BlockFormat::Dxt1 ? fixtures::kTextureFormatDxt1 : fixtures::kTextureFormatDxt5, width, height,
            fixtures::MixedPixels(width, height, 4, 5));
        const PKG::BlockDecodeOutcome whole = Decode(format, width, height, blocks);
        ASSERT_TRUE(whole.Succeeded());
        // Takes the width of the mipmap first, for finding the blocks, and the size of the picture
        // last, for cropping.
        const PKG::BlockPictureRows rows(format, width, reinterpret_cast<const std::uint8_t*>(blocks.data()),
                                         pictureWidth, pictureHeight);
        // Half-open ranges of pixel rows. {1, 3} stays inside the first row of blocks, {3, 9}
        // begins on its last pixel row and runs into the third, and {20, 21} is the first pixel
        // row of the sixth.
        const std::pair<std::size_t, std::size_t> pieces[] = {{0, 1}, {1, 3}, {3, 9}, {5, 21}, {0, 21}, {20, 21}};
        for (const auto& [first, end] : pieces) {
            SCOPED_TRACE(::testing::Message() << "rows " << first << " to " << end);
            // Kept until the rows have been compared, since the span hands out only a pointer to
            // its pixels.
            std::vector<std::uint8_t> scratch;
            const PKG::RowSpan span = rows.Load(first, end, scratch);
            // Loaded rows are packed to the picture's 120 bytes, not the mipmap's 148.
            ASSERT_EQ(span.stride, std::size_t{pictureWidth} * 4);
            for (std::size_t y = first; y < end; ++y) {
                // The span begins at row first, so its rows are counted from there and not from
                // the top of the picture.
                const std::uint8_t* row = span.pixels + (y - first) * span.stride;
                // Steps by whole mipmap rows but compares only the first 120 bytes of each, which
                // leaves out the seven columns right of the picture.
                const auto expected = whole.rgba.begin() + static_cast<long>(y * width * 4);
                EXPECT_TRUE(std::equal(row, row + span.stride, expected)) << "row " << y;
            }
        }
    }
}

// The data must hold every block the size touches, at 8 bytes each for DXT1 and 16 for DXT3 and
// DXT5. 5 x 5 in DXT5 touches four blocks, so 64 bytes decode and 63 do not. With a width of
// INT_MAX even the rounding up by 3 overflows 32 bits, and the case has to end in the same message
// as any other shortage.
TEST(BlockDecoder, SizesThatTheDataCannotCoverFailWithTheirReason)
{
    const struct {
        BlockFormat format;
        std::int32_t width;
        std::int32_t height;
        std::size_t bytes;
        const char* failure;  // empty: decodes
    } table[] = {
        {BlockFormat::Dxt1, 4, 4, 8, ""},
        {BlockFormat::Dxt1, 4, 4, 9, ""},  // bytes after the last block are ignored
        {BlockFormat::Dxt1, 4, 4, 7, "could not decode mipmap as DXT1 (4x4, 7 bytes)"},
        {BlockFormat::Dxt1, 5, 4, 15, "could not decode mipmap as DXT1 (5x4, 15 bytes)"},
        {BlockFormat::Dxt3, 8, 4, 31, "could not decode mipmap as DXT3 (8x4, 31 bytes)"},
        {BlockFormat::Dxt5, 5, 5, 64, ""},
        {BlockFormat::Dxt5, 5, 5, 63, "could not decode mipmap as DXT5 (5x5, 63 bytes)"},
        {BlockFormat::Dxt5, 4, 4, 0, "could not decode mipmap as DXT5 (4x4, 0 bytes)"},
        {BlockFormat::Dxt1, 0, 4, 8, "could not decode mipmap as DXT1 (0x4, 8 bytes)"},
        {BlockFormat::Dxt1, 4, 0, 8, "could not decode mipmap as DXT1 (4x0, 8 bytes)"},
        {BlockFormat::Dxt3, -4, 4, 16, "could not decode mipmap as DXT3 (-4x4, 16 bytes)"},
        {BlockFormat::Dxt5, 4, INT_MIN, 16, "could not decode mipmap as DXT5 (4x-2147483648, 16 bytes)"},
        // Would be 2^64 bytes of pixels: refused before anything is allocated.
        {BlockFormat::Dxt1, INT_MAX, INT_MAX, 64,
         "could not decode mipmap as DXT1 (2147483647x2147483647, 64 bytes)"},
        {BlockFormat::Dxt5, INT_MAX, 4, 64, "could not decode mipmap as DXT5 (2147483647x4, 64 bytes)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(PKG::BlockFormatName(row.format)) + " " + std::to_string(row.width) + "x" +
                     std::to_string(row.height) + " " + std::to_string(row.bytes));
        // The filler's value plays no part: any 8 or 16 bytes form a block, so only the size and
        // the byte count decide the outcome.
        const PKG::BlockDecodeOutcome outcome = Decode(row.format, row.width, row.height, std::string(row.bytes, '\x55'));
        EXPECT_EQ(outcome.failure, row.failure);
        EXPECT_EQ(outcome.Succeeded(), row.failure[0] == '\0');
        if (!outcome.Succeeded()) {
            // A failure hands back no pixels at all, not even those of the blocks that were
            // present.
            EXPECT_TRUE(outcome.rgba.empty());
        }
    }
}

TEST(BlockDecoder, TheTextureFormatsSevenSixAndFourAreDxt1Dxt3AndDxt5)
{
    const struct {
        std::int32_t textureFormat;
        std::optional<BlockFormat> format;
    } table[] = {
        {fixtures::kTextureFormatDxt1, BlockFormat::Dxt1},
        {fixtures::kTextureFormatDxt3, BlockFormat::Dxt3},
        {fixtures::kTextureFormatDxt5, BlockFormat::Dxt5},
        {0, std::nullopt},  // RGBA8888
        {8, std::nullopt},  // RG88
        {9, std::nullopt},  // R8
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.textureFormat);
        // The image format -1 marks raw pixels, so the texture format alone decides the result.
        EXPECT_EQ(PKG::BlockFormatOf(PKG::ResolveMipmapFormat(-1, row.textureFormat).value), row.format);
    }
    // Codes that do not stand for raw blocks have no block format, and that includes the one for
    // embedded DDS files.
    for (auto code : {PKG::MipmapFormat::Invalid, PKG::MipmapFormat::VideoMp4, PKG::MipmapFormat::ImageDds})
        EXPECT_EQ(PKG::BlockFormatOf(code), std::nullopt);
}

}  // namespace
}  // namespace kravel::testing
