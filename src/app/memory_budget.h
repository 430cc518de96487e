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

}  // namespace PKG
