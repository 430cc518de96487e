#include "texture/streamed_lz4_block.h"

#include <utility>

namespace PKG {

StreamedLz4Block::StreamedLz4Block(std::vector<std::uint8_t> block, const std::uint8_t* inPlace,
                                   std::size_t blockSize, std::size_t decodedSize)
    : block_(std::move(block)),
      blockBytes_(inPlace ? inPlace : block_.data()),
      blockSize_(blockSize),
      output_(new std::uint8_t[decodedSize]),
      size_(decodedSize)
{
    // The decoding thread takes the page faults as it writes: it stays
    // ahead of the bands all the same, and faulting the memory in first,
    // on the pool's threads, would be serial time before any band starts.
    // Small pages: faults of huge ones may wait for the system to compact
    // memory, which on a busy machine took longer than the decoding.
}

bool StreamedLz4Block::WaitFor(std::size_t count)
{
    if (decoded_.load(std::memory_order_acquire) >= count) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    progressed_.wait(lock, [&] { return phase_ == Phase::Done || decoded_.load(std::memory_order_acquire) >= count; });
    return phase_ == Phase::Done ? decodedWhole_ : true;
}

bool StreamedLz4Block::Finish()
{
    Decode();
    std::unique_lock<std::mutex> lock(mutex_);
    progressed_.wait(lock, [&] { return phase_ == Phase::Done; });
    return decodedWhole_;
}

void StreamedLz4Block::Reached(std::size_t decoded)
{
    decoded_.store(decoded, std::memory_order_release);
    // Taken so that a thread between its check and its wait cannot miss
    // the news.
    { const std::lock_guard<std::mutex> lock(mutex_); }
    progressed_.notify_all();
}

void StreamedLz4Block::Decode()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (phase_ != Phase::Waiting) return;
        phase_ = Phase::Running;
    }
    const bool whole = DecodeLz4Block(blockBytes_, blockSize_, output_.get(), size_, this) == Lz4BlockEnd::Decoded;
    // A malformed block may have reported bytes already; they are of no use
    // now, and what waits is told that the block failed.
    std::vector<std::uint8_t>().swap(block_);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        decodedWhole_ = whole;
        phase_ = Phase::Done;
    }
    progressed_.notify_all();
}

}  // namespace PKG
