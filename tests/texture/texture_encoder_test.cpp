// Textures made from pictures, read back by kravel's own reader: the mipmap
// chain and its filter, the DXT blocks against libsquish's CompressImage, LZ4
// blocks through liblz4's decoder, every container version, the sizes of a
// padded DXT picture, and what a template texture decides.

#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "texture/block_decoder.h"
#include "texture/block_encoder.h"
#include "texture/lz4_compress.h"
#include "texture/lz4_decompress.h"
#include "texture/mipmap_chain.h"
#include "texture/tex_reader.h"
#include "texture/texture_encoder.h"
#include "texture/texture_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using PKG::EncodeFormat;
using PKG::Picture;

// Bytes depend on position alone, so repeated calls give equal pictures. The last channel, unless
// it is the only one, stays in 128 to 255, which DXT1's one-bit alpha keeps opaque. Pixel (1, 2)
// with four channels is 71, 142, 213, 137.
Picture Gradient(std::int32_t width, std::int32_t height, int channels = 4)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                picture.pixels.push_back(static_cast<std::uint8_t>(c == channels - 1 && channels != 1
                                                                       ? 128 + (x * 7 + y) % 128
                                                                       : (x * 13 + y * 29 + c * 71) % 256));
    return picture;
}

// Uses EXPECT because gtest's ASSERT cannot leave a function that returns a value: a failed read
// is recorded and the texture still handed back.
PKG::Tex ReadBack(const Bytes& file)
{
    const auto reader = PKG::BinaryReader::OverMemory("t.tex", file.data(), file.size());
    PKG::Outcome read;
    PKG::Tex tex = PKG::ReadTex(*reader, read);
    EXPECT_TRUE(read.Ok());
    return tex;
}

PKG::EncodeOutcome Encode(Picture picture, const PKG::EncodeSettings& settings)
{
    PKG::PictureFile file;
    file.picture = std::move(picture);
    // Not a real PNG: these bytes come back only when a texture embeds the file itself, which is
    // how the template test recognises that path.
    file.bytes = {'p', 'n', 'g'};
    return PKG::EncodeTexture(std::move(file), settings);
}

TEST(MipmapChainTest, BoxFilterWeightsColoursByAlphaAndHalvesDownToOnePixel)
{
    // One opaque red pixel among three transparent green ones: the colour is
    // red (green would bleed in without the weights), alpha the average.
    Picture spot;
    spot.width = 2;
    spot.height = 2;
    spot.pixels = {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0};
    const std::vector<Picture> two = PKG::MipmapChain(spot, 2, nullptr);
    // Red is 255 * 255 / 255, as the green pixels weigh nothing; alpha is 255 / 4 = 63.75, rounded
    // to 64.
    EXPECT_EQ(two[1].pixels, (Bytes{255, 0, 0, 64}));

    // 5 x 3 grey: 2 x 1 leaves out the last column and row, then 1 x 1.
    Picture grey;
    grey.width = 5;
    grey.height = 3;
    grey.channels = 1;
    grey.pixels = {0, 4, 8, 12, 200, 100, 104, 108, 112, 200, 250, 250, 250, 250, 250};
    EXPECT_EQ(PKG::FullChainLength(5, 3), 3);
    const std::vector<Picture> chain = PKG::MipmapChain(grey, 3, nullptr);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].width, 2);
    EXPECT_EQ(chain[1].height, 1);
    // (0 + 4 + 100 + 104) / 4 = 52 and (8 + 12 + 108 + 112) / 4 = 60. The 200s and 250s at the
    // edges would raise these if they were averaged in.
    EXPECT_EQ(chain[1].pixels, (Bytes{52, 60}));
    EXPECT_EQ(chain[2].width, 1);
    EXPECT_EQ(chain[2].pixels, (Bytes{56}));

    PKG::ThreadPool pool(4);
    const Picture big = Gradient(301, 77);
    // 301 halves to 150, 75, 37, 18, 9, 4, 2 and 1, so nine levels are the full chain and its last
    // is one pixel. A pool may split the work but not change the result.
    EXPECT_EQ(PKG::MipmapChain(big, 9, &pool).back().pixels, PKG::MipmapChain(big, 9, nullptr).back().pixels);
}

