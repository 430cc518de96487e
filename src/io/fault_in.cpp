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

}  // namespace

void FaultInOnPool(void* buffer, std::size_t size, ThreadPool& pool)
{
    if (size < kSmallestShared || pool.ThreadCount() < 2) return;
    auto* bytes = static_cast<volatile std::uint8_t*>(buffer);
    const std::size_t slices = (size + kSlice - 1) / kSlice;
    pool.ParallelFor(slices, [&](std::size_t slice) {
        const std::size_t end = std::min(size, (slice + 1) * kSlice);
        for (std::size_t at = slice * kSlice; at < end; at += kPageStep) bytes[at] = 0;
    });
}

void SizeForWholeWrite(std::vector<std::uint8_t>& buffer, std::size_t size, ThreadPool* pool)
{
    // Reserved first, advised and faulted in, then sized: a block of
    // megabytes is faulted in a huge page at a time, on every thread.
    buffer.reserve(size);
    AdviseWholeWrite(buffer.data(), buffer.capacity());
    if (pool) FaultInOnPool(buffer.data(), buffer.capacity(), *pool);
    buffer.resize(size);
}

}  // namespace PKG
