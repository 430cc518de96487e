// malloc, calloc, realloc, free and the aligned forms, replaced by ones that
// forward to glibc's own (__libc_malloc and the like) and count what the
// blocks hold. A block that realloc moves is counted beside the old one for
// that moment, as it may be held twice while its bytes are copied.

#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

extern "C" {
// The replacements must allocate through these names; calling malloc from inside malloc would
// recurse.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Sum of the usable sizes of the blocks held, which may exceed the sizes asked for.
std::atomic<std::uint64_t> live{0};
std::atomic<std::uint64_t> peak{0};
// Zero means no limit.
std::atomic<std::uint64_t> ceiling{0};

void RaisePeak(std::uint64_t now)
{
    std::uint64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

bool Refused(std::size_t size)
{
    const std::uint64_t most = ceiling.load(std::memory_order_relaxed);
    // Reaching the ceiling is allowed, passing it is not: with 900 live and a ceiling of 1000, 100
    // more bytes pass and 101 are refused.
    return most != 0 && live.load(std::memory_order_relaxed) + size > most;
}

void* Counted(void* p)
{
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one.
    if (p) RaisePeak(live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p));
    return p;
}

// Must run before the block is released, as malloc_usable_size reads the block itself.
void Uncount(void* p)
{
    if (p) live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    if (Refused(size)) return nullptr;
    return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    // Checked before multiplying; a wrapped product would look small to Refused.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    if (Refused(count * size)) return nullptr;
    return Counted(__libc_calloc(count, size));
}

void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}

void* realloc(void* p, std::size_t size)
{
    if (!p) return malloc(size);
    if (size == 0) {
        free(p);
        return nullptr;
    }
    // Read now, because p may no longer be valid after the call.
    const std::size_t before = malloc_usable_size(p);
    if (size > before && Refused(size - before)) return nullptr;
    void* moved = __libc_realloc(p, size);
    // The old block is still held and still counted.
    if (!moved) return nullptr;
    const std::size_t after = malloc_usable_size(moved);
    if (moved != p) {
        // live still includes the old block here. With 1000 live, growing a block from 100 to 200
        // by moving it raises the peak to 1200, then leaves 1100 live.
        RaisePeak(live.load(std::memory_order_relaxed) + after);
    }
    live.fetch_sub(before, std::memory_order_relaxed);
    RaisePeak(live.fetch_add(after, std::memory_order_relaxed) + after);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (Refused(size)) return nullptr;
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    // A power of two shares no bit with the number below it; 24 & 23 is 16, so 24 is rejected.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t size)
{
    return memalign(4096, size);
}

void* pvalloc(std::size_t size)
{
    // Rounds up to whole pages: 4097 becomes 8192.
    return memalign(4096, (size + 4095) / 4096 * 4096);
}

}  // extern "C"

namespace kravel::testing {

std::uint64_t LiveBytes()
{
    return live.load();
}

void ResetPeak()
{
    // The peak restarts from what is held now, not from zero, so later readings include those
    // blocks.
    peak.store(live.load());
}

std::uint64_t PeakBytes()
{
    return peak.load();
}

void SetCeiling(std::uint64_t bytes)
{
    ceiling.store(bytes);
}

}  // namespace kravel::testing
