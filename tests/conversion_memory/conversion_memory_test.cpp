// What a texture's conversion takes from the allocator, against what
// ConversionWorkingMemory says it will take from the texture's headers; and
// a conversion that runs out of memory, wherever it does, says so.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "io/binary_reader.h"
#include "io/thread_pool.h"
#include "support/dxt_blocks.h"
#include "support/format_numbers.h"
#include "support/lz4_block.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "texture/conversion_memory.h"
#include "texture/png_reader.h"
#include "texture/texture_encoder.h"
#include "texture/texture_conversion.h"

namespace {

using kravel::fixtures::TextureBuilder;

// Held in 64 bits, so that products such as 9 * kMiB and sums with the counters stay in the
// counters' own type.
constexpr std::uint64_t kMiB = 1u << 20;

// A texture of one image of the given mipmaps (width, height, bytes), raw or
// as LZ4 blocks, in the format.
struct MipmapSpec {
    // Nothing here checks that the bytes fit width x height; the tests choose them to match, such
    // as four bytes for a 1 x 1 RGBA mipmap.
    int width;
    int height;
    std::string bytes;
    // With this set, `bytes` still holds the pixels or blocks before compression.
    bool lz4 = false;
};

// Builds a texture file whose mipmaps all lie in one image, in the order given. A pictureWidth of
// 0 leaves the picture size unset and ignores pictureHeight; a crop such as 700 x 500 inside a
// 1024 x 1024 mipmap needs both.
std::string Texture(int textureFormat, const std::vector<MipmapSpec>& mipmaps, int pictureWidth = 0,
                    int pictureHeight = 0, int imageFormat = -1)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Container("TEXB0003").ImageFormat(imageFormat);
    if (pictureWidth > 0) texture.PictureSize(pictureWidth, pictureHeight);
    // Called once, ahead of the loop, so that the mipmaps share a single image.
    texture.Image();
    for (const MipmapSpec& mipmap : mipmaps) {
        if (mipmap.lz4)
            texture.Lz4Mipmap(mipmap.width, mipmap.height, mipmap.bytes);
        else
            texture.Mipmap(mipmap.width, mipmap.height, mipmap.bytes);
    }
    return texture.Build();
}

// Bytes that stand for block data of a side x side mipmap: every block
// random, which decodes to pictures that compress badly.
std::string NoiseBlocks(int side, int bytesPerBlock, std::uint64_t seed)
{
    // A block covers 4 x 4 pixels: side 1024 gives 256 * 256 = 65,536 blocks, which at 8 bytes
    // each are 512 KiB. The side should be a multiple of 4; below 4 the result is no blocks at
    // all.
    const int blocks = (side / 4) * (side / 4);
    // One row of `blocks` pixels with bytesPerBlock channels has just the byte count of the
    // blocks.
    return kravel::fixtures::NoisePixels(blocks, 1, bytesPerBlock, seed);
}

// The whole chain of a side x side DXT1 texture, noise blocks.
std::vector<MipmapSpec> Dxt1Chain(int side, bool lz4)
{
    std::vector<MipmapSpec> chain;
    // Halves the side down to 1, so 1024 gives 11 mipmaps and 64 gives 7. The seed moves with the
    // level, which gives each mipmap noise of its own.
    for (int level = side, seed = 1; level >= 1; level /= 2, ++seed) {
        // Sides 2 and 1 still take one whole block, where level / 4 would give 0. For side 1024
        // the chain comes to 87,383 blocks, or 699,064 bytes.
        const int blocks = std::max(1, level / 4);
        chain.push_back({level, level, kravel::fixtures::NoisePixels(blocks * blocks, 1, 8, seed), lz4});
    }
    return chain;
}

