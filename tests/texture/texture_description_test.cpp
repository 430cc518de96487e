// A texture's description from its headers and records alone: what it holds,
// what its conversion would write, and the line its conversion would print
// for one that cannot be read, without decompressing or copying a pixel.

#include <gtest/gtest.h>

#include <string>

#include "io/binary_reader.h"
#include "support/format_numbers.h"
#include "support/texture_builder.h"
#include "texture/texture_conversion.h"
#include "texture/texture_description.h"

namespace {

using namespace kravel::fixtures;

// The reader is gone when this returns, and callers often pass a temporary, so the tests use the
// description after its bytes have been freed.
PKG::TextureDescription Describe(const std::string& bytes)
{
    const auto reader = PKG::BinaryReader::OverMemory("t.tex", bytes.data(), bytes.size());
    return PKG::DescribeTexture(*reader);
}

// Sets only the texture format and leaves the rest to the builder's defaults, among them the
// container TEXB0003 that a later check expects.
TextureBuilder Raw(int textureFormat)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    return texture;
}

TEST(TextureDescription, KindsSizesAndOutputs)
{
    TextureBuilder rgba = Raw(kRgba8888);
    // Extras 3 and 4 give the picture size, 3 x 2, smaller than the 4 x 4 first mipmap. The data
    // sizes are 4 x 4 x 4 = 64 and 2 x 2 x 4 = 16 bytes.
    rgba.Extra(3, 3).Extra(4, 2).Mipmap(4, 4, std::string(64, 'x')).Mipmap(2, 2, std::string(16, 'y'));
    TextureBuilder dxt5 = Raw(kOpaque4);
    // DXT5 stores each 4 x 4 block in 16 bytes, so 8 x 8 pixels are four blocks, 64 bytes. DXT3
    // below also takes 16 bytes a block and DXT1 takes 8.
    dxt5.Lz4Mipmap(8, 8, std::string(64, 'z'));
    TextureBuilder dxt3 = Raw(kOpaque6);
    dxt3.Mipmap(4, 4, std::string(16, 'z'));
    TextureBuilder dxt1 = Raw(kOpaque7);
    dxt1.Mipmap(4, 4, std::string(8, 'z'));
    TextureBuilder jpeg;
    // The bytes are no JPEG, yet the description succeeds: the kind comes from the image format in
    // the container, not from the data.
    jpeg.ImageFormat(kImageJpeg).Mipmap(1, 1, "not really a jpeg");
    TextureBuilder video;
    video.Flags(kVideoFlag).Container("TEXB0004").ImageFormat(-1).VideoFlag(1).Mipmap(1, 1, "....ftypisom");
    TextureBuilder odd = Raw(77);
    odd.Mipmap(1, 1, "?");
    TextureBuilder empty = Raw(kR8);
    // With no image stored, the kind is unknown although the header names kR8, and there is no
    // output extension.
    empty.StoredImageCount(0);

    // The columns plain and decoded are the extensions without and with decoding. They differ only
    // for the DXT rows, whose blocks become a PNG only when decoded.
    const struct {
        const char* what;
        TextureBuilder texture;
        std::string name, key, plain, decoded;
        int width, images, mipmaps;
        bool lz4;
    } cases[] = {
        {"rgba, two mipmaps", rgba, "RGBA8888", "rgba8888", ".png", ".png", 4, 1, 2, false},
        {"dxt5 in lz4", dxt5, "DXT5", "dxt5", ".unknown", ".png", 8, 1, 1, true},
        {"dxt3", dxt3, "DXT3", "dxt3", ".unknown", ".png", 4, 1, 1, false},
        {"dxt1", dxt1, "DXT1", "dxt1", ".unknown", ".png", 4, 1, 1, false},
        {"jpeg file", jpeg, "image .jpg", "image", ".jpg", ".jpg", 1, 1, 1, false},
        {"video", video, "video", "video", ".mp4", ".mp4", 1, 1, 1, false},
        {"unknown texture format", odd, "unknown", "unknown", ".unknown", ".unknown", 1, 1, 1, false},
        {"no images", empty, "unknown", "unknown", "", "", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const PKG::TextureDescription d = Describe(c.texture.Build());
        EXPECT_TRUE(d.outcome.Ok()) << c.what;
        EXPECT_EQ(PKG::KindName(d), c.name) << c.what;
        EXPECT_EQ(PKG::KindKey(d), c.key) << c.what;
        EXPECT_EQ(PKG::OutputExtension(d, false), c.plain) << c.what;
        EXPECT_EQ(PKG::OutputExtension(d, true), c.decoded) << c.what;
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.images, c.images) << c.what;
        EXPECT_EQ(d.mipmaps, c.mipmaps) << c.what;
        EXPECT_EQ(d.lz4, c.lz4) << c.what;
    }
    // The table holds copies of the builders, so rgba can be built again here. The picture size is
    // 3 x 2 while width above is 4, the first mipmap's own.
    const PKG::TextureDescription d = Describe(rgba.Build());
    EXPECT_EQ(d.PictureWidth(), 3);
    EXPECT_EQ(d.PictureHeight(), 2);
    EXPECT_EQ(d.container, "TEXB0003");
}

