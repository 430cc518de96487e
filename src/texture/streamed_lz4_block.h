#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "texture/lz4_block_decoder.h"

namespace PKG {

// One LZ4 block that is decoded on one thread while other threads already
// read its output as far as the decoding has come. So the bands of a
// picture's PNG start on the first rows while the later ones are still being
// decoded, instead of after a serial decoding of the whole mipmap.
//
// The decoding never waits for anything, so a thread that waits for it
// waits for a thread at work, once Decode has been called.
class StreamedLz4Block : private Lz4Progress {
public:
    // The block is `block` (kept here until it is decoded) or, when `inPlace`
    // is given, the `blockSize` bytes there, which must outlive the decoding
    // or be held by `held`, which is kept here until it is decoded.
    // The output's memory is set aside now and not cleared: every byte is
    // written before it can be read. Throws std::bad_alloc.
    StreamedLz4Block(std::vector<std::uint8_t> block, const std::uint8_t* inPlace, std::size_t blockSize,
                     std::size_t decodedSize, std::shared_ptr<std::uint8_t[]> held = nullptr);

    StreamedLz4Block(const StreamedLz4Block&) = delete;
    StreamedLz4Block& operator=(const StreamedLz4Block&) = delete;

    const std::uint8_t* Data() const { return output_.get(); }
    std::size_t Size() const { return size_; }

    // Decodes the block here unless another thread has begun to.
    void Decode();

    // Returns once the first `count` bytes are decoded (true) or the block
    // turned out not to decode (false). Only to be called where some thread
    // is certain to call Decode or Finish.
    bool WaitFor(std::size_t count);

    // How many bytes from the start are decoded now, without waiting.
    std::size_t Decoded() const { return decoded_.load(std::memory_order_acquire); }

    // Waits for the end of the decoding, or runs it here; whether the whole
    // block decoded to its size.
    bool Finish();

    // Once Finish has returned, frees the output, which its last reader has
    // done with. Data() is null afterwards; Finish still says how the
    // decoding ended.
    void Drop() { output_.reset(); }

    // The output is faulted in ahead of the decoding by threads that have
    // nothing better to do at the start, one piece of a few megabytes each:
    // faulting in fresh memory took the decoding two thirds of its time,
    // and the bands wait for what it decodes. How many pieces the bytes that
    // are kept make (none for a block too small to gain), and the fault-in
    // of one, which changes no byte and skips what the decoding has reached.
    std::size_t PiecesToFaultIn() const;
    void FaultInPiece(std::size_t piece);

    // Only the first `count` bytes will be read: the rest is checked as it
    // is decoded but never stored, so its memory is never touched. Called
    // before Decode.
    void KeepOnly(std::size_t count) { kept_ = std::min(count, size_); }

    // The first `count` bytes will not be read again: their memory goes
    // back, a few megabytes at a time, as soon as the decoding no longer
    // needs them either (the decoding gives it back as it goes). Safe to
    // call from any thread.
    void Release(std::size_t count);

private:
    enum class Phase { Waiting, Running, Done };

    void Reached(std::size_t decoded) override;
    // Gives back what Release asked for, as far as `usable` bytes from the
    // start (or further, where an earlier call allowed it), when that is a
    // step's worth; on any thread, and without waiting for another thread
    // that is giving back.
    void GiveBack(std::size_t usable);
    // Where the next step of giving back ends, or 0 when less than a step's
    // worth is left to give back.
    std::size_t StepToGiveBack() const;
    static void RaiseTo(std::atomic<std::size_t>& value, std::size_t atLeast);

    std::vector<std::uint8_t> block_;
    std::shared_ptr<std::uint8_t[]> held_;
    const std::uint8_t* blockBytes_;
    std::size_t blockSize_;
    std::unique_ptr<std::uint8_t[]> output_;
    std::size_t size_;

    std::atomic<std::size_t> decoded_{0};
    std::mutex mutex_;
    std::condition_variable progressed_;
    Phase phase_ = Phase::Waiting;
    bool decodedWhole_ = false;

    std::size_t kept_;
    std::atomic<std::size_t> releaseWanted_{0};
    std::atomic<std::size_t> usable_{0};
    std::mutex releaseMutex_;
    // Written only with releaseMutex_ held.
    std::atomic<std::size_t> released_{0};
};

}  // namespace PKG