// A texture of `images` images, the first of `mipmaps` mipmaps of nothing
// (0 x 0, no bytes), the others of none.
std::string ManyRecords(int images, int mipmaps)
{
    // The builder writes only the headers, with an image count it has no images for; the records
    // are then appended by hand, which keeps hundreds of thousands of them cheap to make. `images`
    // must be at least 1, since images - 1 is turned into an unsigned size below.
    TextureBuilder texture;
    texture.TextureFormat(kravel::fixtures::kRgba8888).Container("TEXB0003").ImageFormat(-1);
    texture.StoredImageCount(images);
    std::string bytes = texture.Build();
    const auto put = [&bytes](std::int32_t value) {
        // Low byte first. The value is made unsigned before the shift, so that a negative one
        // would also give its plain bit pattern.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i)));
    };
    put(mipmaps);
    // Twenty zero bytes are one mipmap record with its sizes and byte count at 0; 65,536 of them
    // make 1,310,720 bytes of input.
    bytes.append(std::size_t{20} * static_cast<std::size_t>(mipmaps), '\0');
    // Four zero bytes are the mipmap count of each further image. For 262,144 images that is
    // 1,048,572 bytes.
    bytes.append(std::size_t{4} * static_cast<std::size_t>(images - 1), '\0');
    return bytes;
}

// One conversion's two figures, both in bytes: the estimate made from the texture's bytes
// beforehand, and the most the conversion held at once beyond what the process held before it.
struct Measured {
    std::uint64_t estimate = 0;
    std::uint64_t peak = 0;
    PKG::TextureConversion conversion;
};

// Estimates first and converts afterwards, with the same settings. The counters cover the whole
// process, so work done on the settings' pool threads counts too, and so would allocations of
// anything else running meanwhile; measurements must not overlap.
Measured Measure(const std::string& bytes, const PKG::ConversionSettings& settings)
{
    // Made before the count is taken, so the reader's own memory is not charged to the conversion.
    const std::shared_ptr<PKG::BinaryReader> reader = PKG::BinaryReader::OverMemory("t.tex", bytes.data(), bytes.size());
    Measured measured;
    measured.estimate = PKG::ConversionWorkingMemory(bytes.data(), bytes.size(), settings);
    // Read after the estimate and right before ResetPeak. The new peak starts from what is held at
    // that moment, so the subtraction below gives only the conversion's growth and does not wrap
    // below zero.
    const std::uint64_t before = kravel::testing::LiveBytes();
    kravel::testing::ResetPeak();
    measured.conversion = PKG::ConvertTexture(*reader, settings);
    // Read once the result has been stored, so the peak covers the output as well as the working
    // memory.
    measured.peak = kravel::testing::PeakBytes() - before;
    return measured;
}

