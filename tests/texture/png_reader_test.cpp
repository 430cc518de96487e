// PNG files as libpng writes them, in every colour type, bit depth and
// interlacing, read back to 8-bit RGBA or grey and alpha; and damaged files,
// cut short at every length and with bytes flipped, refused.

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "support/png_codec.h"
#include "texture/png_reader.h"
#include "texture/texture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes PNG files with libpng from short descriptions and checks what PKG::ReadPng makes of them,
// whole, damaged or with false sizes. WritePng turns a PngSpec into file bytes, which Append
// collects, and Read passes them on with the usual size limit. The defaults describe a 3 x 5
// picture in 8-bit RGB, so a test sets only what differs. The rows must hold exactly height rows
// of equal length, because WritePng finds the length of a row by dividing.
struct PngSpec {
    int width = 3;
    int height = 5;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Packed rows as the file stores them.
    Bytes rows;
    std::vector<png_color> palette;
    Bytes transparency;
};

// libpng calls this repeatedly with successive pieces of the file; the io pointer is the vector
// that WritePng registered.
void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes WritePng(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero,
    // so it has to come before the calls that write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, Append, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    // This writes the chunks that precede the pixels, so the palette and transparency must be set
    // by now.
    png_write_info(png, info);
    // For the default picture this is 45 / 5 = 9 bytes; with two-bit indices it is 5 / 5 = 1.
    const std::size_t rowBytes = spec.rows.size() / static_cast<std::size_t>(spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(spec.rows.data() + static_cast<std::size_t>(y) * rowBytes));
    // The rows are passed once and in full even for an interlaced file; libpng splits them into
    // passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

PKG::PngReadOutcome Read(const Bytes& file)
{
    return PKG::ReadPng(file.data(), file.size(), PKG::kMaxEncodedPictureBytes);
}

// The i / 7 term shifts the steady step of 37 after every seven bytes, so misplaced samples are
// likely to show. With seed 1 the bytes start 11, 48, and the eighth is 259 + 11 + 1 = 271, cut to
// 15.
Bytes Pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 11 + i / 7) & 0xff);
    return bytes;
}

