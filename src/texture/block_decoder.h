#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "texture/mipmap_format.h"

namespace PKG {

// The block layouts (BlockFormat, BlockFormatOf) are among the format facts
// in mipmap_format.h.

// Bytes of block data a width x height picture needs: its blocks, with the
// width and height rounded up to multiples of 4, times 8 (DXT1) or 16. Only
// meaningful for a positive width and height.
std::uint64_t BlockBytesNeeded(BlockFormat format, std::int32_t width, std::int32_t height);

// The outcome of decoding one mipmap: its pixels, or why there are none.
struct BlockDecodeOutcome {
    // width x height pixels of 8-bit RGBA, rows packed, top row first; empty
    // on failure.
    std::vector<std::uint8_t> rgba;
    // Empty on success; otherwise the reason, e.g.
    // "could not decode mipmap as DXT5 (WxH, N bytes)", to which the caller
    // adds the file it came from.
    std::string failure;

    bool Succeeded() const { return failure.empty(); }
};

// Decodes a mipmap of block data to 8-bit RGBA with libsquish. The blocks
// cover width and height rounded up to multiples of 4; the pixels beyond the
// width and height are dropped. Fails, before anything is allocated, when
// the width or height is not positive or the data is shorter than the blocks
// need; bytes after the last block are ignored. The pixels take at most 8
// times the block bytes they come from (DXT1: 64 bytes of RGBA per 8-byte
// block), so memory stays bounded by the data. Runs on the calling thread
// alone. Throws std::bad_alloc when the pixels do not fit in memory.
BlockDecodeOutcome DecodeBlocks(BlockFormat format, std::int32_t width, std::int32_t height, const std::uint8_t* data,
                                std::size_t size);

}  // namespace PKG
