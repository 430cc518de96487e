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

}  // namespace PKG
