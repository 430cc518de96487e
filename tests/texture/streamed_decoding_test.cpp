// A large first mipmap in LZ4 is decoded while its picture's bands are
// compressed: readers see its bytes as far as the decoding has come, a bad
// block fails every reader that waits past it, and a conversion on several
// threads says and writes what one on a single thread does. Memory goes
// back behind the readers without taking what the decoding still copies.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/binary_reader.h"
#include "io/page_advice.h"
#include "io/thread_pool.h"
#include "support/dxt_blocks.h"
#include "support/format_numbers.h"
#include "support/lz4_block.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "texture/streamed_lz4_block.h"
#include "texture/texture_conversion.h"

namespace kravel::testing {
namespace {

using fixtures::TextureBuilder;

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Bytes that repeat with a period just short of LZ4's 64 KiB window, but
// for a byte in every 4 KiB: matches of a few KiB that reach back almost as
// far as a match can, and the decoding's progress told between them.
std::string FarMatches(std::size_t size)
{
    std::string bytes = fixtures::NoisePixels(65000, 1, 1, 7);
    while (bytes.size() < size) {
        const std::size_t at = bytes.size();
        bytes += static_cast<char>(bytes[at - 65000] + (at % 4096 == 0 ? 1 : 0));
    }
    return bytes;
}

TEST(StreamedDecoding, ReadersSeeEveryPrefixAsItIsDecoded)
{
    const std::string pixels = fixtures::MixedPixels(1024, 700, 4, 5);
    const std::string block = fixtures::Lz4Block(pixels);
    PKG::StreamedLz4Block streamed(Bytes(block), nullptr, block.size(), pixels.size());
    std::vector<std::thread> readers;
    std::vector<int> matched(6, -1);
    for (std::size_t reader = 0; reader < matched.size(); ++reader) {
        readers.emplace_back([&, reader] {
            const std::size_t count = pixels.size() * (reader + 1) / matched.size();
            if (!streamed.WaitFor(count)) return;
            matched[reader] = std::memcmp(pixels.data(), streamed.Data(), count) == 0;
        });
    }
    std::thread decoder([&] { streamed.Decode(); });
    for (std::thread& reader : readers) reader.join();
    decoder.join();
    EXPECT_TRUE(streamed.Finish());
    EXPECT_EQ(matched, std::vector<int>(matched.size(), 1));
}

// Threads that fault the output in ahead of the decoding, before it starts
// and while it runs over the same pages, change none of its bytes; a block
// too small to gain has no pieces to fault in.
TEST(StreamedDecoding, FaultingInAheadLeavesTheBytesDecoded)
{
    const std::size_t mebibyte = std::size_t{1} << 20;
    const std::string bytes = FarMatches(13 * mebibyte);
    const std::string block = fixtures::Lz4Block(bytes);
    PKG::StreamedLz4Block streamed(Bytes(block), nullptr, block.size(), bytes.size());
    streamed.KeepOnly(11 * mebibyte);
    const std::size_t pieces = streamed.PiecesToFaultIn();
    EXPECT_EQ(pieces, 6u);  // 11 MiB in pieces of 2
    streamed.FaultInPiece(0);
    std::vector<std::thread> helpers;
    for (std::size_t piece = 1; piece < pieces; ++piece)
        helpers.emplace_back([&streamed, piece] { streamed.FaultInPiece(piece); });
    // The decoding overtakes the pieces still being faulted in.
    std::thread decoder([&] { streamed.Decode(); });
    for (std::size_t piece = 0; piece < pieces; ++piece) streamed.FaultInPiece(piece);
    for (std::thread& helper : helpers) helper.join();
    decoder.join();
    ASSERT_TRUE(streamed.Finish());
    EXPECT_EQ(std::memcmp(streamed.Data(), bytes.data(), 11 * mebibyte), 0);
    // Nor does the fault-in of pages already written.
    std::vector<std::uint8_t> written(bytes.begin(), bytes.begin() + 3 * mebibyte);
    PKG::FaultInForWrite(written.data(), written.size());
    EXPECT_EQ(std::memcmp(written.data(), bytes.data(), written.size()), 0);

    const std::string small = fixtures::NoisePixels(1024, 1024, 3, 4);  // 3 MiB
    const std::string smallBlock = fixtures::Lz4Block(small);
    EXPECT_EQ(PKG::StreamedLz4Block(Bytes(smallBlock), nullptr, smallBlock.size(), small.size()).PiecesToFaultIn(), 0u);
}

TEST(StreamedDecoding, ABadBlockFailsWhatWaitsPastTheDamage)
{
    const std::string pixels = fixtures::NoisePixels(1024, 512, 4, 2);
    std::string block = fixtures::Lz4Block(pixels);
    block.resize(block.size() / 2);  // the second half never decodes
    PKG::StreamedLz4Block streamed(Bytes(block), nullptr, block.size(), pixels.size());
    bool whole = true;
    std::thread reader([&] { whole = streamed.WaitFor(pixels.size()); });
    std::thread decoder([&] { streamed.Decode(); });
    reader.join();
    decoder.join();
    EXPECT_FALSE(whole);
    EXPECT_FALSE(streamed.Finish());
    EXPECT_FALSE(streamed.WaitFor(pixels.size()));

    // Damage past the bytes kept, which are never stored, fails the block
    // all the same.
    const std::string far = FarMatches(std::size_t{4} << 20);
    std::string farBlock = fixtures::Lz4Block(far);
    farBlock.resize(farBlock.size() * 3 / 4);
    PKG::StreamedLz4Block keptPart(Bytes(farBlock), nullptr, farBlock.size(), far.size());
    keptPart.KeepOnly(far.size() / 8);
    EXPECT_FALSE(keptPart.Finish());
    EXPECT_GT(keptPart.Decoded(), far.size() / 8);
}

TEST(StreamedDecoding, MemoryGoesBackBehindTheReadersAndTheDecoding)
{
    const std::size_t mebibyte = std::size_t{1} << 20;
    const std::string bytes = FarMatches(16 * mebibyte);
    const std::string block = fixtures::Lz4Block(bytes);
    // Released from the start up to 12 MiB before the decoding begins, so
    // that memory goes back as soon as the decoding lets it: right behind
    // the matches it still copies. Only the first 14 MiB are kept.
    const std::size_t kept = 14 * mebibyte;
    PKG::StreamedLz4Block streamed(Bytes(block), nullptr, block.size(), bytes.size());
    streamed.KeepOnly(kept);
    streamed.Release(12 * mebibyte);
    ASSERT_TRUE(streamed.Finish());
    // Every page of the kept bytes holds what was decoded or, given back,
    // zeros. Had the decoding's window gone back under it, the copies after
    // it would hold zeros among the bytes.
    const std::vector<std::uint8_t> zeros(4096, 0);
    const std::size_t firstPage = (4096 - reinterpret_cast<std::uintptr_t>(streamed.Data()) % 4096) % 4096;
    std::size_t decoded = 0;
    std::size_t givenBack = 0;
    std::vector<std::size_t> neither;
    for (std::size_t at = firstPage; at + 4096 <= kept; at += 4096) {
        if (std::memcmp(streamed.Data() + at, bytes.data() + at, 4096) == 0)
            ++decoded;
        else if (std::memcmp(streamed.Data() + at, zeros.data(), 4096) == 0)
            ++givenBack;
        else
            neither.push_back(at);
    }
    EXPECT_TRUE(neither.empty()) << neither.size() << " pages, the first at " << neither.front();
#if defined(__linux__)
    // At least the last release step may stay.
    EXPECT_GE(givenBack, 10 * mebibyte / 4096);
    EXPECT_EQ(std::memcmp(streamed.Data() + kept + mebibyte / 2, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(std::memcmp(streamed.Data() + bytes.size() - mebibyte, zeros.data(), zeros.size()), 0);
#else
    EXPECT_EQ(givenBack, 0u);
#endif
    EXPECT_GE(decoded, 2 * mebibyte / 4096);
}

struct Converted {
    std::vector<std::string> lines;
    std::string file;
};

Converted Convert(const std::string& texture, int threads)
{
    PKG::ThreadPool pool(threads);
    const auto reader = PKG::BinaryReader::OverMemory("t.tex", texture.data(), texture.size());
    PKG::ConversionSettings settings;
    settings.decode = true;
    settings.pool = &pool;
    const PKG::TextureConversion conversion = PKG::ConvertTexture(*reader, settings);
    Converted converted;
    for (const PKG::Line& line : conversion.outcome.lines) converted.lines.push_back(line.text);
    if (conversion.HasOutput()) {
        converted.file.assign(conversion.Data(), conversion.HeadSize());
        for (const std::vector<std::uint8_t>& piece : conversion.tail) converted.file.append(piece.begin(), piece.end());
    }
    return converted;
}

// Textures of 4 MiB and more decoded: large enough to be decoded beside
// their bands.
std::string BlockTexture(bool damaged, bool truncated)
{
    // Any bytes are DXT5 blocks; these repeat enough for LZ4 to find matches.
    const std::string blocks = fixtures::MixedPixels(2048, 512, 4, 9);
    TextureBuilder texture;
    texture.TextureFormat(fixtures::kTextureFormatDxt5).PictureSize(1500, 1001);
    texture.Container("TEXB0003").ImageFormat(-1);
    texture.Lz4Mipmap(2048, 2048, blocks);
    if (damaged) texture.DecompressedSize(static_cast<int32_t>(blocks.size() + 16));
    texture.Lz4Mipmap(1024, 1024, blocks.substr(0, blocks.size() / 4));
    std::string bytes = texture.Build();
    if (truncated) bytes.resize(bytes.size() - 3);
    return bytes;
}

std::string PixelTexture()
{
    TextureBuilder texture;
    texture.TextureFormat(fixtures::kRgba8888).Container("TEXB0003").ImageFormat(-1);
    texture.Lz4Mipmap(1024, 1200, fixtures::MixedPixels(1024, 1200, 4, 3));
    return texture.Build();
}

TEST(StreamedDecoding, ManyThreadsConvertAsOneDoes)
{
    const struct {
        const char* what;
        std::string texture;
        bool converts;
    } cases[] = {
        {"DXT5 blocks, cropped", BlockTexture(false, false), true},
        {"RGBA pixels", PixelTexture(), true},
        {"a bad first block", BlockTexture(true, false), false},
        // Read on past the bad block, the reading meets the end of the file;
        // the block comes first, as when it ended the reading.
        {"a bad first block in a cut file", BlockTexture(true, true), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const Converted alone = Convert(test.texture, 1);
        const Converted shared = Convert(test.texture, 8);
        EXPECT_EQ(shared.lines, alone.lines);
        EXPECT_TRUE(shared.file == alone.file);
        EXPECT_EQ(!alone.file.empty(), test.converts);
        if (!test.converts) {
            EXPECT_EQ(alone.lines, std::vector<std::string>{"LZ4 decompression failed"});
        }
    }
}

}  // namespace
}  // namespace kravel::testing
