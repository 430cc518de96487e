#include "texture/lz4_block_decoder.h"

#include <algorithm>
#include <cstring>

namespace PKG {
namespace {

// The format's limits: a match copies at least 4 bytes; a length nibble of
// 15 continues in the bytes that follow.
constexpr std::size_t kMinimumMatch = 4;
constexpr std::size_t kLongLength = 15;
// liblz4's fast loop runs while more than this much output is left.
constexpr std::size_t kFastDistance = 64;

// One decoding. Positions are indices, so that no pointer is ever formed
// outside the buffers; every comparison with an end is written so that it
// cannot wrap.
class BlockDecoder {
public:
    BlockDecoder(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t storedSize,
                 std::size_t outSize, Lz4Progress* progress)
        : in_(in), inSize_(inSize), out_(out), stored_(std::min(storedSize, outSize)), outSize_(outSize),
          progress_(progress)
    {
    }

    // Inlined into each of the three entry points, so that the decoder's
    // positions live in registers: called out of line, through `this`, a
    // decoding of 32 MiB took 9 to 45 % longer.
    [[gnu::always_inline]] Lz4BlockEnd Run()
    {
        if (outSize_ == 0) return inSize_ == 1 && in_[0] == 0 ? Lz4BlockEnd::Decoded : Lz4BlockEnd::Malformed;
        if (inSize_ == 0) return Lz4BlockEnd::Malformed;
        bool fast = outSize_ >= kFastDistance;
        for (;;) {
            if (ip_ >= inSize_) return Lz4BlockEnd::Malformed;  // liblz4's checks never let it come here
            const unsigned token = in_[ip_++];
            std::size_t literals = token >> 4;
            std::size_t match = token & 15;
            std::size_t offset = 0;
            // Where the sequence goes on after its first steps: the general
            // literal checks, the reading of a match length, or the match.
            enum class Step { Literals, MatchLength, Match } step = Step::Literals;
            if (fast) {
                if (literals == kLongLength) {
                    if (!ReadLength(literals, 15, true)) return Lz4BlockEnd::Malformed;
                    if (op_ + literals + 32 > outSize_ || ip_ + literals + 32 > inSize_) fast = false;
                } else if (ip_ + 17 > inSize_) {
                    fast = false;
                }
                if (fast) {
                    CopyLiterals(literals);
                    offset = ReadOffset();
                    if (match == kLongLength) {
                        if (!ReadLength(match, 4, false)) return Lz4BlockEnd::Malformed;
                        if (offset > op_) return Lz4BlockEnd::Malformed;
                    }
                    match += kMinimumMatch;
                    if (op_ + match + kFastDistance >= outSize_) fast = false;
                    step = Step::Match;
                }
            } else if (literals != kLongLength && ip_ + 16 < inSize_ && op_ + 32 <= outSize_) {
                // The short way of the last loop: it checks neither end, as
                // both are far enough.
                CopyLiterals(literals);
                offset = ReadOffset();
                if (match != kLongLength && offset >= 8 && offset <= op_) {
                    CopyMatch(offset, match + kMinimumMatch);
                    Report();
                    continue;
                }
                step = Step::MatchLength;
            } else if (literals == kLongLength) {
                if (!ReadLength(literals, 15, true)) return Lz4BlockEnd::Malformed;
            }

            if (step == Step::Literals) {
                if (op_ + literals + 12 > outSize_ || ip_ + literals + 8 > inSize_) {
                    // Only the last sequence comes this near either end: its
                    // literals must end the input exactly and fit the output.
                    if (ip_ + literals != inSize_ || op_ + literals > outSize_) return Lz4BlockEnd::Malformed;
                    CopyLiterals(literals);
                    if (op_ != outSize_) return Lz4BlockEnd::Malformed;
                    if (progress_) progress_->Reached(op_);
                    return Lz4BlockEnd::Decoded;
                }
                CopyLiterals(literals);
                offset = ReadOffset();
                step = Step::MatchLength;
            }
            if (step == Step::MatchLength) {
                if (match == kLongLength && !ReadLength(match, 4, false)) return Lz4BlockEnd::Malformed;
                match += kMinimumMatch;
            }
            if (offset > op_) return Lz4BlockEnd::Malformed;
            // The last 5 bytes are always literals; the fast loop is never
            // this near the end.
            if (!fast && op_ + match + 5 > outSize_) return Lz4BlockEnd::Malformed;
            CopyMatch(offset, match);
            Report();
        }
    }

private:
    // A length's further bytes, added to it. The reading may not pass
    // `fromEnd` bytes before the end of the input (and with initialCheck
    // may not start there).
    bool ReadLength(std::size_t& length, std::size_t fromEnd, bool initialCheck)
    {
        if (inSize_ < fromEnd) return false;
        const std::size_t limit = inSize_ - fromEnd;
        if (initialCheck && ip_ >= limit) return false;
        unsigned byte = 0;
        do {
            if (ip_ >= inSize_) return false;
            byte = in_[ip_++];
            length += byte;
            if (ip_ > limit) return false;
        } while (byte == 255);
        return true;
    }