// Measures every case of the table and asks two things: the estimate is never below the peak, and,
// where `close` is set, not far above it either. Without the second check an estimate of any huge
// number would pass.
TEST(ConversionWorkingMemory, IsAnUpperBoundOfWhatConversionsTakeAndCloseToItForNoise)
{
    using namespace kravel::fixtures;
    // Started before any measurement, so that setting up the threads is not part of a peak. The
    // settings below keep its address, so it has to outlive them.
    PKG::ThreadPool pool(4);
    const PKG::ConversionSettings plain;
    // The values go by position: decode, dds, the pool, and a fourth flag that only ddsInPlace
    // sets.
    const PKG::ConversionSettings plainOnPool{false, false, &pool};
    const PKG::ConversionSettings decode{true, false, nullptr};
    const PKG::ConversionSettings decodeOnPool{true, false, &pool};
    const PKG::ConversionSettings dds{false, true, nullptr};
    const PKG::ConversionSettings ddsInPlace{false, true, nullptr, true};
    constexpr int kSide = 1024;
    // 1024 x 1024 pixels of 4 bytes, 4 MiB in all. Formats with fewer channels take a piece from
    // its front: 1 MiB for R8, 2 MiB for RG88.
    const std::string noise = NoisePixels(kSide, kSide, 4, 7);
    // Compresses well, so its PNG is much smaller than its pixels; that is why the gradient cases
    // are not marked close.
    const std::string gradient = GradientPixels(kSide, kSide, 4);
    const std::string zeros(std::size_t{kSide} * kSide * 4, '\0');
    const struct {
        const char* name;
        std::string texture;
        PKG::ConversionSettings settings;
        // Noise: the PNG is as large as the pixels, as the estimate assumes.
        bool close;
    } cases[] = {
        {"raw RGBA", Texture(kRgba8888, {{kSide, kSide, noise}}), plain, true},
        {"LZ4 RGBA", Texture(kRgba8888, {{kSide, kSide, noise, true}}), plain, true},
        {"raw R8", Texture(kR8, {{kSide, kSide, noise.substr(0, kSide * kSide)}}), plain, true},
        {"LZ4 RGBA gradient", Texture(kRgba8888, {{kSide, kSide, gradient, true}}), plain, false},
        {"raw RGBA, -j 4", Texture(kRgba8888, {{kSide, kSide, noise}}), plainOnPool, true},
        {"LZ4 RG88, -j 4", Texture(kRg88, {{kSide, kSide, noise.substr(0, 2 * kSide * kSide), true}}), plainOnPool, true},
        {"LZ4 RGBA gradient, -j 4", Texture(kRgba8888, {{kSide, kSide, gradient, true}}), plainOnPool, false},
        {"RGBA, -d", Texture(kRgba8888, {{kSide, kSide, noise}}), decode, true},
        {"LZ4 RGBA, -d -j 4", Texture(kRgba8888, {{kSide, kSide, noise, true}}), decodeOnPool, true},
        {"RGBA cropped, -d", Texture(kRgba8888, {{kSide, kSide, noise}}, 700, 500), decode, true},
        {"DXT1, -d", Texture(kOpaque7, {{kSide, kSide, NoiseBlocks(kSide, 8, 3)}}), decode, true},
        {"LZ4 DXT5, -d -j 4", Texture(kOpaque4, {{kSide, kSide, NoiseBlocks(kSide, 16, 4), true}}), decodeOnPool, true},
        {"DXT5 cropped, -d", Texture(kOpaque4, {{kSide, kSide, NoiseBlocks(kSide, 16, 5)}}, 1000, 300), decode, true},
        {"DXT1 as stored", Texture(kOpaque7, {{kSide, kSide, NoiseBlocks(kSide, 8, 3)}}), plain, true},
        {"DDS", Texture(kOpaque7, Dxt1Chain(kSide, false)), dds, true},
        {"LZ4 DDS", Texture(kOpaque7, Dxt1Chain(kSide, true)), dds, true},
        {"DDS from the reader", Texture(kOpaque7, Dxt1Chain(kSide, false)), ddsInPlace, true},
        {"embedded PNG", Texture(kRgba8888, {{kSide, kSide, noise}}, 0, 0, kImagePng), plain, true},
        // The mipmaps after the first are checked in one buffer.
        {"unused LZ4 mipmaps",
         Texture(kRgba8888, {{1, 1, "abcd"}, {kSide, kSide, zeros, true}, {kSide, kSide / 2, zeros.substr(0, zeros.size() / 2), true}}),
         plain, true},
        // Records hold little, what they are read into somewhat more.
        {"256 Ki empty images", ManyRecords(262144, 0), plain, true},
        {"64 Ki empty mipmaps", ManyRecords(1, 65536), plain, true},
        {"bad magic", "TEXV0004" + std::string(100, '\0'), plain, false},
        {"truncated", Texture(kRgba8888, {{kSide, kSide, noise}}).substr(0, 2 * kMiB), plain, false},
    };
    // The textures were all built with the table and stay held until the test ends, so they are
    // part of the starting count and not of a peak.
    for (const auto& c : cases) {
        const Measured measured = Measure(c.texture, c.settings);
        EXPECT_GE(measured.estimate, measured.peak) << c.name;
        if (c.close) {
            // Twice the peak plus 1 MiB: a peak of 4 MiB allows an estimate of up to 9 MiB. The
            // added MiB keeps small fixed costs from failing cases whose peak is itself small.
            EXPECT_LE(measured.estimate, 2 * measured.peak + kMiB) << c.name;
        }
        // Printed for passing cases too, so that a drift of the ratio shows before it breaks a
        // bound. A peak of 0 prints 0.00x instead of dividing by it.
        std::printf("%-22s peak %9llu  estimate %9llu  %.2fx\n", c.name,
                    static_cast<unsigned long long>(measured.peak), static_cast<unsigned long long>(measured.estimate),
                    measured.peak ? static_cast<double>(measured.estimate) / static_cast<double>(measured.peak) : 0.0);
    }
}

