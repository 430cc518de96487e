#pragma once

#include <cstddef>
#include <cstdint>

namespace PKG {

// The zlib stream that stb_image_write's compressor makes of `data` at the
// level its PNG writer uses (8), byte for byte: the same greedy matching with
// one step of lazy evaluation over the same hash lists, trimmed the same way,
// and the same fixed Huffman codes in one block (or stored blocks where those
// come out longer than the data). It finds the same matches with less work:
// bytes compared eight at a time, each list walked from its newest entry to
// the first one out of the window, lists that never move, and the codes
// looked up in tables.
//
// The stream is written to `out`, which has room for
// StbCompatibleDeflateBound(size) bytes; returns its length. Throws
// std::bad_alloc when memory runs out. `size` must be under 2 GiB.
std::size_t StbCompatibleDeflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

// The most bytes the stream of `size` bytes of data can take.
std::uint64_t StbCompatibleDeflateBound(std::uint64_t size);

// What StbCompatibleDeflate holds beside the data and the stream, at most.
std::uint64_t StbCompatibleDeflateMemory();

}  // namespace PKG
