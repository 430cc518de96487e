#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "texture/mipmap_format.h"
#include "texture/picture_rows.h"

namespace PKG {

// The block layouts (BlockFormat, BlockFormatOf) are among the format facts
// in mipmap_format.h.

// Bytes of block data a width x height picture needs: its blocks, with the
// width and height rounded up to multiples of 4, times 8 (DXT1) or 16. Only
// meaningful for a positive width and height.
std::uint64_t BlockBytesNeeded(BlockFormat format, std::int32_t width, std::int32_t height);

// Why a mipmap of block data cannot be decoded, e.g.
// "could not decode mipmap as DXT5 (WxH, N bytes)": a width or height that is
// not positive, or fewer bytes than its blocks need. Empty when it can.
std::string BlockDataFailure(BlockFormat format, std::int32_t width, std::int32_t height, std::size_t size);

// The top-left pictureWidth x pictureHeight pixels of a mipmap of block data
// (width x height pixels), decoded to 8-bit RGBA when they are loaded: a
// load decodes the rows of blocks that cover the rows asked for, and of each
// only the blocks the picture's width reaches. The data must pass
// BlockDataFailure and stay in place while rows are loaded; the picture's
// sizes must be positive and fit in the mipmap.
class BlockPictureRows : public PictureRows {
public:
    BlockPictureRows(BlockFormat format, std::int32_t width, const std::uint8_t* data, std::int32_t pictureWidth,
                     std::int32_t pictureHeight);

    RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const override;

private:
    BlockFormat format_;
    std::size_t blocksWide_;
    const std::uint8_t* data_;
    std::size_t pictureWidth_;
    std::size_t pictureHeight_;
};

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