// Damaged headers and records must not make the estimate fall below what
// the conversion then takes: every byte of the headers and records of a few
// textures, flipped, and the textures cut at every record.
TEST(ConversionWorkingMemory, StaysAnUpperBoundForDamagedTextures)
{
    using namespace kravel::fixtures;
    // Small on purpose: each texture gives hundreds of damaged copies, and each copy is converted
    // once per setting.
    constexpr int kSide = 64;
    const std::string noise = NoisePixels(kSide, kSide, 4, 11);
    TextureBuilder v4;
    v4.TextureFormat(kRgba8888).Container("TEXB0004").ImageFormat(-1).VideoFlag(1);
    v4.Mipmap(kSide, kSide, "\0\0\0\x18" "ftypisom" + noise);
    TextureBuilder images;
    images.TextureFormat(kRgba8888).Container("TEXB0003").ImageFormat(-1).PictureSize(40, 30);
    // The second mipmap is raw and takes a quarter of the noise: 16,384 / 4 = 4,096 bytes, which
    // is 32 x 32 pixels of 4 bytes.
    images.Image().Lz4Mipmap(kSide, kSide, noise).Mipmap(kSide / 2, kSide / 2, noise.substr(0, noise.size() / 4));
    // A second image of one repeated byte, so a short LZ4 block stands for 16,384 bytes and the
    // stored size says little about the decoded one.
    images.Image().Lz4Mipmap(kSide, kSide, std::string(noise.size(), 'a'));
    const std::string textures[] = {
        images.Build(),
        Texture(kOpaque4, {{kSide, kSide, NoiseBlocks(kSide, 16, 2), true}, {kSide / 2, kSide / 2, NoiseBlocks(kSide / 2, 16, 3)}}, 50, 60),
        Texture(kOpaque7, Dxt1Chain(kSide, false)),
        v4.Build(),
    };
    PKG::ThreadPool pool(3);
    // In order: as stored, the same on the pool, decoded, decoded on the pool, DDS, and DDS with
    // the fourth flag set.
    const PKG::ConversionSettings settings[] = {
        {}, {false, false, &pool}, {true, false, nullptr}, {true, false, &pool}, {false, true, nullptr}, {false, true, nullptr, true}};
    int checked = 0;
    for (const std::string& texture : textures) {
        // The headers and records lie before the first mipmap's bytes and
        // between the others'; flipping the first 160 bytes and cutting at
        // every tenth reaches all of them in these textures.
        std::vector<std::string> damaged;
        for (std::size_t at = 0; at < 160 && at < texture.size(); ++at) {
            // For a count stored as 0x01, the three masks give 0x00, 0x81 and 0xfe: one off, the
            // top bit set, and all bits turned.
            for (const char flip : {'\x01', '\x80', '\xff'}) {
                std::string copy = texture;
                copy[at] = static_cast<char>(copy[at] ^ flip);
                damaged.push_back(std::move(copy));
            }
        }
        // Starts at length 0, so the empty input is among the cuts.
        for (std::size_t at = 0; at < texture.size(); at += 10) damaged.push_back(texture.substr(0, at));
        for (const std::string& bytes : damaged) {
            for (const PKG::ConversionSettings& setting : settings) {
                const Measured measured = Measure(bytes, setting);
                // Stops at the first failure, since one wrong estimate would tend to fail for many
                // copies alike. When the kept size equals the full size, the copy had a byte
                // flipped; otherwise it was cut at the size shown.
                ASSERT_GE(measured.estimate, measured.peak) << "texture of " << texture.size() << " bytes, "
                                                            << bytes.size() << " kept, decode " << setting.decode
                                                            << " dds " << setting.dds;
                ++checked;
            }
        }
    }
    // Guards against a pass in which no copy was measured at all.
    EXPECT_GT(checked, 0);
}