// Colour and palette pictures come back with four channels, grey ones with two, and alpha is
// filled with 255 where the file has none.
TEST(PngReaderTest, EveryColourTypeBecomesEightBitRgbaOrGreyAndAlpha)
{
    const int w = 3;
    const int h = 5;
    const std::size_t n = static_cast<std::size_t>(w * h);

    // RGB gains an opaque alpha; RGBA is as stored.
    PngSpec rgb;
    rgb.rows = Pattern(n * 3, 1);
    PngSpec rgba;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = Pattern(n * 4, 2);
    // 16-bit grey keeps each sample's high byte.
    PngSpec grey16;
    grey16.colourType = PNG_COLOR_TYPE_GRAY;
    grey16.bitDepth = 16;
    grey16.rows = Pattern(n * 2, 3);
    // A palette of four entries, two bits an index, the second transparent.
    PngSpec palette;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 2;
    palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    // Shorter than the palette on purpose: entries without a value count as opaque, so index 2 is
    // expected with alpha 255.
    palette.transparency = {255, 0};
    // 0x1b is 00 01 10 11 in binary, and the leftmost pixel sits in the highest bits.
    palette.rows = Bytes(static_cast<std::size_t>(h), 0x1b);  // indices 0 1 2 (3 is padding)
    // Interlaced grey and alpha.
    PngSpec interlaced;
    interlaced.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    interlaced.interlaced = true;
    interlaced.rows = Pattern(n * 2, 4);

    Bytes rgbExpected;
    for (std::size_t i = 0; i < n; ++i) {
        rgbExpected.insert(rgbExpected.end(), rgb.rows.begin() + static_cast<long>(i * 3),
                           rgb.rows.begin() + static_cast<long>(i * 3 + 3));
        rgbExpected.push_back(255);
    }
    Bytes greyExpected;
    // PNG stores 16-bit samples high byte first, so the byte at i * 2 is the one kept.
    for (std::size_t i = 0; i < n; ++i) greyExpected.insert(greyExpected.end(), {grey16.rows[i * 2], 255});
    Bytes paletteExpected;
    for (int y = 0; y < h; ++y)
        paletteExpected.insert(paletteExpected.end(), {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255});

    // The specs and expected bytes are held by reference, so they must outlive the table.
    const struct {
        const char* name;
        const PngSpec& spec;
        int channels;
        const Bytes& expected;
    } cases[] = {
        {"rgb", rgb, 4, rgbExpected},
        {"rgba", rgba, 4, rgba.rows},
        {"grey16", grey16, 2, greyExpected},
        {"palette", palette, 4, paletteExpected},
        {"interlaced", interlaced, 2, interlaced.rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PKG::PngReadOutcome read = Read(WritePng(c.spec));
        ASSERT_TRUE(read.Succeeded()) << read.failure;
        EXPECT_EQ(read.picture.width, w);
        EXPECT_EQ(read.picture.height, h);
        EXPECT_EQ(read.picture.channels, c.channels);
        EXPECT_EQ(read.picture.pixels, c.expected);
    }
}

TEST(PngReaderTest, DamagedFilesAreRefusedAtEveryCutAndFlip)
{
    const std::string text = kravel::fixtures::EncodePngWithLibpng(17, 9, 4, std::string(17 * 9 * 4, 'q'));
    const Bytes file(text.begin(), text.end());
    ASSERT_TRUE(Read(file).Succeeded());
    // The cuts run from an empty file to one that lacks only its last byte.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const Bytes shorter(file.begin(), file.begin() + static_cast<long>(cut));
        const PKG::PngReadOutcome read = Read(shorter);
        EXPECT_FALSE(read.Succeeded()) << "cut at " << cut;
        // A failed read must not hand back a partly decoded picture.
        EXPECT_TRUE(read.picture.pixels.empty());
    }
    // Every byte after the signature is covered by a chunk's CRC.
    for (std::size_t at = 8; at < file.size(); ++at) {
        Bytes flipped = file;
        // Exclusive-or with 0x40 changes the byte whatever its value, so no round reads an intact
        // file.
        flipped[at] ^= 0x40;
        EXPECT_FALSE(Read(flipped).Succeeded()) << "flip at " << at;
    }
}

TEST(PngReaderTest, SizesBeyondTheDataOrTheLimitAreRefusedBeforeAllocating)
{
    // A header claiming 1,000,000 x 1,000,000 pixels over a few bytes of data.
    PngSpec small;
    small.width = 1;
    small.height = 1;
    small.rows = {1, 2, 3};
    Bytes file = WritePng(small);
    // Eight bytes of signature, four of chunk length and four of chunk type come before the width;
    // the height follows at 20. Both are stored high byte first, so 1000000 becomes 00 0F 42 40.
    const std::size_t ihdr = 16;
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t side = 1000000;
        for (int b = 0; b < 4; ++b) file[ihdr + static_cast<std::size_t>(i * 4 + b)] = static_cast<std::uint8_t>(side >> (24 - 8 * b));
    }
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored at 29. Without a new one the file would be refused for its checksum and the size
    // check would not be reached.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), file.data() + 12, 17));
    for (int b = 0; b < 4; ++b) file[29 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
    const PKG::PngReadOutcome huge = Read(file);
    EXPECT_EQ(huge.failure, "damaged PNG picture (more pixels than the file can hold)");

    PngSpec fine;
    fine.rows = Pattern(3 * 5 * 3, 5);
    const Bytes ok = WritePng(fine);
    // The limit applies to the decoded picture: 3 x 5 pixels as RGBA need 60 bytes, and 59 are
    // allowed.
    EXPECT_EQ(PKG::ReadPng(ok.data(), ok.size(), 3 * 5 * 4 - 1).failure, "picture too large to encode (3x5)");
    // Four bytes are fewer than the signature itself, so this also covers input too short to
    // compare in full.
    EXPECT_EQ(Read(Bytes{'G', 'I', 'F', '8'}).failure, "not a PNG picture");
}

}  // namespace
