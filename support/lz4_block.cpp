/*
 * Compresses into a buffer of LZ4's worst-case size, then trims it to the bytes written.
 */
#include "support/lz4_block.h"

#include <lz4.h>

#include <stdexcept>

namespace kravel::fixtures {

std::string Lz4Block(std::string_view bytes) {
    // Checked before the cast to int; beyond this limit LZ4_compressBound would return 0.
    if (bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        throw std::length_error("Lz4Block: input too large for one LZ4 block");
    }
    const int sourceSize = static_cast<int>(bytes.size());
    std::string block(static_cast<std::size_t>(LZ4_compressBound(sourceSize)), '\0');
    const int written = LZ4_compress_default(bytes.data(), block.data(), sourceSize,
                                             static_cast<int>(block.size()));
    // Empty input is no failure: LZ4 still writes a one-byte block for it.
    if (written <= 0) throw std::runtime_error("Lz4Block: LZ4_compress_default failed");
    block.resize(static_cast<std::size_t>(written));
    return block;
}

}  // namespace kravel::fixtures
