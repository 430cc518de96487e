#include "texture/stb_compatible_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "io/thread_pool.h"

namespace PKG {
namespace {

// The compressor's settings: 16384 hash lists, each trimmed to its newest
// `quality` entries when it reaches twice that; a 32 KiB window; matches of
// 3 to 258 bytes.
constexpr std::uint32_t kHashLists = 16384;
constexpr int kQuality = 8;
constexpr int kListMost = 2 * kQuality;
constexpr std::uint32_t kWindow = 32768;
constexpr std::uint32_t kLongestMatch = 258;

// A chunk's thread starts this far before its chunk, so that by the chunk
// its table holds what the real one holds in the window (the two matchings
// meet within a few bytes).
constexpr std::uint32_t kLeadIn = 2 * kWindow;
constexpr std::size_t kDefaultChunk = std::size_t{1} << 20;
std::atomic<std::size_t> chunkForTests{0};

inline std::uint32_t Hash(const std::uint8_t* p)
{
    std::uint32_t hash = p[0] + (static_cast<std::uint32_t>(p[1]) << 8) + (static_cast<std::uint32_t>(p[2]) << 16);
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash & (kHashLists - 1);
}

// How many bytes from a and b on are equal, up to limit.
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit)
{
    std::uint32_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
            else
                return n + static_cast<std::uint32_t>(std::countl_zero(x ^ y)) / 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The positions each hash list holds, oldest first, as the compressor keeps
// them.
class HashLists {
public:
    HashLists() : positions_(new std::uint32_t[kHashLists * kListMost]), counts_(new std::uint8_t[kHashLists]())
    {
    }

    void Clear() { std::memset(counts_.get(), 0, kHashLists); }

    const std::uint32_t* List(std::uint32_t hash) const { return positions_.get() + hash * kListMost; }
    int Count(std::uint32_t hash) const { return counts_[hash]; }

    void Insert(std::uint32_t hash, std::uint32_t position)
    {
        std::uint32_t* list = positions_.get() + hash * kListMost;
        std::uint8_t& count = counts_[hash];
        if (count == kListMost) {
            std::memmove(list, list + kQuality, kQuality * sizeof *list);
            count = kQuality;
        }
        list[count++] = position;
    }

private:
    std::unique_ptr<std::uint32_t[]> positions_;
    std::unique_ptr<std::uint8_t[]> counts_;
};

// What the compressor does at one position: a literal (length 1), or a
// match of `length` bytes `distance` back. `looked` when the search found a
// match and the lazy step looked at the next position's candidates.
struct Decision {
    std::uint32_t length = 1;
    std::uint32_t distance = 0;
    bool looked = false;
};

// One step of the compressor at position i, which lies before size - 3:
// the search among the position's candidates (the newest of the longest
// matches wins), the position's entry into its list, and the lazy step,
// which takes a literal when the next position has a longer match. The lists
// hold positions in increasing order, so each scan stops at the first one
// out of the window, and walking them newest first with a strict comparison
// picks the match the compressor's oldest-first scan with >= picks.
Decision Step(HashLists& lists, const std::uint8_t* data, std::uint32_t size, std::uint32_t i)
{
    const std::uint32_t hash = Hash(data + i);
    const std::uint32_t* list = lists.List(hash);
    const std::uint32_t limit = std::min(size - i, kLongestMatch);
    std::uint32_t best = 2;
    std::uint32_t from = 0;
    for (int j = lists.Count(hash) - 1; j >= 0; --j) {
        const std::uint32_t candidate = list[j];
        if (candidate + kWindow <= i) break;
        const std::uint32_t length = MatchLength(data + candidate, data + i, limit);
        if (length > best) {
            best = length;
            from = candidate;
        }
    }
    lists.Insert(hash, i);
    if (best < 3) return Decision{};

    const std::uint32_t nextHash = Hash(data + i + 1);
    const std::uint32_t* next = lists.List(nextHash);
    const std::uint32_t nextLimit = std::min(size - i - 1, kLongestMatch);
    for (int j = lists.Count(nextHash) - 1; j >= 0; --j) {
        const std::uint32_t candidate = next[j];
        if (candidate + kWindow - 1 <= i) break;
        if (MatchLength(data + candidate, data + i + 1, nextLimit) > best) return Decision{1, 0, true};
    }
    return Decision{best, i - from, false};
}

// A chunk's decisions in order, from `start` on: 0x00 a literal, 0x01 a
// literal after a look at the next position, or three bytes for a match:
// 0x80 | distance >> 8, distance & 0xff, length - 3.
struct ChunkMatching {
    std::uint32_t start = 0;
    std::vector<std::uint8_t> decisions;
};

void MatchChunk(const std::uint8_t* data, std::uint32_t size, std::uint32_t start, std::uint32_t end,
                ChunkMatching& matching)
{
    HashLists lists;
    matching.start = start;
    matching.decisions.resize(end - start + 3);
    std::uint8_t* out = matching.decisions.data();
    const std::uint32_t last = size - 3;
    for (std::uint32_t i = start; i < end && i < last;) {
        const Decision decision = Step(lists, data, size, i);
        if (decision.length == 1) {
            *out++ = decision.looked ? 1 : 0;
        } else {
            *out++ = static_cast<std::uint8_t>(0x80 | decision.distance >> 8);
            *out++ = static_cast<std::uint8_t>(decision.distance);
            *out++ = static_cast<std::uint8_t>(decision.length - 3);
        }
        i += decision.length;
    }
    matching.decisions.resize(static_cast<std::size_t>(out - matching.decisions.data()));
}

// The chunks' matchings, each made by the first thread to claim it: the
// pool's helpers take them in order, and the replay makes the one it comes
// to itself when nobody has claimed it yet, so that it never waits for work
// that is still in the pool's queue. Helpers that start after everything is
// claimed touch nothing but this.
class ChunkMatchings {
public:
    ChunkMatchings(const std::uint8_t* data, std::uint32_t size, std::size_t chunk)
        : data_(data),
          size_(size),
          chunk_(chunk),
          count_((size - 3 + chunk - 1) / chunk),
          matchings_(count_),
          failures_(count_),
          done_(count_, 0)
    {
    }

    std::size_t Count() const { return count_; }

    std::uint32_t End(std::size_t k) const
    {
        return static_cast<std::uint32_t>(std::min<std::size_t>(size_ - 3, (k + 1) * chunk_));
    }

    // Claims and matches chunks until none is left.
    void Help()
    {
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= count_) return;
            Match(k);
        }
    }

