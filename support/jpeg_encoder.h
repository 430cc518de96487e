#pragma once

// Present when the fixtures were built with libjpeg (KRAVEL_FIXTURES_HAVE_JPEG).

#include <string>
#include <string_view>

namespace kravel::fixtures {

// A baseline JPEG file made by libjpeg. `pixels` holds width * height * channels
// bytes, channels 1 (grey) or 3 (RGB).
std::string EncodeJpeg(int width, int height, int channels, std::string_view pixels,
                       int quality = 85);

}  // namespace kravel::fixtures
