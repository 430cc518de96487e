// kravel's compressor against stb_image_write's own: for every input, the
// same zlib stream byte for byte; and a texture's PNG made on the pool, the
// same file as stb_image_write makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/thread_pool.h"
#include "support/pixel_patterns.h"
#include "texture/png_encoder.h"
#include "texture/stb_compatible_deflate.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace {

std::vector<std::uint8_t> StbStream(std::vector<std::uint8_t> data)
{
    int length = 0;
    unsigned char* stream = stbi_zlib_compress(data.data(), static_cast<int>(data.size()), &length, 8);
    std::vector<std::uint8_t> bytes(stream, stream + length);
    std::free(stream);
    return bytes;
}

std::vector<std::uint8_t> OurStream(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out(PKG::StbCompatibleDeflateBound(data.size()));
    out.resize(PKG::StbCompatibleDeflate(data.data(), data.size(), out.data()));
    return out;
}

// Inputs whose matching ends up in every corner of the compressor: no
// matches at all (stored blocks), runs, periods and a match at the window's
// edge, lists
// full and trimmed all the time (few symbols), and the mixtures that image
// rows are.
std::vector<std::uint8_t> Input(const std::string& kind, std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = 0;
        if (kind == "noise" || kind == "edge of the window") byte = static_cast<std::uint8_t>(random());
        if (kind == "zeros") byte = 0;
        if (kind == "few symbols") byte = static_cast<std::uint8_t>(random() % 3);
        if (kind == "period 32767") byte = i < 32767 ? static_cast<std::uint8_t>(random()) : data[i - 32767];
        if (kind == "period 32768") byte = i < 32768 ? static_cast<std::uint8_t>(random()) : data[i - 32768];
        if (kind == "runs") byte = static_cast<std::uint8_t>((i / (1 + random() % 700)) % 5);
        if (kind == "rows") {
            const std::size_t x = i % 1027;
            const std::size_t y = i / 1027;
            byte = x == 0 ? static_cast<std::uint8_t>(y % 5)
                          : static_cast<std::uint8_t>((x * y / 97 + (random() % 11 == 0 ? random() % 4 : 0)) & 0xff);
        }
        if (kind == "copies") {
            // Stretches copied from far and near, with small changes.
            byte = static_cast<std::uint8_t>(random());
            if (i > 300 && random() % 64 != 0) {
                const std::size_t back = 1 + (i * 2654435761u >> 7) % std::min<std::size_t>(i, 40000);
                byte = data[i - back / 64 * 64 - 1] + (random() % 200 == 0);
            }
        }
        data[i] = byte;
    }
    if (kind == "edge of the window" && size > 70000) {
        // At 40000 a 3-byte match 100 back; the next position repeats what
        // lies 32768 before it, one byte beyond the lazy step's window.
        const std::size_t at = 40000;
        for (std::size_t j = at; j < at + 3; ++j) data[j] = data[j - 100];
        for (std::size_t j = at + 1; j < at + 3; ++j) data[j - 32768] = data[j];
        for (std::size_t j = at + 3; j < at + 2000; ++j) data[j] = data[j - 32768];
        // Zeros after it, so that the stream is not stored blocks.
        std::fill(data.begin() + static_cast<long>(at + 2000), data.end(), 0);
    }
    return data;
}

TEST(StbCompatibleDeflate, MakesStbImageWritesStreamForEveryInput)
{
    const std::vector<std::string> kinds = {"noise", "zeros", "few symbols", "period 32767", "period 32768",
                                            "runs",  "rows",  "copies", "edge of the window"};
    for (const std::string& kind : kinds) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4},
                                       std::size_t{300}, std::size_t{70000}, std::size_t{400000}}) {
            const std::vector<std::uint8_t> data = Input(kind, size, static_cast<std::uint32_t>(size + kind.size()));
            EXPECT_EQ(OurStream(data), StbStream(data)) << kind << ", " << size << " bytes";
        }
    }
}

TEST(StbCompatiblePng, TextureOnThePoolIsTheFileStbImageWriteMakes)
{
    struct Case {
        PKG::MipmapFormat format;
        int channels;
        int width;
        int height;
        std::string (*pixels)(int, int, int);
    };
    const auto mixed = [](int w, int h, int c) { return kravel::fixtures::MixedPixels(w, h, c, 7); };
    const auto noise = [](int w, int h, int c) { return kravel::fixtures::NoisePixels(w, h, c, 3); };
    const auto gradient = [](int w, int h, int c) { return kravel::fixtures::GradientPixels(w, h, c); };
    const std::vector<Case> cases = {
        {PKG::MipmapFormat::RGBA8888, 4, 300, 200, mixed}, {PKG::MipmapFormat::RGBA8888, 4, 1, 5000, noise},
        {PKG::MipmapFormat::R8, 1, 4000, 3, gradient},     {PKG::MipmapFormat::RG88, 2, 333, 211, mixed},
        {PKG::MipmapFormat::RGBA8888, 4, 64, 64, gradient}, {PKG::MipmapFormat::R8, 1, 2, 2, noise},
    };
    PKG::ThreadPool pool(6);
    for (const Case& c : cases) {
        const std::string pixels = c.pixels(c.width, c.height, c.channels);
        PKG::TexMipmap mipmap;
        mipmap.width = c.width;
        mipmap.height = c.height;
        mipmap.format = c.format;
        mipmap.data.assign(pixels.begin(), pixels.end());
        const PKG::PngFile stb = PKG::EncodePng(mipmap);
        ASSERT_TRUE(stb.bytes);
        const std::string expected(reinterpret_cast<const char*>(stb.bytes.get()), stb.size);
        const PKG::PngFile threaded = PKG::EncodePngReleasingData(mipmap, &pool);
        ASSERT_TRUE(threaded.bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(threaded.bytes.get()), threaded.size), expected)
            << c.width << "x" << c.height << "x" << c.channels;
        // Handed back once read, as on one thread.
        EXPECT_TRUE(mipmap.data.empty());
    }
}

}  // namespace
