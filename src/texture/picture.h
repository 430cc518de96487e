#pragma once

#include <cstdint>
#include <vector>

namespace PKG {

// A picture in memory: width x height pixels of 8-bit samples, rows packed,
// top row first. Four samples a pixel are red, green, blue and alpha; two are
// grey and alpha; one is grey alone.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;
};

}  // namespace PKG
