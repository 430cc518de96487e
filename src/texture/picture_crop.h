#pragma once

#include <cstddef>
#include <cstdint>

namespace PKG {

// Pixels seen through a row stride: `height` rows of `width` pixels of
// `channels` bytes, each row `stride` bytes after the one before, the first
// at `pixels`. It owns nothing.
struct PixelView {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 0;
    std::size_t stride = 0;
};

// A texture draws its picture in the top-left corner of a mipmap that may be
// larger (allocated to a power of two); the header's extra3 x extra4 give the
// picture's width and height. Returns that corner of a mipmap of `height`
// packed rows of `width` x `channels` bytes, without copying: when both
// picture sizes are positive and neither exceeds the mipmap's, the view keeps
// the mipmap's stride and has the picture's width and height; otherwise it is
// the whole mipmap unchanged.
PixelView CropToPicture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int channels,
                        std::int32_t pictureWidth, std::int32_t pictureHeight);

}  // namespace PKG
