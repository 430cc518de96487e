#pragma once

#include <cstdint>
#include <string>

namespace kravel::fixtures {

// Realistic block data: `rgba` (width x height pixels of 8-bit RGBA, rows
// packed) compressed by libsquish's own encoder, for benchmarks and samples.
// textureFormat is kTextureFormatDxt1, kTextureFormatDxt3 or
// kTextureFormatDxt5 (support/dxt_blocks.h). libsquish spreads the work over
// its OpenMP threads.
std::string CompressDxt(int32_t textureFormat, int width, int height, const std::string& rgba);

}  // namespace kravel::fixtures
