#include "app/cpu_count.h"

#include <bitset>
#include <thread>
#include <windows.h>

namespace PKG {

unsigned UsableCpuCount()
{
    // The process's affinity mask covers the CPUs of its processor group,
    // which is where its threads run unless they are moved on purpose.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace PKG
