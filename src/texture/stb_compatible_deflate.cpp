#include "texture/stb_compatible_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "texture/png_chunks.h"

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

// The newest 16 positions that each hash list has taken, in a ring, and how
// many it has taken.
class Rings {
public:
    Rings() : positions_(new std::uint32_t[kHashLists * kListMost]), taken_(new std::uint32_t[kHashLists]()) {}

    // The j-th newest position, j below both 16 and how many it has taken.
    std::uint32_t Newest(std::uint32_t hash, std::uint32_t j) const
    {
        return positions_[hash * kListMost + ((taken_[hash] - 1 - j) & (kListMost - 1))];
    }

    void Insert(std::uint32_t hash, std::uint32_t position)
    {
        positions_[hash * kListMost + (taken_[hash] & (kListMost - 1))] = position;
        ++taken_[hash];
    }

private:
    std::unique_ptr<std::uint32_t[]> positions_;
    std::unique_ptr<std::uint32_t[]> taken_;
};

// What the compressor does at one position: a literal (length 1), or a
// match of `length` bytes `distance` back.
struct Decision {
    std::uint32_t length = 1;
    std::uint32_t distance = 0;
};

// The compressor's table. Its list of a hash takes positions until it holds
// 16, then keeps its newest 8 (moving them to the front) and takes the next:
// so it always holds the newest n positions its hash has taken, n at most
// 16, which a ring of the newest 16 and the count n give without moving
// anything.
class CompressorLists {
public:
    CompressorLists() : held_(new std::uint8_t[kHashLists]()) {}

    // The compressor's step at position i, before size - 3: the search among
    // the candidates of the window for the longest match (3 bytes at least),
    // the position's entry into its list, and the lazy step, which takes a
    // literal when a candidate of the next position has a longer match. The
    // walk goes newest first and stops at the first candidate out of the
    // window; with a strict comparison it picks the newest of the longest
    // matches, which is what the compressor's oldest-first walk with >=
    // picks.
    Decision Step(const std::uint8_t* data, std::uint32_t size, std::uint32_t i)
    {
        const std::uint32_t hash = Hash(data + i);
        const std::uint32_t limit = std::min(size - i, kLongestMatch);
        std::uint32_t best = 2;
        std::uint32_t from = 0;
        for (std::uint32_t j = 0; j < held_[hash]; ++j) {
            const std::uint32_t candidate = rings_.Newest(hash, j);
            if (candidate + kWindow <= i) break;
            const std::uint32_t length = MatchLength(data + candidate, data + i, limit);
            if (length > best) {
                best = length;
                from = candidate;
            }
        }
        Insert(hash, i);
        if (best < 3) return Decision{};
        const std::uint32_t nextHash = Hash(data + i + 1);
        const std::uint32_t nextLimit = std::min(size - i - 1, kLongestMatch);
        for (std::uint32_t j = 0; j < held_[nextHash]; ++j) {
            const std::uint32_t candidate = rings_.Newest(nextHash, j);
            if (candidate + kWindow - 1 <= i) break;
            if (MatchLength(data + candidate, data + i + 1, nextLimit) > best) return Decision{};
        }
        return Decision{best, i - from};
    }

private:
    void Insert(std::uint32_t hash, std::uint32_t position)
    {
        rings_.Insert(hash, position);
        std::uint8_t& held = held_[hash];
        if (held == kListMost) held = kQuality;
        ++held;
    }

    Rings rings_;
    std::unique_ptr<std::uint8_t[]> held_;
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

// The stored blocks' bytes for `size` bytes of data.
std::uint64_t StoredBytes(std::uint64_t size)
{
    return size + (size + 32766) / 32767 * 5;
}

}  // namespace

std::uint64_t StbCompatibleDeflateBound(std::uint64_t size)
{
    // A literal takes at most 9 bits, a match of 3 or more bytes at most 31.
    const std::uint64_t coded = size / 8 * 9 + 16;
    return 2 + std::max(coded, StoredBytes(size)) + 4;
}

std::uint64_t StbCompatibleDeflateMemory()
{
    return std::uint64_t{kHashLists} * (kListMost * 4 + 4 + 1) + sizeof(CodeTables) + 4 * 64;
}

std::size_t StbCompatibleDeflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out)
{
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    const CodeTables& codes = Codes();
    std::uint8_t* const begin = out;
    *out++ = 0x78;  // deflate, 32 KiB window
    *out++ = 0x5e;  // level 1 of 3
    BitWriter bits(out);
    bits.Put(Code{1, 1});  // the last block
    bits.Put(Code{1, 2});  // fixed Huffman codes
    std::uint32_t i = 0;
    if (length > 3) {
        CompressorLists lists;
        while (i < length - 3) {
            const Decision decision = lists.Step(data, length, i);
            if (decision.length == 1) {
                bits.Put(codes.literal[data[i]]);
            } else {
                bits.Put(codes.length[decision.length]);
                bits.Put(codes.distance[decision.distance]);
            }
            i += decision.length;
        }
    }
    for (; i < length; ++i) bits.Put(codes.literal[data[i]]);
    bits.Put(Code{0, 7});  // the end of the block: symbol 256
    std::uint8_t* end = bits.Finish();
    if (static_cast<std::uint64_t>(end - begin) > 2 + StoredBytes(length)) end = Stored(data, length, begin + 2);
    PutBigEndian32(end, Adler(static_cast<std::uint32_t>(adler32(0, nullptr, 0)), data, length));
    return static_cast<std::size_t>(end + 4 - begin);
}

}  // namespace PKG
