// The decoder that tells how far it has come, against liblz4: blocks that
// liblz4's compressors make come back exactly, and on damaged blocks it
// accepts and refuses what LZ4_decompress_safe does, with the same bytes;
// and so do its ways that store only the start of the output, or nothing.

#include <gtest/gtest.h>

#include <lz4.h>
#include <lz4hc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pixel_patterns.h"
#include "texture/lz4_block_decoder.h"

namespace kravel::testing {
namespace {

using PKG::CheckLz4Block;
using PKG::DecodeLz4Block;
using PKG::DecodeLz4BlockPrefix;
using PKG::Lz4BlockEnd;

std::string Compress(const std::string& input, bool high)
{
    std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(input.size()))), '\0');
    const int size = high ? LZ4_compress_HC(input.data(), block.data(), static_cast<int>(input.size()),
                                            static_cast<int>(block.size()), LZ4HC_CLEVEL_DEFAULT)
                          : LZ4_compress_default(input.data(), block.data(), static_cast<int>(input.size()),
                                                 static_cast<int>(block.size()));
    block.resize(static_cast<std::size_t>(size));
    return block;
}

class Reports : public PKG::Lz4Progress {
public:
    void Reached(std::size_t decoded) override { seen.push_back(decoded); }
    std::vector<std::size_t> seen;
};

// A byte pattern with matches at every distance up to `period`, and runs.
std::string Periodic(std::size_t size, std::size_t period, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = i >= period && (seed >> 16) % 8 != 0 ? bytes[i - period] : static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(Lz4BlockDecoder, BlocksOfBothCompressorsComeBackWithTheirProgress)
{
    std::vector<std::string> inputs = {
        fixtures::FlatPixels(1024, 1024, 4, 3),  // 4 MiB of long matches at small offsets
        fixtures::NoisePixels(700, 500, 3, 8),   // nothing to match
        fixtures::MixedPixels(256, 256, 4, 1),
    };
    for (std::size_t size = 1; size < 200; size += 7) inputs.push_back(Periodic(size, 1 + size % 9, 5));
    for (std::size_t period : {1, 2, 3, 5, 8, 15, 16, 17, 40}) inputs.push_back(Periodic(1 << 20, period, 11));
    for (const std::string& input : inputs) {
        for (const bool high : {false, true}) {
            SCOPED_TRACE(std::to_string(input.size()) + (high ? " HC" : " default"));
            const std::string block = Compress(input, high);
            std::vector<std::uint8_t> out(input.size());
            Reports reports;
            ASSERT_EQ(DecodeLz4Block(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), out.data(),
                                     out.size(), &reports),
                      Lz4BlockEnd::Decoded);
            EXPECT_EQ(std::string(out.begin(), out.end()), input);
            ASSERT_FALSE(reports.seen.empty());
            EXPECT_EQ(reports.seen.back(), input.size());
            for (std::size_t i = 1; i < reports.seen.size(); ++i) {
                EXPECT_GE(reports.seen[i] - reports.seen[i - 1], i + 1 < reports.seen.size() ? PKG::kLz4ProgressStep : 1);
            }
            // Cut anywhere, in a buffer of exactly the bytes stored, so that
            // the sanitizer sees a byte written past it; the progress is
            // still told in the whole output's bytes.
            for (const std::size_t stored : {std::size_t{0}, std::size_t{1}, input.size() / 3, input.size() - 1}) {
                std::vector<std::uint8_t> start(stored);
                Reports told;
                ASSERT_EQ(DecodeLz4BlockPrefix(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                                               start.data(), stored, input.size(), &told),
                          Lz4BlockEnd::Decoded);
                EXPECT_EQ(std::string(start.begin(), start.end()), input.substr(0, stored));
                EXPECT_EQ(told.seen, reports.seen);
            }
            EXPECT_EQ(CheckLz4Block(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), input.size()),
                      Lz4BlockEnd::Decoded);
        }
    }
}

