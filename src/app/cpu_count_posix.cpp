#include "app/cpu_count.h"

#include <cerrno>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace PKG {
namespace {

#if defined(__linux__)
// The affinity mask's count, or 0 when it cannot be read. The mask is sized
// at run time and doubled while the kernel says it is too small, so machines
// with more CPUs than a fixed cpu_set_t holds are counted right.
unsigned AffinityCpuCount()
{
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const bool tooSmall = !read && errno == EINVAL;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (!tooSmall) return count > 0 ? static_cast<unsigned>(count) : 0;
    }
    return 0;
}
#endif

}  // namespace

unsigned UsableCpuCount()
{
#if defined(__linux__)
    if (const unsigned count = AffinityCpuCount(); count > 0) return count;
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace PKG
