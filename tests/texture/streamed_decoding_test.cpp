// A large first mipmap in LZ4 is decoded while its picture's bands are
// compressed: readers see its bytes as far as the decoding has come, a bad
// block fails every reader that waits past it, and a conversion on several
// threads says and writes what one on a single thread does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/binary_reader.h"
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
