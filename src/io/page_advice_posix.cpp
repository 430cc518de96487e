#include "io/page_advice.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace PKG {

#if defined(__linux__)
namespace {

struct PageRange {
    void* start = nullptr;
    std::size_t size = 0;
};

// The whole pages of `pageSize` bytes within [buffer, buffer + size).
PageRange WholePages(void* buffer, std::size_t size, std::uintptr_t pageSize)
{
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (start + size) & ~(pageSize - 1);
    if (end <= first) return {};
    return PageRange{reinterpret_cast<void*>(first), static_cast<std::size_t>(end - first)};
}

// Gives `advice` for the whole pages of the system's page size within
// [buffer, buffer + size). Advice only: the system may refuse it.
void AdviseWholePages(void* buffer, std::size_t size, int advice)
{
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const PageRange pages = WholePages(buffer, size, static_cast<std::uintptr_t>(pageSize));
    if (pages.size > 0) madvise(pages.start, pages.size, advice);
}

}  // namespace
#endif

void AdviseWholeWrite(void* buffer, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: where the system refuses it, the pages are small.
    const PageRange pages = WholePages(buffer, size, std::uintptr_t{2} << 20);
    if (pages.size > 0) madvise(pages.start, pages.size, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

void GiveBackPages(void* buffer, std::size_t size)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    // Where it is refused, the memory goes back when freed.
    AdviseWholePages(buffer, size, MADV_DONTNEED);
#else
    (void)buffer;
    (void)size;
#endif
}

void FaultInForWrite(void* buffer, std::size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Refused by a system older than Linux 5.14: the writer faults them in.
    AdviseWholePages(buffer, size, MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)size;
#endif
}

}  // namespace PKG
