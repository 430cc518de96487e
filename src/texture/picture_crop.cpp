/*
 * Narrows a mipmap to its top-left picture by changing only the view's sizes, so the pixels must
 * outlive the view.
 */
#include "texture/picture_crop.h"

namespace PKG {

PixelView CropToPicture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int channels,
                        std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    // The stride comes from the mipmap's width and stays so after cropping: 300 pixels seen in a
    // 512-wide, 4-channel mipmap still step 2048 bytes a row.
    PixelView view{pixels, width, height, channels,
                   width > 0 && channels > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)
                                             : 0};
    const bool fits = pictureWidth > 0 && pictureHeight > 0 && pictureWidth <= width && pictureHeight <= height;
    if (fits) {
        view.width = pictureWidth;
        view.height = pictureHeight;
    }
    return view;
}

}  // namespace PKG
