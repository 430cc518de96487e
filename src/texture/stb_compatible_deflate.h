#pragma once

#include <cstddef>
#include <cstdint>

namespace PKG {

class ThreadPool;

// The zlib stream that stb_image_write's compressor makes of `data` at the
// level its PNG writer uses (8), byte for byte, with the string matching
// spread over the pool's threads.
//
// That compressor is one pass of greedy matching with one step of lazy
// evaluation over hash lists whose contents depend on every position matched
// before, so it does not split as it stands. Here the data is cut into
// chunks, and each chunk is matched on a thread of its own from an empty
// table that is first filled over the 64 KiB before the chunk; one thread
// then goes through the chunks in order with the real table and keeps every
// decision whose inputs (the candidates of the window that the real search
// would look at) are the ones the chunk's thread saw, which it checks without
// comparing a byte of data. Only where they differ is the search made again;
// the stream is the same either way.
//
// The stream is written to `out`, which has room for
// StbCompatibleDeflateBound(size) bytes; returns its length. Throws
// std::bad_alloc when memory runs out. `size` must be under 2 GiB.
std::size_t StbCompatibleDeflate(const std::uint8_t* data, std::size_t size, ThreadPool& pool, std::uint8_t* out);

// The most bytes the stream of `size` bytes of data can take.
std::uint64_t StbCompatibleDeflateBound(std::uint64_t size);

// What StbCompatibleDeflate holds beside the data and the stream, at most,
// for `size` bytes on `threads` threads.
std::uint64_t StbCompatibleDeflateMemory(std::uint64_t size, std::uint64_t threads);

// How many bytes each chunk's thread matches.
std::size_t StbCompatibleDeflateChunk();

// For tests: the chunk size in bytes (0: the default), so that small inputs
// are cut into many chunks.
void SetStbCompatibleDeflateChunkForTests(std::size_t bytes);

}  // namespace PKG
