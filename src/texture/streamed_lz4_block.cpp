#include "texture/streamed_lz4_block.h"

#include <utility>

#include "io/page_advice.h"

namespace PKG {
namespace {

// Memory goes back in steps of at least this much: each step costs every
// thread of the process a flush of its address translations.
constexpr std::size_t kReleaseStep = std::size_t{2} << 20;
// The decoding copies matches from up to 64 KiB behind what it has written.
constexpr std::size_t kWindow = std::size_t{64} << 10;
// The output is faulted in ahead of the decoding in pieces of this size,
// when it keeps at least two of them.
constexpr std::size_t kFaultInPiece = std::size_t{2} << 20;

}  // namespace

StreamedLz4Block::StreamedLz4Block(std::vector<std::uint8_t> block, const std::uint8_t* inPlace,
                                   std::size_t blockSize, std::size_t decodedSize, std::shared_ptr<std::uint8_t[]> held)
    : block_(std::move(block)),
      held_(std::move(held)),
      blockBytes_(inPlace ? inPlace : block_.data()),
      blockSize_(blockSize),
      output_(new std::uint8_t[decodedSize]),
      size_(decodedSize),
      kept_(decodedSize)
{
    // Not faulted in here, which would be serial time before any band
    // starts: threads that are free at the start fault it in ahead of the
    // decoding (FaultInPiece), and the decoding takes the faults of the rest
    // as it writes. Small pages: faults of huge ones may wait for the system
    // to compact memory, which on a busy machine took longer than the
    // decoding.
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
    if (decoded > kWindow) GiveBack(decoded - kWindow);
}

void StreamedLz4Block::Decode()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (phase_ != Phase::Waiting) return;
        phase_ = Phase::Running;
    }
    // Past what is kept the block is checked but not stored: those pages
    // are never touched.
    const bool whole =
        DecodeLz4BlockPrefix(blockBytes_, blockSize_, output_.get(), kept_, size_, this) == Lz4BlockEnd::Decoded;
    // A malformed block may have reported bytes already; they are of no use
    // now, and what waits is told that the block failed.
    std::vector<std::uint8_t>().swap(block_);
    held_.reset();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        decodedWhole_ = whole;
        phase_ = Phase::Done;
    }
    progressed_.notify_all();
    GiveBack(size_);
}

std::size_t StreamedLz4Block::PiecesToFaultIn() const
{
    if (kept_ < 2 * kFaultInPiece) return 0;
    return (kept_ + kFaultInPiece - 1) / kFaultInPiece;
}

void StreamedLz4Block::FaultInPiece(std::size_t piece)
{
    const std::size_t start = piece * kFaultInPiece;
    const std::size_t end = std::min(kept_, start + kFaultInPiece);
    // Behind the decoding the pages are there already. The decoding may
    // pass the piece while it is faulted in: the fault-in of a page that has
    // been written leaves it as it is.
    const std::size_t from = std::max(start, Decoded());
    if (from < end) FaultInForWrite(output_.get() + from, end - from);
}

void StreamedLz4Block::Release(std::size_t count)
{
    RaiseTo(releaseWanted_, std::min(count, size_));
    // While the decoding runs, it gives back what it has gone past; after
    // it, what is asked for goes back here.
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done = phase_ == Phase::Done;
    }
    if (done) GiveBack(size_);
}

void StreamedLz4Block::GiveBack(std::size_t usable)
{
    RaiseTo(usable_, usable);
    // Giving back a few megabytes takes a millisecond or more. One thread
    // does it at a time and the others go on with their work: whoever gives
    // back looks again, after it lets go, for what was asked meanwhile.
    while (StepToGiveBack() != 0) {
        const std::unique_lock<std::mutex> lock(releaseMutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        for (std::size_t end = StepToGiveBack(); end != 0; end = StepToGiveBack()) {
            const std::size_t from = released_.load();
            GiveBackPages(output_.get() + from, end - from);
            released_.store(end);
        }
    }
}

std::size_t StreamedLz4Block::StepToGiveBack() const
{
    // GiveBackPages takes whole pages only: the one a step ends in stays
    // until the block is freed, one page in 512 or fewer.
    const std::size_t end = std::min({releaseWanted_.load(), usable_.load(), kept_});
    const std::size_t from = released_.load();
    return end > from && end - from >= kReleaseStep ? end : 0;
}

void StreamedLz4Block::RaiseTo(std::atomic<std::size_t>& value, std::size_t atLeast)
{
    std::size_t seen = value.load();
    while (seen < atLeast && !value.compare_exchange_weak(seen, atLeast)) {
    }
}

}  // namespace PKG
