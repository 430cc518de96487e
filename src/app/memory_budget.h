#pragma once

#include <cstdint>

namespace PKG {

// The smallest budget there is, whatever the machine says.
constexpr std::uint64_t kSmallestMemoryBudget = 64ull << 20;

// The memory the conversions of a run may take at once when --memory does
// not say: half of the machine's physical memory, and no more than half of
// any limit the process runs under (on POSIX systems the soft limits of
// address space and data, `ulimit -v` and `ulimit -d`), so that the rest of
// the run and of the machine keep room; at least kSmallestMemoryBudget.
std::uint64_t DefaultMemoryBudget();

// Under a limit of address space, keeps the allocator and the threads from
// filling it with reservations: glibc's malloc sets 64 MiB of address space
// aside for the arena of each thread that allocates, and each thread's stack
// takes as much as the main thread's, so that -j 16 under `ulimit -v` could
// find none left for the work. There the arenas are held to two and the
// stacks of threads started afterwards to 2 MiB. Nothing changes without
// such a limit, or on other systems.
void KeepReservationsWithinLimits();

// Sets how the C library's heap treats buffers below a megabyte: before the
// first thread starts, once per process.
//
// With glibc, a buffer of 128 KiB or more comes straight from the system by
// default and goes back to it when freed, and a thread's heap gives its
// free top back once it passes 128 KiB. Each of those returns costs every
// thread of the process a flush of its address translations, and a
// picture's working buffers (a band's rows and output, a zlib stream: 64 to
// 350 KiB each, one set per thread) were returned that way one by one when
// the picture ended, after its last band. Here buffers below 1 MiB come
// from the heap, and a heap keeps up to 32 MiB of free memory for the
// buffers that come next (the next picture's, mostly). Buffers of 1 MiB
// and more (mipmaps, decoded pixels, the PNG) still come from the system
// and go back to it when freed, as before; glibc would otherwise raise that
// line as it frees them, and what a conversion keeps after it ends would
// depend on the conversions before it.
//
// Elsewhere it does nothing.
void TuneHeapForManyThreads();

}  // namespace PKG