    // Chunk k's matching, once made; throws what making it threw.
    ChunkMatching& Get(std::size_t k)
    {
        std::size_t unclaimed = k;
        if (next_.compare_exchange_strong(unclaimed, k + 1)) Match(k);
        std::unique_lock<std::mutex> lock(mutex_);
        madeOne_.wait(lock, [&] { return done_[k] != 0; });
        if (failures_[k]) std::rethrow_exception(failures_[k]);
        return matchings_[k];
    }

    // Leaves no chunk to claim and waits for the ones being made, which read
    // the data: called before the data may go, whatever has happened.
    void Stop()
    {
        const std::size_t claimed = std::min(next_.exchange(count_), count_);
        std::unique_lock<std::mutex> lock(mutex_);
        madeOne_.wait(lock, [&] { return std::all_of(done_.begin(), done_.begin() + static_cast<long>(claimed),
                                                      [](char done) { return done != 0; }); });
    }

private:
    void Match(std::size_t k)
    {
        std::exception_ptr failure;
        try {
            const std::size_t start = k * chunk_;
            // From the start of the data, the table is the real one at once.
            const std::size_t from = start > kLeadIn + kWindow ? start - kLeadIn : 0;
            MatchChunk(data_, size_, static_cast<std::uint32_t>(from), End(k), matchings_[k]);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failures_[k] = failure;
            done_[k] = 1;
        }
        madeOne_.notify_all();
    }