    // Called only where the literal checks have left two bytes to read.
    std::size_t ReadOffset()
    {
        const std::size_t offset = static_cast<std::size_t>(in_[ip_]) | static_cast<std::size_t>(in_[ip_ + 1]) << 8;
        ip_ += 2;
        return offset;
    }

    // Copies of 16 bytes that may run past what the sequence needs, where
    // both buffers have room; later sequences write over the excess, and
    // no byte past op_ is ever reported. Nothing is written from stored_ on.
    void CopyLiterals(std::size_t count)
    {
        if (op_ + 16 <= stored_ && count <= 16 && ip_ + 16 <= inSize_)
            std::memcpy(out_ + op_, in_ + ip_, 16);
        else if (op_ < stored_)
            std::memcpy(out_ + op_, in_ + ip_, std::min(count, stored_ - op_));
        op_ += count;
        ip_ += count;
    }

    // A match copies forwards, byte after byte, so an offset shorter than
    // the length repeats the last `offset` bytes. A match reads only bytes
    // before it, so those up to stored_ are exact without the rest.
    void CopyMatch(std::size_t offset, std::size_t count)
    {
        const std::size_t start = op_;
        op_ += count;
        if (start >= stored_) return;
        std::uint8_t* to = out_ + start;
        if (offset == 0) {
            // liblz4 clears the first bytes and then copies them on.
            std::memset(to, 0, std::min(count, stored_ - start));
            return;
        }
        const std::uint8_t* from = to - offset;
        if (offset >= 16 && op_ + 16 <= stored_) {
            std::uint8_t* const end = out_ + op_;
            do {
                std::memcpy(to, from, 16);
                to += 16;
                from += 16;
            } while (to < end);
            return;
        }
        count = std::min(count, stored_ - start);
        if (offset >= count) {
            std::memcpy(to, from, count);
            return;
        }
        // The bytes from `from` on repeat with the offset's period, and
        // each copy doubles them.
        while (count > 0) {
            const std::size_t piece = std::min(static_cast<std::size_t>(to - from), count);
            std::memcpy(to, from, piece);
            to += piece;
            count -= piece;
        }
    }

    void Report()
    {
        if (op_ < nextReport_) return;
        if (progress_) progress_->Reached(op_);
        nextReport_ = op_ + kLz4ProgressStep;
    }

    const std::uint8_t* in_;
    std::size_t inSize_;
    std::uint8_t* out_;
    // The output's bytes from stored_ on are decoded but not written.
    std::size_t stored_;
    std::size_t outSize_;
    Lz4Progress* progress_;
    std::size_t ip_ = 0;
    std::size_t op_ = 0;
    std::size_t nextReport_ = kLz4ProgressStep;
};

}  // namespace

Lz4BlockEnd DecodeLz4Block(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
                           Lz4Progress* progress)
{
    return BlockDecoder(in, inSize, out, outSize, outSize, progress).Run();
}

Lz4BlockEnd DecodeLz4BlockPrefix(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t storedSize,
                                 std::size_t outSize, Lz4Progress* progress)
{
    return BlockDecoder(in, inSize, out, storedSize, outSize, progress).Run();
}

Lz4BlockEnd CheckLz4Block(const std::uint8_t* in, std::size_t inSize, std::size_t outSize)
{
    return BlockDecoder(in, inSize, nullptr, 0, outSize, nullptr).Run();
}

}  // namespace PKG
