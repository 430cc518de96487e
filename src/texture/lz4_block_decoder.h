#pragma once

#include <cstddef>
#include <cstdint>

namespace PKG {

// Told how far a decoding has come: every byte before `decoded` is final.
class Lz4Progress {
public:
    virtual ~Lz4Progress() = default;
    virtual void Reached(std::size_t decoded) = 0;
};

// How a decoding ended.
enum class Lz4BlockEnd {
    // The block decoded to exactly the output's size.
    Decoded,
    // liblz4 refuses the block at that size.
    Malformed,
};

// Decodes one raw LZ4 block (no frame) into exactly outSize bytes at `out`,
// telling `progress` about every kLz4ProgressStep bytes, so that the start
// of the output can be read while the rest is being decoded; liblz4 decodes
// a block in one call and says nothing until it is done.
//
// Which blocks it accepts, and the bytes, are those of liblz4's
// LZ4_decompress_safe for a block that must fill the output exactly: the
// checks below follow that decoder's (1.9.4) two loops, the one that runs
// while more than 64 bytes of output are left and the one that ends the
// block, including where they let the block's usual end rules pass; and a
// match at offset 0, which no encoder writes, gives zeros as it does there.
// It reads no byte outside the input and writes none outside the output;
// when the block is Malformed, the output's bytes are unspecified.
Lz4BlockEnd DecodeLz4Block(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
                           Lz4Progress* progress = nullptr);

// The same decoding, but only the first storedSize bytes of the output are
// written, to `out`, which need hold no more: the rest is decoded as far as
// telling whether the block is sound (liblz4 would accept it at outSize)
// and goes nowhere. A match reads only bytes before it, so the bytes stored
// are those of a whole decoding. Progress is told in the output's bytes.
Lz4BlockEnd DecodeLz4BlockPrefix(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t storedSize,
                                 std::size_t outSize, Lz4Progress* progress = nullptr);

// Whether the block decodes to exactly outSize bytes, in no memory at all:
// no byte is written, so a block that asks for gigabytes costs none.
Lz4BlockEnd CheckLz4Block(const std::uint8_t* in, std::size_t inSize, std::size_t outSize);

constexpr std::size_t kLz4ProgressStep = std::size_t{256} << 10;

}  // namespace PKG