TEST(Lz4BlockDecoder, TheEmptyBlockIsOneZeroByte)
{
    const std::uint8_t zero = 0;
    const std::uint8_t one = 1;
    std::uint8_t out[1];
    EXPECT_EQ(DecodeLz4Block(&zero, 1, out, 0), Lz4BlockEnd::Decoded);
    EXPECT_EQ(DecodeLz4Block(&one, 1, out, 0), Lz4BlockEnd::Malformed);
    EXPECT_EQ(DecodeLz4Block(&zero, 0, out, 1), Lz4BlockEnd::Malformed);
}

// Damaged blocks of every kind, as the fuzz target makes them but many at a
// time: each is decoded to a size by both decoders, which must agree.
TEST(Lz4BlockDecoder, DamagedBlocksAreAcceptedAndRefusedAsLiblz4Does)
{
    std::vector<std::string> inputs;
    for (std::size_t size : {0, 1, 5, 12, 13, 20, 31, 32, 33, 63, 64, 65, 66, 80, 100, 300, 5000})
        for (std::size_t period : {1, 4, 9, 30}) inputs.push_back(Periodic(size, period, static_cast<std::uint32_t>(size)));
    std::uint32_t seed = 2024;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::size_t agreedDecoded = 0;
    for (const std::string& input : inputs) {
        const std::string original = Compress(input, input.size() % 2 == 0);
        for (int round = 0; round < 3000; ++round) {
            std::string block = original;
            std::size_t outSize = input.size();
            const std::uint32_t kind = next() % 6;
            if (kind == 0 && !block.empty()) {
                block[next() % block.size()] = static_cast<char>(next());
            } else if (kind == 1 && !block.empty()) {
                block.resize(next() % block.size());
            } else if (kind == 2) {
                block.insert(block.begin() + static_cast<std::ptrdiff_t>(next() % (block.size() + 1)),
                             static_cast<char>(next()));
            } else if (kind == 3) {
                outSize = outSize + next() % 40 - std::min<std::size_t>(outSize, 20);
            } else if (kind == 4) {
                block.assign(1 + next() % 40, '\0');
                for (char& c : block) c = static_cast<char>(next() % 3 == 0 ? 0xFF : next());
                outSize = next() % 200;
            } else if (!block.empty()) {
                // Lengths and offsets are where most of the checks are.
                const std::size_t at = next() % block.size();
                block[at] = static_cast<char>(block[at] ^ (1 << (next() % 8)));
                outSize += next() % 3 == 0 ? 1 : 0;
            }
            // Room past the end, so that liblz4 may not write what it would
            // need to write beyond the size it is given.
            std::vector<char> expected(outSize + 64, '\x55');
            const int theirs = LZ4_decompress_safe(block.data(), expected.data(), static_cast<int>(block.size()),
                                                   static_cast<int>(outSize));
            std::vector<std::uint8_t> ours(outSize);
            const Lz4BlockEnd end = DecodeLz4Block(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                                                   ours.data(), ours.size());
            const bool accepted = theirs >= 0 && static_cast<std::size_t>(theirs) == outSize;
            ASSERT_EQ(end == Lz4BlockEnd::Decoded, accepted)
                << "input " << input.size() << ", round " << round << ", kind " << kind << ", block of "
                << block.size() << " into " << outSize << ", liblz4 " << theirs;
            const auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
            ASSERT_EQ(CheckLz4Block(in, block.size(), outSize) == Lz4BlockEnd::Decoded, accepted)
                << "checked only: input " << input.size() << ", round " << round;
            const std::size_t stored = next() % (outSize + 1);
            std::vector<std::uint8_t> start(stored);
            ASSERT_EQ(DecodeLz4BlockPrefix(in, block.size(), start.data(), stored, outSize) == Lz4BlockEnd::Decoded,
                      accepted)
                << "stored " << stored << ": input " << input.size() << ", round " << round;
            if (accepted) {
                ASSERT_EQ(std::string(start.begin(), start.end()), std::string(expected.data(), stored))
                    << "stored " << stored << ": input " << input.size() << ", round " << round;
                ASSERT_EQ(std::string(ours.begin(), ours.end()), std::string(expected.data(), outSize))
                    << "input " << input.size() << ", round " << round;
                ++agreedDecoded;
            }
        }
    }
    // Most damage makes a block unusable; enough of it must still decode
    // for the bytes to have been compared at all.
    EXPECT_GT(agreedDecoded, 1000u);
}

}  // namespace
}  // namespace kravel::testing
