#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace PKG {
class ThreadPool;
}

namespace PKG {

// Whether a block of compressedLength bytes can decode to decompressedSize
// bytes at all; Lz4Decompress refuses every other size without allocating.
bool Lz4SizeIsPossible(std::size_t compressedLength, std::int32_t decompressedSize);

// Decodes one raw LZ4 block (no frame) into exactly decompressedSize bytes.
// Nothing when the block is malformed, decodes to any other size, or claims
// a size that a block of this length cannot reach (LZ4 expands at most 255
// times, plus a few bytes), which is refused before anything is allocated.
// With a pool, the output's memory is faulted in by its threads first.
std::optional<std::vector<std::uint8_t>> Lz4Decompress(const std::uint8_t* compressed, std::size_t compressedLength,
                                                       std::int32_t decompressedSize, ThreadPool* pool = nullptr);

// Whether Lz4Decompress would give the block's bytes, found without
// storing any of them: checking a block costs no memory, whatever size it
// claims.
bool Lz4BlockDecodes(const std::uint8_t* compressed, std::size_t compressedLength, std::int32_t decompressedSize);

}  // namespace PKG
