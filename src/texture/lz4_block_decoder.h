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

constexpr std::size_t kLz4ProgressStep = std::size_t{256} << 10;

}  // namespace PKG
