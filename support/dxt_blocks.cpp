/*
 * Builds single compressed 4x4 blocks from chosen endpoints and indices. Dxt3Block and Dxt5Block
 * put 8 bytes of alpha in front of a colour block, such as Dxt1Block makes in 8 bytes, for 16 in
 * all.
 */
#include "support/dxt_blocks.h"

#include <stdexcept>

namespace kravel::fixtures {
namespace {

// Packs 16 values of `bits` bits each, pixel 0 in the lowest bits, into
// 16 * bits / 8 little-endian bytes.
std::string PackIndices(const BlockIndices& values, int bits) {
    uint64_t packed = 0;
    // Going from pixel 15 down leaves pixel 0 in the lowest bits. At 4 bits the 16 values fill the
    // 64 exactly.
    for (int i = 15; i >= 0; --i) {
        // A value too wide would spill into its neighbour's bits: with 2 bits, 4 >> 2 is 1 and
        // throws.
        if (values[static_cast<std::size_t>(i)] >> bits) throw std::out_of_range("block index too large");
        packed = (packed << bits) | values[static_cast<std::size_t>(i)];
    }
    std::string bytes;
    for (int b = 0; b < 16 * bits / 8; ++b) bytes += static_cast<char>(packed >> (8 * b));
    return bytes;
}

}  // namespace

std::string Dxt1Block(uint16_t colour0, uint16_t colour1, const BlockIndices& indices) {
    std::string block;
    for (uint16_t colour : {colour0, colour1}) {
        block += static_cast<char>(colour & 0xff);
        block += static_cast<char>(colour >> 8);
    }
    return block + PackIndices(indices, 2);
}

std::string Dxt3Block(const BlockIndices& alphas, const std::string& colourBlock) {
    return PackIndices(alphas, 4) + colourBlock;
}

std::string Dxt5Block(uint8_t alpha0, uint8_t alpha1, const BlockIndices& alphaIndices,
                      const std::string& colourBlock) {
    // Two endpoints and 48 bits of indices, 6 bytes, make the 8 of alpha.
    return std::string{static_cast<char>(alpha0), static_cast<char>(alpha1)} + PackIndices(alphaIndices, 3) +
           colourBlock;
}

BlockIndices SameIndex(uint8_t index) {
    BlockIndices indices;
    indices.fill(index);
    return indices;
}

}  // namespace kravel::fixtures