    const std::uint8_t* data_;
    std::uint32_t size_;
    std::size_t chunk_;
    std::size_t count_;
    std::vector<ChunkMatching> matchings_;
    std::vector<std::exception_ptr> failures_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable madeOne_;
    std::vector<char> done_;
};

// The fixed Huffman codes of deflate, bits in the order they are written.
struct Code {
    std::uint32_t bits = 0;
    std::uint32_t count = 0;
};

std::uint32_t Reversed(std::uint32_t code, std::uint32_t bits)
{
    std::uint32_t reversed = 0;
    while (bits--) {
        reversed = reversed << 1 | (code & 1);
        code >>= 1;
    }
    return reversed;
}

Code SymbolCode(std::uint32_t symbol)
{
    if (symbol <= 143) return {Reversed(0x30 + symbol, 8), 8};
    if (symbol <= 255) return {Reversed(0x190 + symbol - 144, 9), 9};
    if (symbol <= 279) return {Reversed(symbol - 256, 7), 7};
    return {Reversed(0xc0 + symbol - 280, 8), 8};
}

struct CodeTables {
    std::array<Code, 256> literal;
    std::array<Code, kLongestMatch + 1> length;
    std::array<Code, kWindow> distance;

    CodeTables()
    {
        static constexpr std::uint16_t lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
        static constexpr std::uint8_t lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::uint16_t distanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32768};
        static constexpr std::uint8_t distanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (std::uint32_t byte = 0; byte < 256; ++byte) literal[byte] = SymbolCode(byte);
        for (std::uint32_t n = 3; n <= kLongestMatch; ++n) {
            std::uint32_t j = 0;
            while (n > lengthBase[j + 1] - 1u) ++j;
            Code code = SymbolCode(j + 257);
            code.bits |= (n - lengthBase[j]) << code.count;
            code.count += lengthExtra[j];
            length[n] = code;
        }
        for (std::uint32_t d = 1; d < kWindow; ++d) {
            std::uint32_t j = 0;
            while (d > distanceBase[j + 1] - 1u) ++j;
            distance[d] = Code{Reversed(j, 5) | (d - distanceBase[j]) << 5, 5u + distanceExtra[j]};
        }
    }
};

const CodeTables& Codes()
{
    static const CodeTables tables;
    return tables;
}

// Bits into a buffer large enough for all of them, the first bit in the
// lowest bit of the first byte.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    void Put(Code code)
    {
        pending_ |= static_cast<std::uint64_t>(code.bits) << pendingBits_;
        pendingBits_ += code.count;
        if (pendingBits_ >= 32) {
            const std::uint32_t word = static_cast<std::uint32_t>(pending_);
            out_[0] = static_cast<std::uint8_t>(word);
            out_[1] = static_cast<std::uint8_t>(word >> 8);
            out_[2] = static_cast<std::uint8_t>(word >> 16);
            out_[3] = static_cast<std::uint8_t>(word >> 24);
            out_ += 4;
            pending_ >>= 32;
            pendingBits_ -= 32;
        }
    }

    // Pads the last byte with zeros; returns the end of what was written.
    std::uint8_t* Finish()
    {
        while (pendingBits_ > 0) {
            *out_++ = static_cast<std::uint8_t>(pending_);
            pending_ >>= 8;
            pendingBits_ = pendingBits_ > 8 ? pendingBits_ - 8 : 0;
        }
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t pending_ = 0;
    std::uint32_t pendingBits_ = 0;
};

// Whether the candidates within `window` before position i in list `hash`
// are the same positions in both tables, looking in each only at the
// entries from index `aFrom` / `bFrom` on.
bool SameCandidates(const HashLists& a, const HashLists& b, std::uint32_t hash, int aFrom, int bFrom, std::uint32_t i,
                    std::uint32_t window)
{
    const std::uint32_t* x = a.List(hash);
    const std::uint32_t* y = b.List(hash);
    int m = a.Count(hash);
    int n = b.Count(hash);
    for (;;) {
        const bool inX = m > aFrom && x[m - 1] + window > i;
        const bool inY = n > bFrom && y[n - 1] + window > i;
        if (inX != inY) return false;
        if (!inX) return true;
        if (x[m - 1] != y[n - 1]) return false;
        --m;
        --n;
    }
}

