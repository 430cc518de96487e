#pragma once

#include <cstdint>
#include <string>

namespace kravel::fixtures {

// Deterministic 8-bit pixel content, width * height * channels bytes, rows top
// to bottom. Channels is 1 (R8), 2 (RG88) or 4 (RGBA8888), or any other count.
// They run at memory speed so benchmarks can ask for 4096 x 4096.

// Each channel ramps in its own direction; compresses very well.
std::string GradientPixels(int width, int height, int channels);
// Uniform random bytes from `seed`; does not compress at all.
std::string NoisePixels(int width, int height, int channels, uint64_t seed);
// Every sample `value`.
std::string FlatPixels(int width, int height, int channels, uint8_t value);
// What real textures look like to a compressor: 32 x 32 tiles, each chosen
// from `seed` to be a dithered gradient, a flat colour or noise.
std::string MixedPixels(int width, int height, int channels, uint64_t seed);

}  // namespace kravel::fixtures
