#include "app/memory_budget.h"

#include <algorithm>
#include <windows.h>

namespace PKG {
namespace {

// Used where the system does not say how much memory it has.
constexpr std::uint64_t kUnknownPhysicalMemory = 2ull << 30;

}  // namespace

std::uint64_t DefaultMemoryBudget()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    const std::uint64_t physical =
        GlobalMemoryStatusEx(&status) && status.ullTotalPhys > 0 ? status.ullTotalPhys : kUnknownPhysicalMemory;
    return std::max<std::uint64_t>(physical / 2, kSmallestMemoryBudget);
}

void SizeReservationsForWorkers() {}

// The Windows heap takes its own decisions.
void TuneHeapForManyThreads() {}

}  // namespace PKG
