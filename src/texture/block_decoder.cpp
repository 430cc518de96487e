#include "texture/block_decoder.h"

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace PKG {
namespace {

constexpr int kBlockSide = 4;
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::size_t kBlockRowBytes = kBlockSide * kBytesPerPixel;

int SquishFlags(BlockFormat format)
{
    switch (format) {
    case BlockFormat::Dxt1: return squish::kDxt1;
    case BlockFormat::Dxt3: return squish::kDxt3;
    case BlockFormat::Dxt5: return squish::kDxt5;
    }
    return squish::kDxt1;
}

std::size_t BytesPerBlock(BlockFormat format)
{
    return format == BlockFormat::Dxt1 ? 8 : 16;
}

std::uint64_t BlocksAcross(std::int32_t pixels)
{
    return (static_cast<std::uint64_t>(pixels) + kBlockSide - 1) / kBlockSide;
}

std::string Failure(BlockFormat format, std::int32_t width, std::int32_t height, std::size_t size)
{
    return std::string("could not decode mipmap as ") + BlockFormatName(format) + " (" + std::to_string(width) + "x" +
           std::to_string(height) + ", " + std::to_string(size) + " bytes)";
}

// Decodes pixel rows [top, bottom) (top a multiple of 4) and columns
// [0, columns) of a mipmap `blocksWide` blocks across into `out`, one row
// every `stride` bytes. Block by block with squish::Decompress rather than
// squish::DecompressImage: Debian's DecompressImage opens an OpenMP parallel
// region of its own on every call and computes pixel offsets in int (wrong
// from 2^31 bytes of output); its single-threaded form also stores pixel by
// pixel behind a bounds test and measured three times slower than copying
// each decoded block's rows here. The pixels are the same.
void DecodeRows(BlockFormat format, const std::uint8_t* data, std::size_t blocksWide, std::size_t columns,
                std::size_t top, std::size_t bottom, std::uint8_t* out, std::size_t stride)
{
    const int flags = SquishFlags(format);
    const std::size_t blockBytes = BytesPerBlock(format);
    const std::size_t blocksUsed = (columns + kBlockSide - 1) / kBlockSide;
    std::uint8_t decoded[kBlockSide * kBlockRowBytes];
    for (std::size_t y = top; y < bottom; y += kBlockSide) {
        const std::size_t rows = std::min<std::size_t>(kBlockSide, bottom - y);
        const std::uint8_t* block = data + (y / kBlockSide) * blocksWide * blockBytes;
        std::uint8_t* bandStart = out + (y - top) * stride;
        for (std::size_t blockX = 0; blockX < blocksUsed; ++blockX, block += blockBytes) {
            squish::Decompress(decoded, block, flags);
            const std::size_t left = blockX * kBlockSide;
            const std::size_t rowBytes = std::min<std::size_t>(kBlockSide, columns - left) * kBytesPerPixel;
            std::uint8_t* target = bandStart + left * kBytesPerPixel;
            for (std::size_t row = 0; row < rows; ++row)
                std::memcpy(target + row * stride, decoded + row * kBlockRowBytes, rowBytes);
        }
    }
}

}  // namespace

std::uint64_t BlockBytesNeeded(BlockFormat format, std::int32_t width, std::int32_t height)
{
    // At most 2^29 blocks each way times 16 bytes: well inside 64 bits.
    return BlocksAcross(width) * BlocksAcross(height) * BytesPerBlock(format);
}

std::string BlockDataFailure(BlockFormat format, std::int32_t width, std::int32_t height, std::size_t size)
{
    if (width <= 0 || height <= 0 || BlockBytesNeeded(format, width, height) > size)
        return Failure(format, width, height, size);
    return {};
}

BlockPictureRows::BlockPictureRows(BlockFormat format, std::int32_t width, const std::uint8_t* data,
                                   std::int32_t pictureWidth, std::int32_t pictureHeight)
    : format_(format),
      blocksWide_(static_cast<std::size_t>(BlocksAcross(width))),
      data_(data),
      pictureWidth_(static_cast<std::size_t>(pictureWidth)),
      pictureHeight_(static_cast<std::size_t>(pictureHeight))
{
}

RowSpan BlockPictureRows::Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const
{
    const std::size_t top = first - first % kBlockSide;
    const std::size_t bottom = std::min(pictureHeight_, (end + kBlockSide - 1) / kBlockSide * kBlockSide);
    const std::size_t stride = pictureWidth_ * kBytesPerPixel;
    scratch.resize((bottom - top) * stride);
    DecodeRows(format_, data_, blocksWide_, pictureWidth_, top, bottom, scratch.data(), stride);
    return RowSpan{scratch.data() + (first - top) * stride, stride};
}

BlockDecodeOutcome DecodeBlocks(BlockFormat format, std::int32_t width, std::int32_t height, const std::uint8_t* data,
                                std::size_t size)
{
    BlockDecodeOutcome outcome;
    outcome.failure = BlockDataFailure(format, width, height, size);
    if (!outcome.failure.empty()) return outcome;
    // Bounded by 8 x size now, but that may still not be addressable.
    const std::uint64_t stride = static_cast<std::uint64_t>(width) * kBytesPerPixel;
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(height);
    if (pixelBytes > std::min<std::uint64_t>(outcome.rgba.max_size(), std::numeric_limits<std::size_t>::max())) {
        outcome.failure = Failure(format, width, height, size);
        return outcome;
    }
    outcome.rgba.resize(static_cast<std::size_t>(pixelBytes));
    DecodeRows(format, data, static_cast<std::size_t>(BlocksAcross(width)), static_cast<std::size_t>(width), 0,
               static_cast<std::size_t>(height), outcome.rgba.data(), static_cast<std::size_t>(stride));
    return outcome;
}

}  // namespace PKG
