#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kravel::fixtures {

// PNG through libpng, an implementation independent of the one the product
// uses: fixtures get real PNG files to embed, and tests decode what the
// product wrote with a decoder it did not write.

// `pixels` holds width * height * channels bytes, rows top to bottom, 8 bits per
// sample. Channels 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
std::string EncodePngWithLibpng(int width, int height, int channels, std::string_view pixels);

struct DecodedPng {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string pixels;
};

// 8-bit samples in the file's own channel layout (palettes expanded); nothing
// when libpng rejects the bytes.
std::optional<DecodedPng> DecodePngWithLibpng(std::string_view file);

}  // namespace kravel::fixtures