// Converts each texture under a ceiling on the process's memory and checks three things together:
// the outOfMemory flag, whether there is output, and the last message. Cases without a ceiling
// show that other failures do not set the flag.
TEST(ConversionWorkingMemory, SaysOutOfMemoryExactlyWhereMemoryRanOut)
{
    using namespace kravel::fixtures;
    constexpr int kSide = 1024;
    const std::string noise = NoisePixels(kSide, kSide, 4, 9);
    // 4 * 1024 * 1024 * 4 bytes are 16 MiB, the pixels of a 2048 x 2048 RGBA mipmap. That is four
    // times the ceiling of the first case, while the LZ4 block in the file stays small.
    const std::string zeros(std::size_t{4} * kSide * kSide * 4, '\0');
    PKG::ThreadPool pool(3);
    const PKG::ConversionSettings plain;
    const PKG::ConversionSettings plainOnPool{false, false, &pool};
    const PKG::ConversionSettings decode{true, false, nullptr};
    // A block whose first sequence copies from before the start.
    TextureBuilder badLz4;
    badLz4.TextureFormat(kRgba8888).Container("TEXB0003").ImageFormat(-1);
    // The token 0x0f announces no literals and a long match, and 0xffff is the match's offset:
    // 65,535 bytes back, when nothing has been decoded yet. The block is added as a raw mipmap and
    // marked as compressed afterwards, so these bytes go into the file as they are.
    badLz4.Mipmap(64, 64, std::string("\x0f\xff\xff") + std::string(97, '\0'))
        .CompressionFlag(1)
        .DecompressedSize(64 * 64 * 4);
    const struct {
        const char* name;
        std::string texture;
        PKG::ConversionSettings settings;
        // The ceiling above what is held before, or 0 for none.
        std::uint64_t ceiling;
        bool outOfMemory;
        // Empty means that output is expected and no message is checked.
        std::string lastLine;
    } cases[] = {
        {"decompressing the first mipmap", Texture(kRgba8888, {{2 * kSide, 2 * kSide, zeros, true}}), plain, 4 * kMiB,
         true, "not enough memory for texture"},
        // A later block is checked without storing what it decodes to: the
        // 16 MiB it claims are never asked for.
        {"checking a later mipmap", Texture(kRgba8888, {{1, 1, "abcd"}, {2 * kSide, 2 * kSide, zeros, true}}), plain,
         kMiB, false, ""},
        {"checking a later mipmap of a texture cut short",
         Texture(kRgba8888, {{1, 1, "abcd"}, {2 * kSide, 2 * kSide, zeros, true}, {kSide, kSide, noise}})
             .substr(0, 200000),
         plain, kMiB, false, "truncated texture"},
        {"stb_image_write's PNG", Texture(kRgba8888, {{kSide, kSide, noise}}), plain, 5 * kMiB, true,
         "not enough memory for texture"},
        {"the PNG made on the pool", Texture(kRgba8888, {{kSide, kSide, noise}}), plainOnPool, 5 * kMiB, true,
         "not enough memory for texture"},
        {"the PNG made on the pool, short of memory after the rows", Texture(kRgba8888, {{kSide, kSide, noise}}),
         plainOnPool, 9 * kMiB, true, "not enough memory for texture"},
        {"converted on the pool", Texture(kRgba8888, {{kSide, kSide, noise}}), plainOnPool, 0, false, ""},
        {"the banded PNG of -d", Texture(kRgba8888, {{kSide, kSide, noise}}), decode, 3 * kMiB, true,
         "not enough memory for texture"},
        {"a bad LZ4 block", badLz4.Build(), plain, 0, false, "LZ4 decompression failed"},
        {"converted", Texture(kRgba8888, {{kSide, kSide, noise}}), plain, 0, false, ""},
        {"cut short", Texture(kRgba8888, {{kSide, kSide, noise}}).substr(0, 1000), plain, 0, false,
         "truncated texture"},
    };
    for (const auto& c : cases) {
        // Made ahead of the ceiling, so that a shortage can only strike inside the conversion.
        const std::shared_ptr<PKG::BinaryReader> reader =
            PKG::BinaryReader::OverMemory("t.tex", c.texture.data(), c.texture.size());
        // SetCeiling takes an absolute figure, so the case's allowance goes on top of what is held
        // now; 5 MiB allowed with 40 MiB held gives a ceiling of 45 MiB. A case with 0 skips the
        // call and runs without a limit.
        if (c.ceiling) kravel::testing::SetCeiling(kravel::testing::LiveBytes() + c.ceiling);
        PKG::TextureConversion conversion = PKG::ConvertTexture(*reader, c.settings);
        // Lifted before the checks, because GoogleTest and the strings below allocate too and
        // would fail under it.
        kravel::testing::SetCeiling(0);
        EXPECT_EQ(conversion.outOfMemory, c.outOfMemory) << c.name;
        // Output is expected exactly when no failure is: neither a message nor a shortage of
        // memory.
        EXPECT_EQ(conversion.HasOutput(), c.lastLine.empty() && !c.outOfMemory) << c.name;
        if (!c.lastLine.empty()) {
            // Must stop here when there are no lines, since back() on an empty vector is
            // undefined.
            ASSERT_FALSE(conversion.outcome.lines.empty()) << c.name;
            EXPECT_EQ(conversion.outcome.lines.back().text, c.lastLine) << c.name;
        }
    }
}

}  // namespace

