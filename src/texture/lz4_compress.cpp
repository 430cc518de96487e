#include "texture/lz4_compress.h"

#include <lz4.h>
#include <lz4hc.h>

namespace PKG {

std::optional<std::vector<std::uint8_t>> Lz4CompressIfSmaller(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return std::nullopt;
    const int sourceSize = static_cast<int>(size);
    // Only a block smaller than the bytes is of use, so that is all the room
    // the compressor gets; it gives 0 when the block would not fit.
    std::vector<std::uint8_t> block(size - 1);
    if (block.empty()) return std::nullopt;
    const int written = LZ4_compress_HC(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(block.data()),
                                        sourceSize, static_cast<int>(block.size()), LZ4HC_CLEVEL_DEFAULT);
    if (written <= 0) return std::nullopt;
    block.resize(static_cast<std::size_t>(written));
    block.shrink_to_fit();
    return block;
}

}  // namespace PKG
