#include "app/memory_budget.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace PKG {
namespace {

// The stack of a worker thread.
constexpr std::size_t kWorkerStackBytes = std::size_t{2} << 20;
// Used where the system does not say how much memory it has.
constexpr std::uint64_t kUnknownPhysicalMemory = 2ull << 30;

std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kUnknownPhysicalMemory;
    const std::uint64_t count = static_cast<std::uint64_t>(pages);
    const std::uint64_t size = static_cast<std::uint64_t>(pageSize);
    return count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

// A soft limit, or UINT64_MAX where there is none.
std::uint64_t SoftLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::uint64_t DefaultMemoryBudget()
{
    std::uint64_t ceiling = PhysicalMemory();
    ceiling = std::min(ceiling, SoftLimit(RLIMIT_AS));
#ifdef RLIMIT_DATA
    ceiling = std::min(ceiling, SoftLimit(RLIMIT_DATA));
#endif
    return std::max(ceiling / 2, kSmallestMemoryBudget);
}

void SizeReservationsForWorkers()
{
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    if (SoftLimit(RLIMIT_AS) != UINT64_MAX) mallopt(M_ARENA_MAX, 2);
#endif
#if defined(__GLIBC__)
    // The suite passes with workers of 256 KiB.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0) pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
#endif
}

void TuneHeapForManyThreads()
{
#if defined(__GLIBC__)
    // Both settings fix the line: glibc no longer moves it itself.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace PKG
