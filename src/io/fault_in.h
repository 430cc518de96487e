#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PKG {

class ThreadPool;

// Touches every page of a buffer that was just allocated and is about to be
// written whole, a slice per task of the pool. The system clears each page
// of fresh memory on its first touch; done here, that work is shared by the
// pool's threads instead of falling on the one thread that fills the buffer
// next, which matters for one large buffer filled by a serial decoder. The
// bytes touched are set to 0; a buffer of less than a few megabytes, or a
// pool of one thread, is left alone.
void FaultInOnPool(void* buffer, std::size_t size, ThreadPool& pool);

// Sizes an empty buffer to `size` bytes that are about to be written whole:
// with a pool that FaultInOnPool shares the work with, faulted in by its
// threads before it is cleared; with a pool of several threads that it is
// too small for, in small pages as they come; else (on one thread) its
// memory advised as AdviseWholeWrite does.
void SizeForWholeWrite(std::vector<std::uint8_t>& buffer, std::size_t size, ThreadPool* pool);

}  // namespace PKG
