#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PKG {

// The pieces of a PNG file that every writer of one makes the same way.

void PutBigEndian32(std::uint8_t* out, std::uint32_t value);

// zlib's CRC-32 and Adler-32 of `count` bytes, continuing from `crc` or
// `adler`, for any count.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
std::uint32_t Adler(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

// The signature and the header chunk of a PNG of 8-bit samples, `channels`
// of them a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
std::vector<std::uint8_t> PngStart(int width, int height, int channels);

// A chunk of `type` holding `length` bytes of data, appended to file.
void AppendPngChunk(std::vector<std::uint8_t>& file, const char* type, const std::uint8_t* data, std::size_t length);

}  // namespace PKG
