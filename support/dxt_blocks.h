#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kravel::fixtures {

// Block-compressed texture data written field by field, so that a decoder is
// checked against the block layout and not against another decoder.
//
// Every block covers 4 x 4 pixels; pixel i is row i / 4, column i % 4. All
// multi-byte fields are little-endian.
//
// | Block | Bytes | Layout                                                           |
// |-------|-------|------------------------------------------------------------------|
// | DXT1  | 8     | colour0 (RGB565), colour1 (RGB565), 32 bits of 2-bit indices,    |
// |       |       | pixel i in bits 2i..2i+1                                         |
// | DXT3  | 16    | 64 bits of 4-bit alphas, pixel i in bits 4i..4i+3; a DXT1 block  |
// | DXT5  | 16    | alpha0, alpha1 (one byte each), 48 bits of 3-bit indices, pixel i|
// |       |       | in bits 3i..3i+2; a DXT1 block                                   |
//
// DXT1 colours, per channel of the RGB565 values widened to 8 bits by
// repeating their top bits, divisions rounded down: c0, c1, then for c0 > c1
// (as 16-bit numbers) (2c0+c1)/3 and (c0+2c1)/3; otherwise (c0+c1)/2 and
// transparent black. DXT3 and DXT5 always use the four-colour form. DXT5
// alphas: a0, a1, then for a0 > a1 the six values ((7-k)a0+k a1)/7 for
// k = 1..6; otherwise the four ((5-k)a0+k a1)/5 for k = 1..4, then 0 and 255.

// Texture-format numbers of the header for the three layouts.
constexpr int32_t kTextureFormatDxt1 = 7;
constexpr int32_t kTextureFormatDxt3 = 6;
constexpr int32_t kTextureFormatDxt5 = 4;

using BlockIndices = std::array<uint8_t, 16>;

// An RGB565 colour from its 5-, 6- and 5-bit fields.
constexpr uint16_t Rgb565(int red5, int green6, int blue5) {
    return static_cast<uint16_t>((red5 << 11) | (green6 << 5) | blue5);
}

// Indices 0..3, pixel by pixel.
std::string Dxt1Block(uint16_t colour0, uint16_t colour1, const BlockIndices& indices);
// Alphas 0..15, pixel by pixel, then the colour block.
std::string Dxt3Block(const BlockIndices& alphas, const std::string& colourBlock);
// Alpha indices 0..7, pixel by pixel, then the colour block.
std::string Dxt5Block(uint8_t alpha0, uint8_t alpha1, const BlockIndices& alphaIndices,
                      const std::string& colourBlock);

// Every pixel index `index`.
BlockIndices SameIndex(uint8_t index);

}  // namespace kravel::fixtures