// 13 x 7 takes 4 x 2 blocks, the last column one pixel wide and the last row three high. The
// encoder has to treat pixels outside the picture as libsquish does, or the edge blocks differ.
TEST(BlockEncoderTest, BlocksEqualCompressImageForEveryThreadCount)
{
    const Picture picture = Gradient(13, 7);
    for (const PKG::BlockFormat format : {PKG::BlockFormat::Dxt1, PKG::BlockFormat::Dxt3, PKG::BlockFormat::Dxt5}) {
        for (const PKG::BlockQuality quality : {PKG::BlockQuality::Normal, PKG::BlockQuality::Best}) {
            const int flags = PKG::SquishEncodeFlags(format, quality);
            // Eight blocks take 64 bytes in DXT1 and 128 in DXT3 and DXT5. Vector equality
            // compares lengths too, so a block more or less also fails.
            Bytes expected(static_cast<std::size_t>(squish::GetStorageRequirements(13, 7, flags)));
            squish::CompressImage(picture.pixels.data(), 13, 7, expected.data(), flags);
            for (const int threads : {1, 3, 8}) {
                PKG::ThreadPool pool(threads);
                EXPECT_EQ(PKG::EncodeBlocks(format, quality, picture.pixels.data(), 13, 7, &pool), expected)
                    << "flags " << flags << ", " << threads << " threads";
            }
        }
    }
}

// Fast is not held to libsquish's bytes as the other qualities are. It has to give the same bytes
// with and without a pool, err no more than the range fit, and keep a transparent pixel.
TEST(BlockEncoderTest, FastBlocksStayCloseKeepTransparencyAndIgnoreThreads)
{
    Picture picture = Gradient(13, 7);
    picture.pixels[3] = 0;  // one transparent pixel in the first block
    for (const PKG::BlockFormat format : {PKG::BlockFormat::Dxt1, PKG::BlockFormat::Dxt3, PKG::BlockFormat::Dxt5}) {
        SCOPED_TRACE(PKG::BlockFormatName(format));
        const Bytes one = PKG::EncodeBlocks(format, PKG::BlockQuality::Fast, picture.pixels.data(), 13, 7, nullptr);
        PKG::ThreadPool pool(5);
        EXPECT_EQ(PKG::EncodeBlocks(format, PKG::BlockQuality::Fast, picture.pixels.data(), 13, 7, &pool), one);
        // No farther from the picture than libsquish's range fit.
        const int rangeFlags = PKG::SquishEncodeFlags(format, PKG::BlockQuality::Fast);
        Bytes range(one.size());
        squish::CompressImage(picture.pixels.data(), 13, 7, range.data(), rangeFlags);
        // Sums squared differences. Indexing the picture alongside relies on the decoder cropping
        // to 13 * 7 * 4 = 364 bytes instead of returning whole blocks. The largest sum, 364 * 255
        // * 255, is about 23.7 million and fits a 32-bit long.
        auto error = [&](const Bytes& blocks) {
            const PKG::BlockDecodeOutcome decoded = PKG::DecodeBlocks(format, 13, 7, blocks.data(), blocks.size());
            EXPECT_TRUE(decoded.Succeeded());
            long sum = 0;
            for (std::size_t i = 0; i < decoded.rgba.size(); ++i) {
                const long d = decoded.rgba[i] - picture.pixels[i];
                // Every fourth byte is alpha. DXT1 has one bit for it and cannot hold the
                // gradient's 128 to 255, so only DXT3 and DXT5 are judged on it.
                if (i % 4 != 3 || format != PKG::BlockFormat::Dxt1) sum += d * d;
            }
            return sum;
        };
        EXPECT_LE(error(one), error(range));
        const PKG::BlockDecodeOutcome decoded = PKG::DecodeBlocks(format, 13, 7, one.data(), one.size());
        // The alpha set to 0 above. DXT1 must return exactly 0; the others may be off by 17, one
        // step of DXT3's four-bit alpha (255 / 15).
        EXPECT_LE(decoded.rgba[3], format == PKG::BlockFormat::Dxt1 ? 0 : 17);
    }
}

