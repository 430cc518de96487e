#pragma once

#include <cstddef>

namespace PKG {

// Tells the system that a large buffer, allocated and not yet touched, is
// about to be written whole: on Linux its memory comes in huge pages where
// the system gives them on request (transparent huge pages in "madvise"
// mode), so that filling it costs a fault per 2 MiB instead of one per
// 4 KiB. Elsewhere, and for buffers too small to hold a huge page, it does
// nothing. The bytes are the same either way.
void AdviseWholeWrite(void* buffer, std::size_t size);

// Tells the system that the bytes [buffer, buffer + size) of a heap buffer
// will not be read again before the buffer is freed: on Linux the whole
// pages among them go back to the system now (touched again, they would
// read as zeros), so that a large buffer that is read from the front can
// be given back behind its readers, by them, instead of all at once when
// it is freed. Elsewhere it does nothing.
void GiveBackPages(void* buffer, std::size_t size);

// Faults in the whole pages among [buffer, buffer + size) of a heap buffer
// as a write would, without changing a byte, so that one thread may do it
// ahead of another that is writing the buffer: on Linux 5.14 and later.
// Elsewhere, or where the system refuses, it does nothing and the pages come
// as they are written.
void FaultInForWrite(void* buffer, std::size_t size);

}  // namespace PKG
