#pragma once

#include <cstdint>
#include <vector>

#include "io/thread_pool.h"
#include "texture/block_decoder.h"

namespace PKG {

// How hard the block encoder searches for each block's colours: libsquish's
// range fit, cluster fit and iterative cluster fit.
enum class BlockQuality { Fast, Normal, Best };

// Compresses width x height pixels of 8-bit RGBA (rows packed, top row
// first) into DXT1, DXT3 or DXT5 blocks with libsquish, in the layout that
// block_decoder.h describes. A block that reaches past the right or bottom
// edge is fitted to the pixels inside alone, as libsquish's CompressImage
// does, and the blocks are those CompressImage gives with the same flags;
// but each block is compressed on its own with squish::CompressMasked, rows
// of blocks spread over the pool when one is given, so the bytes are the same
// for every number of threads. width and height must be positive.
std::vector<std::uint8_t> EncodeBlocks(BlockFormat format, BlockQuality quality, const std::uint8_t* rgba,
                                       std::int32_t width, std::int32_t height, ThreadPool* pool);

// The libsquish flags EncodeBlocks compresses with, for comparing with
// libsquish's own CompressImage.
int SquishEncodeFlags(BlockFormat format, BlockQuality quality);

}  // namespace PKG
