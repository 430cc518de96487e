// The picture in the top-left corner of a larger mipmap, seen without a copy,
// and what the PNG encoder makes of that view.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "texture/picture_crop.h"

// Checks that CropToPicture returns a view into the mipmap's own memory, sized to the picture if
// that fits and to the whole mipmap otherwise, and that the PNG encoder writes only what the view
// covers. The view keeps the stride of the full mipmap, which lets the encoder skip the pixels to
// the right of the picture. The encoder is declared by hand with C linkage, so the linker will not
// notice if these parameters stop matching its definition.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace kravel::testing {
namespace {

TEST(PictureCrop, ThePictureIsCutOnlyWhenBothSizesArePositiveAndFit)
{
    // One byte stands in for an 8 x 6 mipmap because only the address is compared; cropping must
    // not read any pixels.
    const std::uint8_t pixels[1] = {};
    // One bad dimension cancels the crop in both: a 9 x 3 picture gives the full 8 x 6, not 8 x 3.
    const struct {
        std::int32_t pictureWidth;
        std::int32_t pictureHeight;
        std::int32_t width;  // of the view
        std::int32_t height;
    } table[] = {
        {5, 3, 5, 3},  // smaller both ways
        {8, 3, 8, 3},  // smaller in height only
        {5, 6, 5, 6},  // smaller in width only
        {8, 6, 8, 6},  // the whole mipmap
        {1, 1, 1, 1},
        {9, 3, 8, 6},  // wider than the mipmap: no crop
        {5, 7, 8, 6},  // taller
        {9, 7, 8, 6},
        {0, 3, 8, 6},
        {5, 0, 8, 6},
        {0, 0, 8, 6},
        {-1, 3, 8, 6},
        {5, -3, 8, 6},
        {INT_MIN, INT_MIN, 8, 6},
        {INT_MAX, INT_MAX, 8, 6},
    };
    for (int channels : {4, 2, 1}) {
        for (const auto& row : table) {
            SCOPED_TRACE(std::to_string(channels) + " channels, picture " + std::to_string(row.pictureWidth) + "x" +
                         std::to_string(row.pictureHeight));
            const PKG::PixelView view = PKG::CropToPicture(pixels, 8, 6, channels, row.pictureWidth, row.pictureHeight);
            EXPECT_EQ(view.pixels, pixels);
            EXPECT_EQ(view.width, row.width);
            EXPECT_EQ(view.height, row.height);
            EXPECT_EQ(view.channels, channels);
            // With 4 channels the stride is 32 bytes even when the view is 5 pixels, or 20 bytes,
            // wide.
            EXPECT_EQ(view.stride, static_cast<std::size_t>(8 * channels));
        }
    }
}

TEST(PictureCrop, TheEncoderWritesJustThePictureFromTheView)
{
    const int width = 10;
    const int height = 7;
    for (int channels : {4, 2, 1}) {
        SCOPED_TRACE(channels);
        const std::string mipmap = fixtures::NoisePixels(width, height, channels, 11);
        const PKG::PixelView view =
            PKG::CropToPicture(reinterpret_cast<const std::uint8_t*>(mipmap.data()), width, height, channels, 3, 5);
        int length = 0;
        unsigned char* png = stbi_write_png_to_mem(view.pixels, static_cast<int>(view.stride), view.width, view.height,
                                                   view.channels, &length);
        ASSERT_NE(png, nullptr);
        const auto decoded = fixtures::DecodePngWithLibpng(std::string(reinterpret_cast<char*>(png), static_cast<std::size_t>(length)));
        // Freed before the assertions on the result, since a failed ASSERT returns from the test
        // at once.
        std::free(png);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, 3);
        ASSERT_EQ(decoded->height, 5);
        ASSERT_EQ(decoded->channels, channels);
        std::string expected;
        // With 4 channels, row y starts at byte y * 40 and gives its first 12 bytes.
        for (int y = 0; y < 5; ++y) expected += mipmap.substr(static_cast<std::size_t>(y * width * channels), static_cast<std::size_t>(3 * channels));
        EXPECT_EQ(decoded->pixels, expected);
    }
}

}  // namespace
}  // namespace kravel::testing
