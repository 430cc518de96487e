#include "texture/block_encoder.h"

#include <squish.h>
#include <stb_dxt.h>

#include <algorithm>
#include <cstring>

namespace PKG {
namespace {

constexpr std::size_t kBlockSide = 4;
constexpr std::size_t kPixelBytes = 4;
constexpr int kAllPixels = 0xffff;

// The fast encoder: stb_dxt for the colours (and DXT5's alphas), which
// measured both faster and closer to the pictures than libsquish's range fit
// (bench/encode_quality); DXT3's explicit alphas rounded to 4 bits here. It
// has no three-colour mode, so a DXT1 block with a transparent pixel goes to
// libsquish's range fit, which keeps it transparent. Pixels of a block that
// lie beyond the picture's edge repeat the edge's (stb_dxt fits all 16).
void CompressFast(BlockFormat format, std::uint8_t* source, int mask, std::uint8_t* target, int squishFlags)
{
    if (mask != kAllPixels) {
        for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
            if ((mask >> i) & 1) continue;
            std::size_t row = i / kBlockSide;
            std::size_t column = i % kBlockSide;
            while (row > 0 && !((mask >> (row * kBlockSide)) & 1)) --row;
            while (column > 0 && !((mask >> (row * kBlockSide + column)) & 1)) --column;
            std::memcpy(source + i * kPixelBytes, source + (row * kBlockSide + column) * kPixelBytes, kPixelBytes);
        }
    }
    switch (format) {
    case BlockFormat::Dxt1:
        for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
            if (((mask >> i) & 1) && source[i * kPixelBytes + 3] < 128) {
                squish::CompressMasked(source, mask, target, squishFlags);
                return;
            }
        }
        stb_compress_dxt_block(target, source, 0, STB_DXT_NORMAL);
        return;
    case BlockFormat::Dxt3:
        for (std::size_t i = 0; i < kBlockSide * kBlockSide; i += 2) {
            const unsigned first = (source[i * kPixelBytes + 3] * 15u + 127) / 255;
            const unsigned second = (source[(i + 1) * kPixelBytes + 3] * 15u + 127) / 255;
            target[i / 2] = static_cast<std::uint8_t>(first | second << 4);
        }
        stb_compress_dxt_block(target + 8, source, 0, STB_DXT_NORMAL);
        return;
    case BlockFormat::Dxt5:
        stb_compress_dxt_block(target, source, 1, STB_DXT_NORMAL);
        return;
    }
}

}  // namespace

int SquishEncodeFlags(BlockFormat format, BlockQuality quality)
{
    int flags = format == BlockFormat::Dxt1 ? squish::kDxt1 : format == BlockFormat::Dxt3 ? squish::kDxt3 : squish::kDxt5;
    switch (quality) {
    case BlockQuality::Fast: flags |= squish::kColourRangeFit; break;
    case BlockQuality::Normal: flags |= squish::kColourClusterFit; break;
    case BlockQuality::Best: flags |= squish::kColourIterativeClusterFit; break;
    }
    return flags;
}

// Not squish::CompressImage: Debian's builds it with OpenMP, which runs a
// parallel region of its own threads inside every call, beside the pool's.
std::vector<std::uint8_t> EncodeBlocks(BlockFormat format, BlockQuality quality, const std::uint8_t* rgba,
                                       std::int32_t width, std::int32_t height, ThreadPool* pool)
{
    const std::size_t pixelsWide = static_cast<std::size_t>(width);
    const std::size_t pixelsHigh = static_cast<std::size_t>(height);
    const std::size_t blocksWide = (pixelsWide + kBlockSide - 1) / kBlockSide;
    const std::size_t blocksHigh = (pixelsHigh + kBlockSide - 1) / kBlockSide;
    const std::size_t blockBytes = format == BlockFormat::Dxt1 ? 8 : 16;
    std::vector<std::uint8_t> blocks(blocksWide * blocksHigh * blockBytes);
    const int flags = SquishEncodeFlags(format, quality);
    const std::size_t stride = pixelsWide * kPixelBytes;

    auto blockRow = [&](std::size_t blockY) {
        std::uint8_t* target = blocks.data() + blockY * blocksWide * blockBytes;
        const std::size_t top = blockY * kBlockSide;
        const std::size_t rows = std::min(kBlockSide, pixelsHigh - top);
        for (std::size_t blockX = 0; blockX < blocksWide; ++blockX, target += blockBytes) {
            const std::size_t left = blockX * kBlockSide;
            const std::size_t columns = std::min(kBlockSide, pixelsWide - left);
            std::uint8_t source[kBlockSide * kBlockSide * kPixelBytes] = {};
            int mask = 0;
            for (std::size_t row = 0; row < rows; ++row) {
                std::memcpy(source + row * kBlockSide * kPixelBytes, rgba + (top + row) * stride + left * kPixelBytes,
                            columns * kPixelBytes);
                mask |= ((1 << columns) - 1) << (kBlockSide * row);
            }
            if (quality == BlockQuality::Fast) CompressFast(format, source, mask, target, flags);
            else squish::CompressMasked(source, mask, target, flags);
        }
    };
    if (pool != nullptr) {
        pool->ParallelFor(blocksHigh, blockRow);
    } else {
        for (std::size_t blockY = 0; blockY < blocksHigh; ++blockY) blockRow(blockY);
    }
    return blocks;
}

}  // namespace PKG
