// Checks that the fixtures lay bytes down where the file formats put them, and
// that the encoders' output is accepted by the libraries' own decoders.

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdint>
#include <string>

#include "support/byte_builder.h"
#include "support/fake_mp4.h"
#include "support/lz4_block.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/sample_package.h"
#include "support/texture_builder.h"
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
#include "support/jpeg_encoder.h"
#endif

namespace kravel::fixtures {
namespace {

// Assembles the value from the highest byte down, so the bytes 04 03 02 01 give 0x01020304
// whatever the byte order of the machine running the test. at() throws when a position lies past
// the end, so a file that came out too short fails its test instead of being read out of bounds.
int32_t Int32At(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast a char of 0xFE could be negative, and widening it would set every bit
        // above it and spoil the bytes already gathered.
        value = (value << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return static_cast<int32_t>(value);
}

TEST(ByteBuilder, Int32IsLittleEndianTwosComplement) {
    const struct {
        int32_t value;
        // Built with an explicit length of 4, because the INT32_MIN row starts with NUL bytes and
        // would be empty as a plain C string.
        std::string bytes;
    } cases[] = {
        {0x01020304, std::string("\x04\x03\x02\x01", 4)},
        {-2, std::string("\xFE\xFF\xFF\xFF", 4)},
        {INT32_MIN, std::string("\x00\x00\x00\x80", 4)},
    };
    for (const auto& c : cases) {
        // Each row needs a new builder, since one builder keeps appending to the same bytes, as
        // the next test relies on.
        ByteBuilder b;
        b.Int32(c.value);
        EXPECT_EQ(b.Str(), c.bytes) << c.value;
    }
}

TEST(ByteBuilder, StringsAndArrays) {
    ByteBuilder b;
    b.NulString("ab");
    b.ByteArray("xyz");
    b.UInt32BigEndian(0x0A0B0C0D);
    // 14 bytes: "ab" and its NUL (3), a little-endian length and "xyz" (4 + 3), then the
    // big-endian number (4). NulString stores no length and ByteArray no terminator.
    EXPECT_EQ(b.Str(), std::string("ab\0\x03\0\0\0xyz\x0A\x0B\x0C\x0D", 14));
}

TEST(Lz4Block, RoundTripsThroughTheSafeDecoder) {
    const std::string pixels = MixedPixels(256, 256, 4, 7);
    const std::string block = Lz4Block(pixels);
    // A block made of literals alone is longer than its input, so a smaller one proves that the
    // encoder found matches and that the decoder has to follow them.
    ASSERT_LT(block.size(), pixels.size());
    std::string decoded(pixels.size(), '\0');
    // The decoder returns the number of bytes written, or a negative number for a malformed block.
    // The buffer holds exactly the 262144 bytes expected, so a block that expands to more fails as
    // well.
    const int n = LZ4_decompress_safe(block.data(), decoded.data(), static_cast<int>(block.size()),
                                      static_cast<int>(decoded.size()));
    EXPECT_EQ(n, static_cast<int>(pixels.size()));
    EXPECT_EQ(decoded, pixels);
}

// The zero byte is an LZ4 token announcing no literals and no match, which is the shortest block
// that decodes to nothing.
TEST(Lz4Block, EmptyInputIsTheSingleZeroByte) {
    EXPECT_EQ(Lz4Block(""), std::string(1, '\0'));
}

TEST(PackageBuilder, ShortHeaderAndOneEntryPutsDataAt28) {
    PackageBuilder package;
    package.Header("PKG");
    package.Entry("a.png", "DATA");
    const std::string file = package.Build();

    // The header takes 4 + 3 bytes and the entry count 4; the entry adds its name length (4), name
    // (5), offset (4) and size (4), which makes 28.
    EXPECT_EQ(package.DataStart(), 28u);
    EXPECT_EQ(Int32At(file, 0), 3);
    EXPECT_EQ(file.substr(4, 3), "PKG");
    EXPECT_EQ(Int32At(file, 7), 1);
    EXPECT_EQ(Int32At(file, 11), 5);
    EXPECT_EQ(file.substr(15, 5), "a.png");
    // Offsets count from the start of the data, not of the file, so the first entry has 0 although
    // its bytes lie at 28.
    EXPECT_EQ(Int32At(file, 20), 0);
    EXPECT_EQ(Int32At(file, 24), 4);
    EXPECT_EQ(file.substr(28), "DATA");
}

// DataOrder lists table indices in the order their data is written. With {1, 0} the two bytes of y
// come first, so x keeps its place in the table but gets offset 2.
TEST(PackageBuilder, DataOrderMovesDataButKeepsTableOrder) {
    PackageBuilder package;
    package.Header("PKG");
    package.Entry("x", "111");
    package.Entry("y", "22");
    package.DataOrder({1, 0});
    const std::string file = package.Build();

    const std::size_t start = package.DataStart();
    // 8 is the header length and the entry count, 3 the header text, and each entry with a
    // one-letter name takes 4 + 1 + 4 + 4 = 13.
    EXPECT_EQ(start, 8u + 3 + 13 + 13);
    EXPECT_EQ(Int32At(file, 7 + 4 + 4 + 1), 2);   // x's offset: after y's two bytes
    EXPECT_EQ(Int32At(file, 7 + 4 + 13 + 4 + 1), 0);  // y's offset
    EXPECT_EQ(file.substr(start), "22111");
}

// The Stored calls change only the number written, never the layout. The name still takes one byte
// although its length says 7, so the offset is found at 11 + 4 + 1 = 16 and the data at 24.
TEST(PackageBuilder, StoredOverridesAndTruncation) {
    PackageBuilder package;
    package.Header("PKG");
    package.StoredHeaderLength(99);
    package.StoredEntryCount(-5);
    package.Entry("a", "zz");
    package.StoredNameLength(7);
    package.StoredOffset(-20);
    package.StoredSize(1000);
    const std::string file = package.Build();

    EXPECT_EQ(Int32At(file, 0), 99);
    EXPECT_EQ(Int32At(file, 7), -5);
    EXPECT_EQ(Int32At(file, 11), 7);
    EXPECT_EQ(Int32At(file, 16), -20);
    EXPECT_EQ(Int32At(file, 20), 1000);
    EXPECT_EQ(file.substr(24), "zz");

    package.TruncateAt(10);
    // Build can be called again after a change, and the cut only shortens the result: the ten
    // bytes left are those of the first build.
    EXPECT_EQ(package.Build(), file.substr(0, 10));
}

TEST(TextureBuilder, ContainerStartsAt46AndRecordsFollowTheirLayout) {
    TextureBuilder texture;
    texture.TextureFormat(9);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    // No Image() call comes first: the builder opens an image by itself for the first mipmap,
    // which the image count of 1 below confirms.
    texture.Mipmap(2, 3, "abcdef");
    const std::string file = texture.Build();

    // Two magics with their NULs take 18 bytes and the header's integers the other 28, beginning
    // with the texture format at 18 and the flags at 22.
    EXPECT_EQ(texture.ContainerStart(), 46u);
    EXPECT_EQ(file.substr(0, 18), std::string("TEXV0005\0TEXI0001\0", 18));
    EXPECT_EQ(Int32At(file, 18), 9);
    EXPECT_EQ(file.substr(46, 9), std::string("TEXB0003\0", 9));
    EXPECT_EQ(Int32At(file, 55), 1);   // image count
    EXPECT_EQ(Int32At(file, 59), -1);  // image format
    EXPECT_EQ(Int32At(file, 63), 1);   // mipmap count
    EXPECT_EQ(Int32At(file, 67), 2);
    EXPECT_EQ(Int32At(file, 71), 3);
    EXPECT_EQ(Int32At(file, 75), 0);   // not compressed
    EXPECT_EQ(Int32At(file, 79), 6);   // decompressed size
    EXPECT_EQ(Int32At(file, 83), 6);   // data length
    EXPECT_EQ(file.substr(87), "abcdef");
}

// The first three magics fix the record version by themselves. TEXB0004 means version 4 only with
// image format -1 and the video flag set; if either differs, its records are laid out as version
// 3.
TEST(TextureBuilder, RecordVersionFollowsTheMagic) {
    const struct {
        const char* magic;
        int32_t imageFormat;
        int32_t videoFlag;
        int version;
    } cases[] = {
        {"TEXB0001", -1, 0, 1}, {"TEXB0002", -1, 0, 2}, {"TEXB0003", -1, 0, 3},
        {"TEXB0004", -1, 0, 3}, {"TEXB0004", -1, 1, 4}, {"TEXB0004", 13, 1, 3},
    };
    for (const auto& c : cases) {
        TextureBuilder texture;
        texture.Container(c.magic);
        texture.ImageFormat(c.imageFormat);
        texture.VideoFlag(c.videoFlag);
        EXPECT_EQ(texture.EffectiveRecordVersion(), c.version) << c.magic << " " << c.videoFlag;
    }
}

TEST(TextureBuilder, VideoUsesVersion4Records) {
    TextureBuilder texture;
    texture.Flags(0x20);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(1);
    texture.Mipmap(4, 4, "mp4!");
    texture.V4Text("hi");
    const std::string file = texture.Build();

    // Container start, magic with NUL, image count, image format and video flag add up to 67,
    // where the mipmap count stands. The three parameters and the text that version 4 puts before
    // the width follow it.
    const std::size_t images = 46 + 9 + 4 + 4 + 4;
    EXPECT_EQ(Int32At(file, 22), 0x20);
    EXPECT_EQ(Int32At(file, images), 1);
    EXPECT_EQ(Int32At(file, images + 4), 1);
    EXPECT_EQ(Int32At(file, images + 8), 2);
    EXPECT_EQ(file.substr(images + 12, 3), std::string("hi\0", 3));
    EXPECT_EQ(Int32At(file, images + 15), 1);
    EXPECT_EQ(Int32At(file, images + 19), 4);  // width: the v2/3 record starts here
    // The width is at 19 and five integers of 4 bytes (width, height, compression, decompressed
    // size, data length) come before the data: 19 + 20 = 39.
    EXPECT_EQ(file.substr(images + 39), "mp4!");
}

TEST(TextureBuilder, MalformedFieldsAreWrittenAsAsked) {
    TextureBuilder texture;
    texture.TexvMagicRaw("TEXV0005");  // no NUL: the second magic runs on
    texture.ContainerRaw(std::string("TEX\0", 4));
    texture.WriteImageFormat(true);
    texture.ImageFormat(7);
    texture.StoredImageCount(3);
    texture.Image();
    texture.StoredMipmapCount(-1);
    texture.Mipmap(1, 1, "q");
    texture.StoredDataLength(50);
    // Set after the mipmap was added and still applied to it, so the layout is settled in Build. A
    // version 1 record has no compression flag or decompressed size: width at 61, height at 65,
    // length at 69, data at 73.
    texture.RecordVersion(1);
    const std::string file = texture.Build();

    // One less than the usual 46, because the first magic has lost its NUL.
    EXPECT_EQ(texture.ContainerStart(), 45u);
    EXPECT_EQ(file.substr(8, 9), std::string("TEXI0001\0", 9));
    EXPECT_EQ(file.substr(45, 4), std::string("TEX\0", 4));
    EXPECT_EQ(Int32At(file, 49), 3);
    EXPECT_EQ(Int32At(file, 53), 7);
    EXPECT_EQ(Int32At(file, 57), -1);
    EXPECT_EQ(Int32At(file, 69), 50);
    EXPECT_EQ(file.substr(73), "q");
}

TEST(TextureBuilder, Lz4MipmapStoresALiblz4Block) {
    const std::string pixels = GradientPixels(16, 16, 2);
    TextureBuilder texture;
    texture.Lz4Mipmap(16, 16, pixels);
    const std::string file = texture.Build();

    // 67 is the first byte after the mipmap count; the builder's defaults supply the magic and the
    // image format, as this test sets neither.
    const std::size_t record = 46 + 9 + 4 + 4 + 4;
    EXPECT_EQ(Int32At(file, record + 8), 1);
    EXPECT_EQ(Int32At(file, record + 12), static_cast<int32_t>(pixels.size()));
    // The five integers of the record end at 20. The stored data is the compressed block, while
    // the size at 12 is that of the pixels, 16 * 16 * 2 = 512.
    EXPECT_EQ(file.substr(record + 20), Lz4Block(pixels));
}

TEST(PngCodec, LibpngRoundTripsEveryChannelCount) {
    for (int channels = 1; channels <= 4; ++channels) {
        // Width and height differ and 37 is odd, so swapped dimensions or rows padded to a
        // multiple of 4 would show up in the comparison.
        const std::string pixels = MixedPixels(37, 21, channels, 5);
        const auto decoded = DecodePngWithLibpng(EncodePngWithLibpng(37, 21, channels, pixels));
        ASSERT_TRUE(decoded.has_value()) << channels;
        EXPECT_EQ(decoded->width, 37);
        EXPECT_EQ(decoded->height, 21);
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_EQ(decoded->pixels, pixels) << channels;
    }
}

TEST(PngCodec, DecoderRejectsNonPng) {
    EXPECT_FALSE(DecodePngWithLibpng("not a png at all").has_value());
    const std::string png = EncodePngWithLibpng(8, 8, 4, FlatPixels(8, 8, 4, 9));
    // Half of the file still has a good signature, so this reaches the case where the decoder runs
    // out of data and must return nothing rather than part of a picture.
    EXPECT_FALSE(DecodePngWithLibpng(png.substr(0, png.size() / 2)).has_value());
}

#ifdef KRAVEL_FIXTURES_HAVE_JPEG
TEST(JpegEncoder, WritesAStartAndEndMarker) {
    const std::string jpeg = EncodeJpeg(16, 16, 3, GradientPixels(16, 16, 3));
    // Keeps the two substr calls below in range: with fewer than two bytes, size() - 2 would wrap
    // around.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
}
#endif

TEST(FakeMp4, BeginsWithAnFtypBoxOfItsOwnSize) {
    const std::string mp4 = FakeMp4("mp42", "payload");
    // Reads only the low half of the big-endian box size; the check that the first two bytes are
    // zero makes that enough.
    const uint32_t ftypSize = (static_cast<uint32_t>(static_cast<uint8_t>(mp4[2])) << 8) |
                              static_cast<uint8_t>(mp4[3]);
    EXPECT_EQ(mp4.substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(mp4.substr(4, 8), "ftypmp42");
    ASSERT_EQ(ftypSize, 24u);  // size, type, major, minor, two compatible brands
    // The second box starts where the first says it ends. Its size 0x0F counts its own 8-byte head
    // and the 7 bytes of "payload".
    EXPECT_EQ(mp4.substr(ftypSize, 8), std::string("\0\0\0\x0Fmdat", 8));
    EXPECT_EQ(mp4.substr(ftypSize + 8), "payload");
}

TEST(PixelPatterns, SizedAndDeterministic) {
    EXPECT_EQ(MixedPixels(33, 17, 4, 1).size(), 33u * 17 * 4);
    EXPECT_EQ(NoisePixels(5, 3, 2, 1).size(), 30u);
    // A width of 0 gives an empty string, not an error.
    EXPECT_EQ(GradientPixels(0, 10, 1), "");
    EXPECT_EQ(MixedPixels(64, 64, 2, 3), MixedPixels(64, 64, 2, 3));
    // Only the last argument differs, so it alone must change the pixels; the line above shows
    // that equal arguments repeat them.
    EXPECT_NE(MixedPixels(64, 64, 2, 3), MixedPixels(64, 64, 2, 4));
    EXPECT_NE(NoisePixels(8, 8, 1, 3), NoisePixels(8, 8, 1, 4));
}

TEST(SamplePackage, IsSmallAndCarriesTheUsualHeader) {
    const std::string package = BuildSamplePackage();
    EXPECT_LT(package.size(), 2u * 1024 * 1024);
    EXPECT_EQ(Int32At(package, 0), 8);
    EXPECT_EQ(package.substr(4, 8), "PKGV0001");
    // Two builds must agree byte for byte, so nothing that varies between calls may enter the
    // sample.
    EXPECT_EQ(package, BuildSamplePackage());
    EXPECT_EQ(BuildSampleTexture().substr(46, 9), std::string("TEXB0003\0", 9));
}

}  // namespace
}  // namespace kravel::fixtures
