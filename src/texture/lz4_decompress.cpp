/*
 * Decodes raw LZ4 blocks held in memory, or only tells whether they would decode. Both ways in run
 * the same size test first, so an impossible size is refused before liblz4 or the checking decoder
 * sees the block, and before output memory is taken.
 */
#include "texture/lz4_decompress.h"

#include <climits>
#include <lz4.h>

#include "io/fault_in.h"
#include "texture/lz4_block_decoder.h"

namespace PKG {

bool Lz4SizeIsPossible(std::size_t compressedLength, std::int32_t decompressedSize)
{
    // liblz4 takes its lengths as int, so this bound keeps the later cast of the length from
    // wrapping.
    if (decompressedSize < 0 || compressedLength > static_cast<std::size_t>(INT_MAX)) return false;
    // Computed in 64 bits, where the product cannot overflow; a 10-byte block may claim at most
    // 2566 bytes.
    const std::uint64_t largestOutput = 255ull * compressedLength + 16;
    return static_cast<std::uint64_t>(decompressedSize) <= largestOutput;
}

std::optional<std::vector<std::uint8_t>> Lz4Decompress(const std::uint8_t* compressed, std::size_t compressedLength,
                                                       std::int32_t decompressedSize, ThreadPool* pool)
{
    if (!Lz4SizeIsPossible(compressedLength, decompressedSize)) return std::nullopt;

    std::vector<std::uint8_t> output;
    SizeForWholeWrite(output, static_cast<std::size_t>(decompressedSize), pool);
    const int written = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed),
                                            reinterpret_cast<char*>(output.data()),
                                            static_cast<int>(compressedLength), decompressedSize);
    // Catches both failures: a negative result for a malformed block, and a smaller count for one
    // that ends early.
    if (written != decompressedSize) return std::nullopt;
    return output;
}

bool Lz4BlockDecodes(const std::uint8_t* compressed, std::size_t compressedLength, std::int32_t decompressedSize)
{
    // The decoder's checks are liblz4's, so it accepts what Lz4Decompress
    // would; and a block's soundness never depends on the bytes it decodes
    // to, so none need be written.
    return Lz4SizeIsPossible(compressedLength, decompressedSize) &&
           CheckLz4Block(compressed, compressedLength, static_cast<std::size_t>(decompressedSize)) ==
               Lz4BlockEnd::Decoded;
}

}  // namespace PKG
