#pragma once

#include <cstdint>

namespace kravel::testing {

// Counts the bytes that the process holds from malloc and its kin (and so
// from operator new), on every thread: this test program replaces them with
// ones that forward to the C library's and count.

// Bytes held now, as the allocator sizes the blocks.
std::uint64_t LiveBytes();
// Starts a new peak from what is held now.
void ResetPeak();
// The most held at once since ResetPeak.
std::uint64_t PeakBytes();
// Allocations that would take the bytes held beyond `bytes` fail (return
// null, so that operator new throws std::bad_alloc); 0 lifts the ceiling.
void SetCeiling(std::uint64_t bytes);

}  // namespace kravel::testing