// Goes through the chunks' decisions in order with the compressor's real
// table and writes the stream's codes.
class Replay {
public:
    Replay(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out)
        : data_(data), size_(size), codes_(Codes()), bits_(out)
    {
    }

    BitWriter& Bits() { return bits_; }

    // The chunk's decisions up to `end`. The first chunk's thread started
    // where the compressor starts, so its table was the real one throughout.
    void Chunk(const ChunkMatching& matching, std::uint32_t end, bool first)
    {
        seen_.Clear();
        const std::uint8_t* next = matching.decisions.data();
        const std::uint8_t* const stop = next + matching.decisions.size();
        std::uint32_t at = matching.start;  // where the next decision lies
        const std::uint32_t last = size_ - 3;
        while (position_ < end && position_ < last) {
            // The chunk's thread's table takes every position it decided at.
            while (next < stop && at < position_) {
                seen_.Insert(Hash(data_ + at), at);
                at += Read(next).length;
            }
            if (next == stop || at != position_) {
                Write(Step(real_, data_, size_, position_));
                continue;
            }
            const Decision seen = Read(next);
            at += seen.length;
            const std::uint32_t hash = Hash(data_ + position_);
            if (first || Unchanged(seen, hash)) {
                real_.Insert(hash, position_);
                if (!first) seen_.Insert(hash, position_);
                Write(seen);
            } else {
                seen_.Insert(hash, position_);
                Write(Step(real_, data_, size_, position_));
            }
        }
    }

    // The bytes after the last position that can start a match.
    void Finish()
    {
        for (; position_ < size_; ++position_) bits_.Put(codes_.literal[data_[position_]]);
    }

private:
    static Decision Read(const std::uint8_t*& next)
    {
        const std::uint8_t lead = *next++;
        if (lead < 0x80) return Decision{1, 0, lead == 1};
        Decision decision;
        decision.distance = static_cast<std::uint32_t>(lead & 0x7f) << 8 | *next++;
        decision.length = *next++ + 3u;
        return decision;
    }

    // Whether the real compressor, at this position, sees what the chunk's
    // thread saw: the same candidates for the search and, where it looked
    // further, for the lazy step.
    bool Unchanged(const Decision& seen, std::uint32_t hash) const
    {
        if (!SameCandidates(real_, seen_, hash, 0, 0, position_, kWindow)) return false;
        if (seen.length == 1 && !seen.looked) return true;
        const std::uint32_t nextHash = Hash(data_ + position_ + 1);
        if (nextHash != hash) return SameCandidates(real_, seen_, nextHash, 0, 0, position_, kWindow - 1);
        // The next position's list is this one's after the entry of this
        // position (the same in both), trimmed where full.
        const int realFrom = real_.Count(hash) == kListMost ? kQuality : 0;
        const int seenFrom = seen_.Count(hash) == kListMost ? kQuality : 0;
        return SameCandidates(real_, seen_, hash, realFrom, seenFrom, position_, kWindow - 1);
    }

    void Write(const Decision& decision)
    {
        if (decision.length == 1) {
            bits_.Put(codes_.literal[data_[position_]]);
        } else {
            bits_.Put(codes_.length[decision.length]);
            bits_.Put(codes_.distance[decision.distance]);
        }
        position_ += decision.length;
    }

    const std::uint8_t* data_;
    std::uint32_t size_;
    const CodeTables& codes_;
    BitWriter bits_;
    HashLists real_;
    HashLists seen_;
    std::uint32_t position_ = 0;
};

}  // namespace

std::size_t StbCompatibleDeflateChunk()
{
    const std::size_t forTests = chunkForTests.load(std::memory_order_relaxed);
    return forTests ? forTests : kDefaultChunk;
}

