// Fuzz target: the input is a decoded size (two bytes, little-endian) and an
// LZ4 block. The decoder that tells its progress must accept and refuse the
// block as liblz4's LZ4_decompress_safe does at that size, with the same
// bytes; so must its ways that store only the first half of the output, or
// nothing.

#include <lz4.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "texture/lz4_block_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t outSize = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
    const std::uint8_t* block = data + 2;
    const std::size_t blockSize = size - 2;
    // Exact sizes, so that the sanitizer sees any byte read or written past
    // either end.
    std::vector<std::uint8_t> input(block, block + blockSize);
    std::vector<std::uint8_t> ours(outSize);
    const PKG::Lz4BlockEnd end = PKG::DecodeLz4Block(input.data(), input.size(), ours.data(), ours.size());
    std::vector<char> theirs(outSize);
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(input.data()), theirs.data(),
                                            static_cast<int>(input.size()), static_cast<int>(outSize));
    const bool accepted = decoded >= 0 && static_cast<std::size_t>(decoded) == outSize;
    if ((end == PKG::Lz4BlockEnd::Decoded) != accepted) Fail("liblz4 and the decoder disagree on the block");
    if (accepted && outSize > 0 && std::memcmp(ours.data(), theirs.data(), outSize) != 0)
        Fail("liblz4 and the decoder decode the block to different bytes");
    if ((PKG::CheckLz4Block(input.data(), input.size(), outSize) == PKG::Lz4BlockEnd::Decoded) != accepted)
        Fail("liblz4 and the check disagree on the block");
    std::vector<std::uint8_t> half(outSize / 2);
    const PKG::Lz4BlockEnd halfEnd =
        PKG::DecodeLz4BlockPrefix(input.data(), input.size(), half.data(), half.size(), outSize);
    if ((halfEnd == PKG::Lz4BlockEnd::Decoded) != accepted) Fail("liblz4 and the half decoding disagree on the block");
    if (accepted && !half.empty() && std::memcmp(half.data(), theirs.data(), half.size()) != 0)
        Fail("the half decoding stores other bytes");
    return 0;
}
