/*
 * Turns packed RGBA pixels into DXT blocks through libsquish: the format number selects the codec
 * flag, the input is checked, and the output is sized before the encoder fills it.
 */
#include "support/dxt_compress.h"

#include <squish.h>

#include <stdexcept>

#include "support/dxt_blocks.h"

namespace kravel::fixtures {

std::string CompressDxt(int32_t textureFormat, int width, int height, const std::string& rgba) {
    int flags = 0;
    switch (textureFormat) {
    case kTextureFormatDxt1: flags = squish::kDxt1; break;
    case kTextureFormatDxt3: flags = squish::kDxt3; break;
    case kTextureFormatDxt5: flags = squish::kDxt5; break;
    default: throw std::invalid_argument("CompressDxt: not a DXT texture format");
    }
    // The sign checks come first because a negative int would become a huge size_t in the product.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("CompressDxt: pixels do not match the size");
    // Edge blocks count in full: a 5 x 5 DXT1 image takes 2 x 2 blocks of 8 bytes, 32 in all.
    std::string blocks(static_cast<std::size_t>(squish::GetStorageRequirements(width, height, flags)), '\0');
    // The range fit is libsquish's fast encoder; its blocks are as real as
    // the cluster fit's for a decoder.
    squish::CompressImage(reinterpret_cast<const squish::u8*>(rgba.data()), width, height, blocks.data(),
                          flags | squish::kColourRangeFit);
    return blocks;
}

}  // namespace kravel::fixtures