TEST(Lz4CompressTest, BlocksDecodeThroughLiblz4AndOnlySmallerOnesAreKept)
{
    Bytes repetitive(100000);
    // Evaluates as (i % 251) / 3: values 0 to 83, repeating every 251 bytes, so LZ4 finds long
    // matches.
    for (std::size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<std::uint8_t>(i % 251 / 3);
    const auto block = PKG::Lz4CompressIfSmaller(repetitive.data(), repetitive.size());
    ASSERT_TRUE(block.has_value());
    EXPECT_LT(block->size(), repetitive.size());
    EXPECT_EQ(PKG::Lz4Decompress(block->data(), block->size(), static_cast<std::int32_t>(repetitive.size())), repetitive);

    Bytes noise(4096);
    std::uint32_t state = 1;
    // A linear congruential generator with a fixed seed gives the same noise each run, wrapping as
    // unsigned arithmetic does. It takes the top byte because the low bits repeat after short
    // periods.
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
    EXPECT_FALSE(PKG::Lz4CompressIfSmaller(noise.data(), noise.size()).has_value());
    EXPECT_FALSE(PKG::Lz4CompressIfSmaller(noise.data(), 0).has_value());
}

TEST(TextureWriterTest, EveryContainerReadsBackAsWritten)
{
    for (const char* container : {"TEXB0001", "TEXB0002", "TEXB0003", "TEXB0004"}) {
        SCOPED_TRACE(container);
        PKG::EncodedTexture texture;
        texture.container = container;
        texture.header = {8, 3, 4, 2, 3, 1, -77};
        // Format 8 reads back as RG88, two bytes a pixel, so 4 x 2 needs 16 bytes. The last value
        // is the decompressed length, given for plain levels too.
        texture.mipmaps.push_back({4, 2, Bytes(16, 'a'), false, 16});
        // TEXB0001 cannot hold compressed mipmaps, so its second level is stored plain.
        const bool lz4 = std::string(container) != "TEXB0001";
        // Four literals, no match: the one LZ4 block of "bbbb".
        const Bytes packed{0x40, 'b', 'b', 'b', 'b'};
        // Five bytes for four is a block Lz4CompressIfSmaller would not keep. Writing it directly
        // gives the reader a level whose stored and decompressed lengths differ.
        texture.mipmaps.push_back({2, 1, lz4 ? packed : Bytes(4, 'b'), lz4, 4});
        const PKG::Tex tex = ReadBack(PKG::SerializeTexture(texture));
        EXPECT_EQ(tex.container.magic, container);
        EXPECT_EQ(tex.header.textureFormat, 8);
        EXPECT_EQ(tex.header.flags, 3);
        EXPECT_EQ(tex.header.extra1, 4);
        EXPECT_EQ(tex.header.extra4, 1);
        EXPECT_EQ(tex.header.extra5, -77);
        EXPECT_EQ(tex.container.imageFormat, -1);
        ASSERT_EQ(tex.container.images.size(), 1u);
        const auto& mipmaps = tex.container.images[0].mipmaps;
        ASSERT_EQ(mipmaps.size(), 2u);
        EXPECT_EQ(mipmaps[0].format, PKG::MipmapFormat::RG88);
        EXPECT_EQ(mipmaps[0].data, Bytes(16, 'a'));
        EXPECT_EQ(mipmaps[1].width, 2);
        EXPECT_EQ(mipmaps[1].data, Bytes(4, 'b'));
    }
}

// The 10 x 7 picture grows to multiples of 4, 12 x 8, or to powers of two, 16 x 8. The chain
// follows the padded size: 12 x 8, 6 x 4, 3 x 2, 1 x 1 makes four levels, and 16 x 8 makes five.
TEST(TextureEncoderTest, DxtPicturesArePaddedAndNamedInTheExtras)
{
    struct Case {
        const char* name;
        bool pow2;
        std::int32_t likeWidth;  // 0: no template
        std::int32_t width, height, mipmaps;
    } const cases[] = {
        {"multiple of 4", false, 0, 12, 8, 4},
        {"--pow2", true, 0, 16, 8, 5},
        {"template of powers of two", false, 256, 16, 8, 5},
        {"template of another size", false, 100, 12, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PKG::EncodeSettings settings;
        settings.pow2 = c.pow2;
        if (c.likeWidth != 0) {
            PKG::TextureTemplate like;
            like.container = "TEXB0003";
            like.textureFormat = 7;
            like.width = c.likeWidth;
            // A power of two in each template case, so the width alone decides: 256 leads to
            // powers of two, 100 to multiples of 4.
            like.height = 64;
            // More than either chain has: a template's count is cut to the chain, while an
            // explicit --mipmaps beyond it is refused.
            like.mipmaps = 20;
            settings.like = like;
        }
        const PKG::EncodeOutcome outcome = Encode(Gradient(10, 7), settings);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
        const PKG::Tex tex = ReadBack(PKG::SerializeTexture(outcome.texture));
        EXPECT_EQ(tex.header.textureFormat, c.likeWidth != 0 ? 7 : 4);
        EXPECT_EQ(tex.header.extra1, c.width);
        EXPECT_EQ(tex.header.extra2, c.height);
        EXPECT_EQ(tex.header.extra3, 10);
        EXPECT_EQ(tex.header.extra4, 7);
        const auto& mipmaps = tex.container.images.at(0).mipmaps;
        ASSERT_EQ(static_cast<std::int32_t>(mipmaps.size()), c.mipmaps);
        EXPECT_EQ(mipmaps[0].width, c.width);
        EXPECT_EQ(mipmaps[0].height, c.height);
        // Below 4 x 4 a level is still one whole block.
        EXPECT_EQ(mipmaps.back().width, 1);
        // Format 7, from the template, is DXT1 at 8 bytes a block; format 4, used without a
        // template, takes 16.
        EXPECT_EQ(mipmaps.back().data.size(), c.likeWidth != 0 ? 8u : 16u);
    }
}

// Messages are compared whole, so rewording a refusal means changing it here too. likeIsSubject
// separates complaints about the template from those about the picture or the options alone.
TEST(TextureEncoderTest, RefusalsNameWhatIsWrong)
{
    PKG::TextureTemplate old;
    old.container = "TEXB0001";
    old.textureFormat = 0;
    PKG::TextureTemplate video = old;
    video.container = "TEXB0004";
    video.isVideo = true;
    PKG::TextureTemplate jpeg = old;
    jpeg.container = "TEXB0003";
    jpeg.imageFormat = 2;
    PKG::TextureTemplate strange = old;
    strange.textureFormat = 5;

    PKG::EncodeSettings lz4Old;
    lz4Old.lz4 = true;
    lz4Old.like = old;
    PKG::EncodeSettings r8;
    r8.format = EncodeFormat::R8;
    PKG::EncodeSettings tooMany;
    // The picture is padded to 12 x 8, whose chain has four levels, so five is the first count
    // refused.
    tooMany.mipmaps = 5;
    PKG::EncodeSettings likeVideo;
    likeVideo.like = video;
    PKG::EncodeSettings likeJpeg;
    likeJpeg.like = jpeg;
    PKG::EncodeSettings likeStrange;
    likeStrange.like = strange;

    const struct {
        const PKG::EncodeSettings& settings;
        std::string failure;
        bool likeIsSubject;
    } cases[] = {
        {lz4Old, "--lz4: container TEXB0001 cannot hold compressed mipmaps", true},
        {r8, "picture has colours, and r8 holds grey alone", false},
        {tooMany, "--mipmaps 5: a 12x8 mipmap has a chain of 4", false},
        {likeVideo, "the texture to take after holds no picture", true},
        {likeJpeg, "the texture to take after embeds an image file of another kind than the picture", true},
        {likeStrange, "the texture to take after has texture format 5, which kravel does not encode; give --format",
         true},
    };
    for (const auto& c : cases) {
        const PKG::EncodeOutcome outcome = Encode(Gradient(10, 7), c.settings);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.likeIsSubject, c.likeIsSubject) << c.failure;
    }
}

TEST(TextureEncoderTest, TemplateDecidesAllButThePixelsAndEmbedsItsKindOfFile)
{
    PKG::TextureTemplate like;
    like.container = "TEXB0004";
    like.textureFormat = 0;
    like.flags = 6;
    like.extra5 = 1234;
    like.lz4 = true;
    like.mipmaps = 2;
    like.width = 9;
    like.height = 9;
    PKG::EncodeSettings settings;
    settings.like = like;
    Picture flat = Gradient(20, 6);
    // Each pixel becomes 0, 60, 120, 180, so the level shrinks under LZ4. That matters because
    // compressed blocks are kept only when smaller, and the test expects lz4 to be set.
    for (std::size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = static_cast<std::uint8_t>(i % 4 * 60);
    PKG::EncodeOutcome outcome = Encode(flat, settings);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
    PKG::Tex tex = ReadBack(PKG::SerializeTexture(outcome.texture));
    EXPECT_EQ(tex.container.magic, "TEXB0004");
    EXPECT_EQ(tex.header.flags, 6);
    EXPECT_EQ(tex.header.extra5, 1234);
    ASSERT_EQ(tex.container.images.at(0).mipmaps.size(), 2u);
    // Checked on the encoder's result because the reader returns the bytes already decompressed.
    EXPECT_TRUE(outcome.texture.mipmaps[0].lz4);
    EXPECT_EQ(tex.container.images[0].mipmaps[0].format, PKG::MipmapFormat::RGBA8888);
    EXPECT_EQ(tex.container.images[0].mipmaps[0].data, flat.pixels);

    // An explicit format wins over the template's.
    settings.format = EncodeFormat::Rg88;
    Picture grey = Gradient(4, 4, 2);
    outcome = Encode(grey, settings);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
    EXPECT_EQ(ReadBack(PKG::SerializeTexture(outcome.texture)).container.images[0].mipmaps[0].data, grey.pixels);

    // A texture that embeds a PNG embeds the picture's file as it is.
    like.container = "TEXB0003";
    like.imageFormat = 13;
    like.lz4 = false;
    // settings holds its own copy of the template, so edits to like count only once it is assigned
    // again.
    settings.like = like;
    settings.format.reset();
    outcome = Encode(Gradient(5, 3), settings);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
    tex = ReadBack(PKG::SerializeTexture(outcome.texture));
    EXPECT_EQ(tex.container.imageFormat, 13);
    EXPECT_EQ(tex.container.images.at(0).mipmaps.at(0).data, (Bytes{'p', 'n', 'g'}));
    EXPECT_EQ(tex.container.images[0].mipmaps[0].width, 5);
}

TEST(TextureEncoderTest, DdsLevelsAreKeptAsStored)
{
    PKG::PictureFile dds;
    dds.kind = PKG::PictureFile::Kind::Dds;
    dds.blocks.format = PKG::BlockFormat::Dxt1;
    // At 8 bytes a DXT1 block, 8 x 4 takes two blocks and the smaller levels one each. Distinct
    // fill bytes would reveal swapped or re-encoded levels.
    dds.blocks.levels = {{8, 4, Bytes(16, 1)}, {4, 2, Bytes(8, 2)}, {2, 1, Bytes(8, 3)}};
    PKG::TextureTemplate like;
    like.container = "TEXB0002";
    // Disagrees with the DXT1 blocks, and the header still comes back as 7: stored blocks outrank
    // a template's format, whereas a conflicting explicit format is refused.
    like.textureFormat = 4;
    like.width = 8;
    like.height = 4;
    // The template shares the DDS picture's 8 x 4 size, and its extras must return unchanged. No
    // level is 16 wide, so a value worked out from the levels would fail.
    like.extra1 = 16;
    like.extra2 = 4;
    like.extra3 = 7;
    like.extra4 = 3;
    PKG::EncodeSettings settings;
    settings.like = like;
    const PKG::EncodeOutcome outcome = PKG::EncodeTexture(dds, settings);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.failure;
    const PKG::Tex tex = ReadBack(PKG::SerializeTexture(outcome.texture));
    EXPECT_EQ(tex.header.textureFormat, 7);
    EXPECT_EQ(tex.header.extra1, 16);
    EXPECT_EQ(tex.header.extra2, 4);
    EXPECT_EQ(tex.header.extra3, 7);
    EXPECT_EQ(tex.header.extra4, 3);
    const auto& mipmaps = tex.container.images.at(0).mipmaps;
    ASSERT_EQ(mipmaps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(mipmaps[i].data, dds.blocks.levels[i].blocks);

    settings.format = EncodeFormat::Dxt5;
    EXPECT_EQ(PKG::EncodeTexture(dds, settings).failure,
              "--format dxt5: the DDS picture holds dxt1 blocks, which are kept as they are");
    settings.format.reset();
    // A full chain from 8 x 4 would end in a fourth level, 1 x 1, but the DDS stores three and no
    // further one is made.
    settings.mipmaps = 4;
    EXPECT_EQ(PKG::EncodeTexture(dds, settings).failure, "--mipmaps 4: the DDS picture holds 3");
}

}  // namespace
