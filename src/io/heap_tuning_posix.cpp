#include "io/heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace PKG {

void TuneHeapForManyThreads()
{
#if defined(__GLIBC__)
    // Both settings fix the line: glibc no longer moves it itself.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace PKG
