// The DDS header: what is written is read back as the same surface, its
// chain has the levels and sizes block data needs, and every damaged header
// is refused with its reason, never read past its end.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/dds_format.h"

namespace {

using PKG::BlockFormat;
using PKG::DdsSurface;

// Assembles four bytes, lowest first, into one value, so the file's byte order is checked whatever
// the machine's own. It does no range check: at + 3 must stay inside the header.
std::uint32_t Field(const std::array<std::uint8_t, PKG::kDdsHeaderBytes>& header, std::size_t at)
{
    // Only the top byte needs the cast: the others promote to int and still fit after shifting,
    // but 0x80 << 24 would not.
    return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | static_cast<std::uint32_t>(header[at + 3]) << 24;
}

using Header = std::array<std::uint8_t, PKG::kDdsHeaderBytes>;

// The inverse of Field: putting 0x80000000 at 12 zeroes bytes 12 to 14 and sets byte 15 to 0x80.
void Put(Header& header, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(DdsFormatTest, WrittenHeadersReadBackWithTheirChains)
{
    const struct {
        DdsSurface surface;
        // Halvings until both sides are 1, counting the first level: 4096 is 2^12, hence 13.
        std::uint32_t fullChain;
        // Sizes round up to whole 4 x 4 blocks: 5 x 3 DXT3 takes 2 x 1 blocks of 16 bytes, so 32.
        // An empty list skips this check.
        std::vector<std::uint64_t> levelBytes;
    } cases[] = {
        {{BlockFormat::Dxt1, 1, 1, 1}, 1, {8}},
        {{BlockFormat::Dxt5, 4, 4, 3}, 3, {16, 16, 16}},
        {{BlockFormat::Dxt3, 5, 3, 3}, 3, {32, 16, 16}},
        {{BlockFormat::Dxt1, 4096, 1024, 13}, 13, {}},
    };
    for (const auto& c : cases) {
        const auto header = PKG::WriteDdsHeader(c.surface);
        const auto parsed = PKG::ParseDdsHeader(header);
        // Must stop here on failure, since the lines below dereference the surface.
        ASSERT_TRUE(parsed.surface) << parsed.problem;
        EXPECT_EQ(parsed.surface->format, c.surface.format);
        EXPECT_EQ(parsed.surface->width, c.surface.width);
        EXPECT_EQ(parsed.surface->height, c.surface.height);
        EXPECT_EQ(parsed.surface->mipmapCount, c.surface.mipmapCount);
        EXPECT_EQ(PKG::DdsFullChainLength(c.surface.width, c.surface.height), c.fullChain);

        const bool chain = c.surface.mipmapCount > 1;
        // The mipmap-count flag 0x20000, and the matching caps bits at 108, appear only when there
        // is more than one level.
        EXPECT_EQ(Field(header, 8), 0x81007u | (chain ? 0x20000u : 0u));
        EXPECT_EQ(Field(header, 108), 0x1000u | (chain ? 0x400008u : 0u));
        const auto levels = PKG::DdsLevels(c.surface);
        ASSERT_EQ(levels.size(), c.surface.mipmapCount);
        EXPECT_EQ(Field(header, 20), levels[0].size) << "the linear size is the first level's";
        EXPECT_EQ(levels.back().width, 1u);
        for (std::size_t i = 0; i < c.levelBytes.size(); ++i) EXPECT_EQ(levels[i].size, c.levelBytes[i]);
        // Levels lie back to back without padding. Only the distances between them are checked,
        // not where the first one starts.
        for (std::size_t i = 1; i < levels.size(); ++i)
            EXPECT_EQ(levels[i].offset, levels[i - 1].offset + levels[i - 1].size);
    }
    // 4096 x 1024 DXT1: 8 MiB... down to 1 x 1, the last three levels one block each.
    const auto levels = PKG::DdsLevels({BlockFormat::Dxt1, 4096, 1024, 13});
    EXPECT_EQ(levels[0].size, 4096u * 1024 / 2);
    // Level 10 is 4096 >> 10 by 1024 >> 10, so the height reaches 1 two levels before the width
    // does.
    EXPECT_EQ(levels[10].width, 4u);
    EXPECT_EQ(levels[10].height, 1u);
    EXPECT_EQ(levels[12].size, 8u);
}

TEST(DdsFormatTest, DamagedHeadersAreRefusedWithTheirReason)
{
    // Each row spoils one thing in a good 32 x 16 header. That size allows six levels (32, 16, 8,
    // 4, 2, 1), so a count of 7 is the first one refused.
    const struct {
        const char* what;
        void (*damage)(Header&);
        std::size_t keep;
        const char* problem;
    } cases[] = {
        {"magic", [](Header& h) { h[3] = 'X'; }, 128, "not a DDS file"},
        {"cut short", [](Header&) {}, 127, "DDS header cut short"},
        {"only the magic's start", [](Header&) {}, 2, "not a DDS file"},
        {"header size", [](Header& h) { Put(h, 4, 100); }, 128, "DDS header size is not 124"},
        {"pixel format size", [](Header& h) { Put(h, 76, 0); }, 128, "DDS pixel format size is not 32"},
        {"no FourCC flag", [](Header& h) { Put(h, 80, 0x40); }, 128, "DDS holds no DXT1, DXT3 or DXT5 blocks"},
        {"DX10", [](Header& h) { std::memcpy(&h[84], "DX10", 4); }, 128, "DDS holds no DXT1, DXT3 or DXT5 blocks"},
        {"cube map", [](Header& h) { Put(h, 112, 0x200); }, 128, "DDS cube maps and volumes are not supported"},
        {"zero width", [](Header& h) { Put(h, 16, 0); }, 128, "DDS size out of range (0x16)"},
        {"height past 2^31", [](Header& h) { Put(h, 12, 0x80000000u); }, 128, "DDS size out of range (32x2147483648)"},
        {"mipmaps beyond 1 x 1", [](Header& h) { Put(h, 28, 7); }, 128, "DDS mipmap count beyond its chain (7)"},
    };
    for (const auto& c : cases) {
        Header header = PKG::WriteDdsHeader({BlockFormat::Dxt5, 32, 16, 2});
        c.damage(header);
        // The copy holds exactly the kept bytes, so the parser sees the shortened length and not
        // the full array behind it. keep must not exceed 128.
        const std::vector<std::uint8_t> bytes(header.begin(), header.begin() + static_cast<long>(c.keep));
        const auto parsed = PKG::ParseDdsHeader(bytes);
        EXPECT_FALSE(parsed.surface) << c.what;
        EXPECT_EQ(parsed.problem, c.problem) << c.what;
    }
    // Readers may leave the mipmap-count flag out: the count is then 1.
    Header header = PKG::WriteDdsHeader({BlockFormat::Dxt5, 32, 16, 2});
    // Clears 0x20000 while the count field still holds 2, so a parser that trusted the field alone
    // would answer 2.
    Put(header, 8, 0x7);
    EXPECT_EQ(PKG::ParseDdsHeader(header).surface->mipmapCount, 1u);
}

}  // namespace
