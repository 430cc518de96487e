// LZ4 blocks as liblz4's own compressor makes them, and blocks that must be
// refused.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/lz4_block.h"
#include "support/pixel_patterns.h"
#include "texture/lz4_decompress.h"

namespace kravel::testing {
namespace {

std::optional<std::vector<std::uint8_t>> Decompress(const std::string& block, std::int32_t decompressedSize)
{
    return PKG::Lz4Decompress(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), decompressedSize);
}

void ExpectFails(const std::string& block, std::int32_t decompressedSize)
{
    EXPECT_EQ(Decompress(block, decompressedSize), std::nullopt)
        << "decoded " << block.size() << " bytes into " << decompressedSize;
}

TEST(Lz4Decompress, BlocksFromTheLibraryCompressorComeBackExactly)
{
    const std::string inputs[] = {
        "x",
        fixtures::FlatPixels(300, 300, 4, 0),  // as compressible as it gets
        fixtures::GradientPixels(64, 48, 2),
        fixtures::NoisePixels(33, 17, 1, 5),  // not compressible at all
        fixtures::MixedPixels(128, 128, 4, 9),
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string block = fixtures::Lz4Block(input);
        const auto output = Decompress(block, static_cast<std::int32_t>(input.size()));
        ASSERT_TRUE(output);
        EXPECT_EQ(std::string(output->begin(), output->end()), input);
    }
}

TEST(Lz4Decompress, TheSingleByteZeroIsTheEmptyBlock)
{
    const auto empty = Decompress(std::string(1, '\0'), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    ExpectFails(std::string(1, '\0'), 1);
}

TEST(Lz4Decompress, AnyOtherSizeThanTheBlockDecodesToFails)
{
    const std::string input = fixtures::MixedPixels(32, 32, 4, 3);
    const std::string block = fixtures::Lz4Block(input);
    const auto size = static_cast<std::int32_t>(input.size());
    ExpectFails(block, size + 1);  // decodes short
    ExpectFails(block, size - 1);  // does not fit
    ExpectFails(block, 0);
}

TEST(Lz4Decompress, MalformedBlocksFail)
{
    const std::string input = fixtures::GradientPixels(32, 32, 4);
    const std::string block = fixtures::Lz4Block(input);
    const auto size = static_cast<std::int32_t>(input.size());
    ExpectFails(block.substr(0, block.size() / 2), size);
    ExpectFails(block.substr(0, block.size() - 1), size);
    ExpectFails("", 0);
    // A match that reaches back before the start of the output.
    ExpectFails(std::string("\x1F" "a" "\xFF\xFF" "\x00\x00\x00\x00\x00", 9), 64);
    // A block must end in literals: this one ends in a match ("a", then 8
    // copies of it).
    ExpectFails(std::string("\x14" "a" "\x01\x00", 4), 9);
    // A literal run longer than the block.
    ExpectFails(std::string("\xF0\x40" "abc", 5), 79);
}

TEST(Lz4Decompress, SizesNoBlockOfThisLengthCanReachAreRefusedBeforeAllocating)
{
    // LZ4 expands at most 255 times, plus a few bytes. A block of one byte
    // claiming 2 GiB, or a negative size, is refused at once; were it
    // allocated, this test would have to zero 2 GiB first.
    ExpectFails(std::string(1, '\0'), INT_MAX);
    ExpectFails(std::string(10, '\0'), 255 * 10 + 17);
    ExpectFails(std::string(1, '\0'), -1);
    ExpectFails(fixtures::Lz4Block("abc"), INT_MIN);
}

}  // namespace
}  // namespace kravel::testing
