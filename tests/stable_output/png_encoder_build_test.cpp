// kravel compiles stb_image_write's implementation itself. Its PNG files must
// be byte for byte the ones the system's prebuilt library makes, which this
// test loads on its own (local symbols) and runs on the same pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "prebuilt_png_encoder.h"
#include "support/pixel_patterns.h"
#include "texture/png_encoder.h"
#include "texture/stb_png_write.h"


namespace {

using kravel::testing::PngToMem;

struct Case {
    const char* name;
    int width;
    int height;
    int channels;
    std::string (*pixels)(int, int, int);
};

std::string Mixed(int w, int h, int c) { return kravel::fixtures::MixedPixels(w, h, c, 17); }
std::string Noise(int w, int h, int c) { return kravel::fixtures::NoisePixels(w, h, c, 5); }
std::string Flat(int w, int h, int c) { return kravel::fixtures::FlatPixels(w, h, c, 200); }

// Each filter wins somewhere in these, and the compressor meets long
// matches, short ones and none; odd widths leave rows unaligned.
const Case kCases[] = {
    {"rgba_mixed_1024", 1024, 1024, 4, Mixed},
    {"rgba_gradient_333x77", 333, 77, 4, kravel::fixtures::GradientPixels},
    {"rgba_noise_129", 129, 129, 4, Noise},
    {"r8_mixed_1000x600", 1000, 600, 1, Mixed},
    {"r8_flat_1x1", 1, 1, 1, Flat},
    {"rg88_mixed_513", 513, 513, 2, Mixed},
    {"rg88_gradient_2048x8", 2048, 8, 2, kravel::fixtures::GradientPixels},
};

PKG::TexMipmap MipmapOf(const Case& c, const std::string& pixels)
{
    PKG::TexMipmap mipmap;
    mipmap.width = c.width;
    mipmap.height = c.height;
    mipmap.format = c.channels == 4   ? PKG::MipmapFormat::RGBA8888
                    : c.channels == 1 ? PKG::MipmapFormat::R8
                                      : PKG::MipmapFormat::RG88;
    mipmap.data.assign(pixels.begin(), pixels.end());
    return mipmap;
}

TEST(PngEncoderBuild, BytesEqualThePrebuiltLibrarys)
{
    std::string why;
    bool missingHere = false;
    const PngToMem prebuilt = kravel::testing::LoadPrebuiltPngEncoder(why, missingHere);
    if (missingHere) GTEST_SKIP() << why;
    ASSERT_NE(prebuilt, nullptr) << why;
    ASSERT_NE(prebuilt, &stbi_write_png_to_mem) << "the loaded library resolved to kravel's own encoder";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string pixels = c.pixels(c.width, c.height, c.channels);
        PKG::TexMipmap mipmap = MipmapOf(c, pixels);

        const PKG::PngFile ours = PKG::EncodePng(mipmap);
        ASSERT_TRUE(ours.bytes);
        int length = 0;
        unsigned char* theirs = prebuilt(mipmap.data.data(), c.width * c.channels, c.width, c.height, c.channels,
                                         &length);
        ASSERT_NE(theirs, nullptr);
        const std::string expected(reinterpret_cast<const char*>(theirs), static_cast<std::size_t>(length));
        std::free(theirs);
        const std::string actual(reinterpret_cast<const char*>(ours.bytes.get()), ours.size);
        EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size();
    }
}

}  // namespace

namespace {

// The encoder hands the pixels back before it compresses, and what it makes
// is the same file.
TEST(PngEncoderBuild, ReleasingTheDataKeepsTheBytes)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string pixels = c.pixels(c.width, c.height, c.channels);
        PKG::TexMipmap mipmap = MipmapOf(c, pixels);
        const PKG::PngFile kept = PKG::EncodePng(mipmap);
        ASSERT_EQ(mipmap.data.size(), pixels.size());

        const PKG::PngFile released = PKG::EncodePngReleasingData(mipmap);
        EXPECT_EQ(mipmap.data.capacity(), 0u) << "the pixels were still held after encoding";
        ASSERT_TRUE(kept.bytes && released.bytes);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(kept.bytes.get()), kept.size) ==
                    std::string(reinterpret_cast<const char*>(released.bytes.get()), released.size));
    }
}

}  // namespace
