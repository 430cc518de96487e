#pragma once

#include <cstdint>
#include <vector>

#include "io/outcome.h"
#include "texture/block_decoder.h"
#include "texture/tex_image.h"

namespace PKG {

// A DDS file (dds_format.h) made of an image's mipmaps, their blocks exactly
// as stored: the first mipmap and every one after it that continues the
// chain, each half the size of the one before (rounded down, at least 1)
// and holding at least the block bytes its size needs (the bytes beyond
// them are not part of its blocks). The chain ends at 1 x 1.
struct DdsConversion {
    // The magic and header; the levels follow, each cut to its blocks.
    std::vector<std::uint8_t> header;
    std::vector<std::vector<std::uint8_t>> levels;
    // Instead, where the image was read without its bytes: where each
    // level's blocks lie in the texture's reader.
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::vector<Range> ranges;
    // Failed when the first mipmap cannot start a chain (a width or height
    // that is not positive, too few bytes):
    // "could not write mipmap as DDS DXT5 (WxH, N bytes)" (or DXT1, DXT3).
    Outcome outcome;
    // Failed, with the DDS still made, when a later mipmap breaks the chain:
    // "DDS holds K of M mipmaps, mipmap K+1 breaks the chain (WxH, N bytes)".
    Outcome shortfall;
};

// The levels' bytes are taken out of image's mipmaps; with MipmapBytes::Skip
// (the image read without them, none compressed) their places are given.
DdsConversion ConvertToDds(TexImage& image, BlockFormat format, MipmapBytes read = MipmapBytes::Read);

}  // namespace PKG