// An LZ4 block that does not decode is no fault of the description: it never
// decompresses. Whatever the conversion finds without decompressing, it finds
// too, with the same line.
TEST(TextureDescription, ReadsNoPixelsAndFailsWhereTheConversionWould)
{
    // The sizes agree, 16 bytes for 4 x 4 pixels of one byte, so only decompressing can reveal the
    // fault. In LZ4 a 0xFF token starts a long literal run and each further 0xFF lengthens it, so
    // the input ends before any literal arrives.
    TextureBuilder garbage = Raw(kR8);
    garbage.Mipmap(4, 4, std::string(16, '\xFF')).CompressionFlag(1).DecompressedSize(16);
    const std::string bytes = garbage.Build();
    EXPECT_TRUE(Describe(bytes).outcome.Ok());
    // Reads the same bytes again for the conversion, so the two results differ only by the
    // decompression.
    const auto reader = PKG::BinaryReader::OverMemory("t.tex", bytes.data(), bytes.size());
    const PKG::TextureConversion converted = PKG::ConvertTexture(*reader);
    EXPECT_FALSE(converted.outcome.Ok()) << "the conversion does decompress";
    EXPECT_EQ(converted.outcome.lines, (PKG::Lines{{PKG::Line::Stream::Err, PKG::Line::Naming::Fixed,
                                                    "LZ4 decompression failed"}}));

    TextureBuilder impossible = Raw(kR8);
    // LZ4 expands a byte to at most about 255, so 2 bytes can never give the 1048576 claimed. That
    // follows from the sizes alone, which is why the description may report it without
    // decompressing.
    impossible.Mipmap(4, 4, "ab").CompressionFlag(1).DecompressedSize(1 << 20);
    TextureBuilder shortData = Raw(kR8);
    // 4 x 4 pixels in R8 need 16 bytes and only 3 are stored.
    shortData.Mipmap(4, 4, "abc");
    TextureBuilder cut = Raw(kR8);
    // Byte 80 lies beyond the 46-byte header, so both magics are still read and the failure is a
    // truncation, not a bad magic.
    cut.Mipmap(4, 4, std::string(16, 'a')).TruncateAt(80);
    TextureBuilder badMagic;
    badMagic.TexvMagic("TEXV0004");
    TextureBuilder noDigits;
    noDigits.Container("TEXB");

    const struct {
        const char* what;
        TextureBuilder texture;
        std::string line;
    } cases[] = {
        {"impossible LZ4 size", impossible, "LZ4 decompression failed"},
        {"pixels shorter than their size", shortData, "could not encode mipmap as png (4x4, 3 bytes): t.tex"},
        {"cut short", cut, "truncated texture: t.tex"},
        {"bad magic", badMagic, "bad magic"},
        {"container magic without digits", noDigits, "bad texture container magic: t.tex"},
    };
    for (const auto& c : cases) {
        const PKG::TextureDescription d = Describe(c.texture.Build());
        EXPECT_FALSE(d.outcome.Ok()) << c.what;
        // An assertion, because front() on an empty list would be undefined.
        ASSERT_EQ(d.outcome.lines.size(), 1u) << c.what;
        // About puts the file name into lines that carry one; the LZ4 and bad magic lines stay
        // without it.
        EXPECT_EQ(d.outcome.lines.front().About("t.tex"), c.line) << c.what;
        // A failed description names no output, so a caller cannot announce a file that the
        // conversion would not write.
        EXPECT_EQ(PKG::OutputExtension(d, false), "") << c.what;
    }
}

}  // namespace
