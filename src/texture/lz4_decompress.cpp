#include "texture/lz4_decompress.h"

#include <climits>
#include <lz4.h>

#include "io/fault_in.h"

namespace PKG {

bool Lz4SizeIsPossible(std::size_t compressedLength, std::int32_t decompressedSize)
{
    if (decompressedSize < 0 || compressedLength > static_cast<std::size_t>(INT_MAX)) return false;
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
    if (written != decompressedSize) return std::nullopt;
    return output;
}

bool Lz4DecompressInto(const std::uint8_t* compressed, std::size_t compressedLength, std::int32_t decompressedSize,
                       std::vector<std::uint8_t>& scratch)
{
    if (!Lz4SizeIsPossible(compressedLength, decompressedSize)) return false;
    if (scratch.size() < static_cast<std::size_t>(decompressedSize)) {
        // The old bytes need not move: the buffer is given back before the
        // larger one is taken, and the larger one is of the exact size.
        std::vector<std::uint8_t>().swap(scratch);
        scratch.resize(static_cast<std::size_t>(decompressedSize));
    }
    const int written = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed),
                                            reinterpret_cast<char*>(scratch.data()),
                                            static_cast<int>(compressedLength), decompressedSize);
    return written == decompressedSize;
}

}  // namespace PKG