namespace {

// The compressor's fallback when its stream is longer than the data stored
// as it is: stored blocks of at most 32767 bytes after the two header bytes.
std::uint8_t* Stored(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out)
{
    for (std::uint32_t j = 0; j < size;) {
        const std::uint32_t length = std::min<std::uint32_t>(size - j, 32767);
        *out++ = size - j == length ? 1 : 0;
        *out++ = static_cast<std::uint8_t>(length);
        *out++ = static_cast<std::uint8_t>(length >> 8);
        *out++ = static_cast<std::uint8_t>(~length);
        *out++ = static_cast<std::uint8_t>(~length >> 8);
        std::memcpy(out, data + j, length);
        out += length;
        j += length;
    }
    return out;
}

}  // namespace

std::uint64_t StbCompatibleDeflateBound(std::uint64_t size)
{
    const std::uint64_t coded = size / 8 * 9 + 16;
    const std::uint64_t stored = size + (size + 32766) / 32767 * 5;
    return 2 + std::max(coded, stored) + 4;
}

std::uint64_t StbCompatibleDeflateMemory(std::uint64_t size, std::uint64_t threads)
{
    const std::uint64_t chunk = StbCompatibleDeflateChunk();
    const std::uint64_t chunks = size / chunk + 1;
    const std::uint64_t table = std::uint64_t{kHashLists} * (kListMost * 4 + 1);
    // Every chunk's decisions (a byte a position at most, from the lead-in
    // on), a table on each thread at work and the replay's two.
    return size + chunks * (kLeadIn + 3 + 64) + (std::min(threads, chunks) + 2) * table + sizeof(CodeTables);
}

void SetStbCompatibleDeflateChunkForTests(std::size_t bytes)
{
    chunkForTests.store(bytes, std::memory_order_relaxed);
}

std::size_t StbCompatibleDeflate(const std::uint8_t* data, std::size_t size, ThreadPool& pool, std::uint8_t* out)
{
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    std::uint8_t* const begin = out;
    *out++ = 0x78;  // deflate, 32 KiB window
    *out++ = 0x5e;  // level 1 of 3
    Replay replay(data, length, out);
    replay.Bits().Put(Code{1, 1});  // the last block
    replay.Bits().Put(Code{1, 2});  // fixed Huffman codes
    if (length > 3) {
        // The replay goes through the chunks while the helpers match the
        // ones after.
        const auto matchings = std::make_shared<ChunkMatchings>(data, length, StbCompatibleDeflateChunk());
        const std::size_t helpers = std::min<std::size_t>(matchings->Count() - 1,
                                                          static_cast<std::size_t>(pool.ThreadCount() - 1));
        struct Stopping {
            ChunkMatchings& matchings;
            ~Stopping() { matchings.Stop(); }
        } stopping{*matchings};
        for (std::size_t h = 0; h < helpers; ++h) pool.Submit([matchings] { matchings->Help(); });
        for (std::size_t k = 0; k < matchings->Count(); ++k) {
            ChunkMatching& matching = matchings->Get(k);
            replay.Chunk(matching, matchings->End(k), matching.start == 0);
            std::vector<std::uint8_t>().swap(matching.decisions);
        }
    }
    replay.Finish();
    replay.Bits().Put(Code{0, 7});  // the end of the block: symbol 256
    std::uint8_t* end = replay.Bits().Finish();
    if (static_cast<std::uint64_t>(end - begin) > std::uint64_t{length} + 2 + (std::uint64_t{length} + 32766) / 32767 * 5)
        end = Stored(data, length, begin + 2);
    const std::uint32_t adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data, length));
    *end++ = static_cast<std::uint8_t>(adler >> 24);
    *end++ = static_cast<std::uint8_t>(adler >> 16);
    *end++ = static_cast<std::uint8_t>(adler >> 8);
    *end++ = static_cast<std::uint8_t>(adler);
    return static_cast<std::size_t>(end - begin);
}

}  // namespace PKG
