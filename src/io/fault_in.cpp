#include "io/fault_in.h"

#include <algorithm>
#include <cstdint>

#include "io/page_advice.h"
#include "io/thread_pool.h"

namespace PKG {
namespace {

// Pages are at least this large on every system we run on; touching one
// byte in each such step touches every page.
constexpr std::size_t kPageStep = 4096;
// Each task clears this much: a huge page, so that two tasks never fault in
// the same one.
constexpr std::size_t kSlice = std::size_t{2} << 20;
// Below this, starting tasks costs more than it saves.
constexpr std::size_t kSmallestShared = std::size_t{4} << 20;

bool SharesFaults(std::size_t size, const ThreadPool& pool)
{
    return size >= kSmallestShared && pool.ThreadCount() >= 2;
}

}  // namespace

void FaultInOnPool(void* buffer, std::size_t size, ThreadPool& pool)
{
    if (!SharesFaults(size, pool)) return;
    auto* bytes = static_cast<volatile std::uint8_t*>(buffer);
    const std::size_t slices = (size + kSlice - 1) / kSlice;
    pool.ParallelFor(slices, [&](std::size_t slice) {
        const std::size_t end = std::min(size, (slice + 1) * kSlice);
        for (std::size_t at = slice * kSlice; at < end; at += kPageStep) bytes[at] = 0;
    });
}

void SizeForWholeWrite(std::vector<std::uint8_t>& buffer, std::size_t size, ThreadPool* pool)
{
    // Reserved first, then faulted in or advised, then sized. Where the
    // pool shares the faults, the pages stay small: a 7 MiB block took
    // 3 ms that way every time, where in huge pages it took 2 ms or, when
    // the system was slow to give them, 11 to 17. So do those of a buffer
    // too small to share while other threads work: a 2.7 MB block took 2 ms
    // in small pages every time, and in a huge page 0.5 ms or, one time in
    // five, 8 to 29 ms, all of it time before the other threads can start.
    // On one thread huge pages mostly win (2 to 4 ms against 6 to 8).
    buffer.reserve(size);
    if (pool && SharesFaults(buffer.capacity(), *pool))
        FaultInOnPool(buffer.data(), buffer.capacity(), *pool);
    else if (!pool || pool->ThreadCount() < 2)
        AdviseWholeWrite(buffer.data(), buffer.capacity());
    buffer.resize(size);
}

}  // namespace PKG