namespace {

// The CRC that ends each PNG chunk, worked out bit by bit without a table. The register starts as
// all ones and is inverted at the end, so empty input gives 0.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Through unsigned char, because a signed char such as 0x89 would widen to 0xFFFFFF89 and
        // disturb the upper bits.
        crc ^= static_cast<unsigned char>(c);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers high byte first: 13 becomes 00 00 00 0D. The braces build the string
// from four characters, so zero bytes are kept.
std::string BigEndian32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A chunk whose length claims far more than the file holds: libpng would set
// the whole length aside before it found the file too short.
TEST(PictureMemory, AChunkGetsNoMoreMemoryThanTheFileHolds)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // Width 5, height 3, then bit depth 8, colour type 4 (grey with alpha) and three zero bytes.
    // The explicit length 5 is needed because the text would otherwise end at its first zero byte.
    const std::string header = "IHDR" + BigEndian32(5) + BigEndian32(3) + std::string("\x08\x04\x00\x00\x00", 5);
    // The length counts the 13 data bytes alone, while the CRC covers the chunk's type as well.
    // Both must be right, so that the reader gets past this chunk to the next.
    png += BigEndian32(13) + header + BigEndian32(Crc32(header));
    // Claims 1,375,731,713 bytes, about 1.3 GiB, and is followed by 64. The figure is below PNG's
    // limit of 2^31 - 1 for a chunk, so the length alone does not make it invalid.
    png += BigEndian32(0x52000001u) + "sPLT" + std::string(64, 'p');
    const std::uint64_t before = kravel::testing::LiveBytes();
    kravel::testing::ResetPeak();
    const PKG::PngReadOutcome read =
        PKG::ReadPng(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), PKG::kMaxEncodedPictureBytes);
    const std::uint64_t peak = kravel::testing::PeakBytes() - before;
    EXPECT_FALSE(read.Succeeded());
    // The file is far below 1 KiB, so 1 MiB leaves ample room for the reader's own state and still
    // fails if the claimed length is ever set aside.
    EXPECT_LT(peak, 1 * kMiB);
}

}  // namespace
