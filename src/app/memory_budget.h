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

// Sets what the allocator and the threads started from here on (the pool's
// workers) reserve, on POSIX systems:
// - Their stacks are 2 MiB, not as large as the main thread's (8 MiB where
//   `ulimit -s` says so). Under a limit of address space, 15 stacks of 8 MiB
//   took 120 MiB of a 200 MiB limit. Without one, glibc keeps the stacks of
//   threads that end for reuse, 40 MiB of them at most, and gives back the
//   rest as the threads end, each a flush of the address translations of
//   every thread still running: joining 14 workers took 0.5 to 0.6 ms with
//   stacks of 8 MiB and 0.3 ms with stacks of 2 MiB.
// - Under a limit of address space, glibc's malloc is held to two arenas: it
//   sets 64 MiB of address space aside for the arena of each thread that
//   allocates, so that -j 16 under `ulimit -v` could find none left for the
//   work.
// Nothing changes on other systems.
void SizeReservationsForWorkers();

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
