#pragma once

#include <cstdint>
#include <vector>

#include "io/thread_pool.h"
#include "texture/block_decoder.h"

namespace PKG {

// How hard the block encoder searches for each block's colours: stb_dxt
// (falling back on libsquish's range fit for DXT1 blocks with transparent
// pixels), libsquish's cluster fit and its iterative cluster fit.
enum class BlockQuality { Fast, Normal, Best };

// Compresses width x height pixels of 8-bit RGBA (rows packed, top row
// first) into DXT1, DXT3 or DXT5 blocks, in the layout that block_decoder.h
// describes. With libsquish (Normal, Best) a block that reaches past the
// right or bottom edge is fitted to the pixels inside alone, and the blocks
// are those CompressImage gives with the same flags; but each block is
// compressed on its own with squish::CompressMasked, rows of blocks spread
// over the pool when one is given, so the bytes are the same for every
// number of threads (with Fast too). width and height must be positive.
std::vector<std::uint8_t> EncodeBlocks(BlockFormat format, BlockQuality quality, const std::uint8_t* rgba,
                                       std::int32_t width, std::int32_t height, ThreadPool* pool);

// The libsquish flags EncodeBlocks compresses with (Fast: those of its
// fallback), for comparing with libsquish's own CompressImage.
int SquishEncodeFlags(BlockFormat format, BlockQuality quality);

}  // namespace PKG
