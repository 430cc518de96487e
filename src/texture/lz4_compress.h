#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace PKG {

// One raw LZ4 block (no frame) of the bytes, compressed with liblz4's
// LZ4_compress_HC at its default level, when that block is smaller than the
// bytes themselves; nothing when it is not, or when the bytes are more than
// one LZ4 block can hold.
std::optional<std::vector<std::uint8_t>> Lz4CompressIfSmaller(const std::uint8_t* data, std::size_t size);

}  // namespace PKG
