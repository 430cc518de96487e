/*
 * Converts between a DdsSurface and the 128 bytes that open a DDS file, and lays out the levels
 * behind them. WriteDdsHeader trusts its caller's values, while ParseDdsHeader checks each field
 * it relies on and answers with either a surface or a problem text. Both sides share the field
 * offsets and the byte order of Put and Get. DdsFullChainLength bounds the mipmap count, and
 * DdsLevels turns a surface into sizes and offsets.
 */
#include "texture/dds_format.h"

#include <cstring>
#include <limits>

namespace PKG {
namespace {

// Leaves out the 4 bytes of the magic, which kDdsHeaderBytes includes.
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
// Sides up to this value survive the cast to the signed widths and heights that ReadDds stores.
constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();

// Field offsets from the first byte of the file (the magic is at 0).
constexpr std::size_t kAtSize = 4;
constexpr std::size_t kAtFlags = 8;
constexpr std::size_t kAtHeight = 12;
constexpr std::size_t kAtWidth = 16;
constexpr std::size_t kAtLinearSize = 20;
constexpr std::size_t kAtMipmapCount = 28;
constexpr std::size_t kAtPixelFormatSize = 76;
constexpr std::size_t kAtPixelFormatFlags = 80;
constexpr std::size_t kAtFourCc = 84;
constexpr std::size_t kAtCaps = 108;
constexpr std::size_t kAtCaps2 = 112;

// Shifting writes the lowest byte first whatever the host's byte order: 124 becomes 7C 00 00 00.
void Put(std::array<std::uint8_t, kDdsHeaderBytes>& header, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Does no bounds check: the caller must know that at + 4 bytes are there.
std::uint32_t Get(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

const char* FourCc(BlockFormat format)
{
    switch (format) {
    case BlockFormat::Dxt1: return "DXT1";
    case BlockFormat::Dxt3: return "DXT3";
    case BlockFormat::Dxt5: return "DXT5";
    }
    return "DXT1";
}

// Sides round up to whole blocks, so 5 x 2 takes 2 x 1 blocks: 16 bytes as DXT1, 32 otherwise.
// Widening to 64 bits comes before the + 3, which could wrap in 32. With sides up to kMaxSide a
// level reaches at most 2^62 bytes, so the sum over a chain fits as well.
std::uint64_t LevelBytes(BlockFormat format, std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t blocks = ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
    return blocks * (format == BlockFormat::Dxt1 ? 8u : 16u);
}

DdsHeaderOutcome Problem(std::string what)
{
    return {std::nullopt, std::move(what)};
}

}  // namespace

std::array<std::uint8_t, kDdsHeaderBytes> WriteDdsHeader(const DdsSurface& surface)
{
    // Starts zeroed, which gives the depth, reserved and mask fields their value without a Put.
    std::array<std::uint8_t, kDdsHeaderBytes> header{};
    std::memcpy(header.data(), "DDS ", 4);
    const bool chain = surface.mipmapCount > 1;
    Put(header, kAtSize, kHeaderSize);
    Put(header, kAtFlags, kDdsdRequired | (chain ? kDdsdMipmapCount : 0));
    Put(header, kAtHeight, surface.height);
    Put(header, kAtWidth, surface.width);
    const std::uint64_t linearSize = LevelBytes(surface.format, surface.width, surface.height);
    // The field has 32 bits, so larger sizes are capped: 65536 x 65536 as DXT5 is exactly 2^32
    // bytes and is written as 0xFFFFFFFF. ParseDdsHeader does not read this field.
    Put(header, kAtLinearSize, linearSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(linearSize));
    // A single level is written as 0 without the flag, which ParseDdsHeader reads back as 1.
    Put(header, kAtMipmapCount, chain ? surface.mipmapCount : 0);
    Put(header, kAtPixelFormatSize, kPixelFormatSize);
    Put(header, kAtPixelFormatFlags, kDdpfFourCc);
    std::memcpy(header.data() + kAtFourCc, FourCc(surface.format), 4);
    Put(header, kAtCaps, kDdsCapsTexture | (chain ? kDdsCapsComplex | kDdsCapsMipmap : 0));
    return header;
}

DdsHeaderOutcome ParseDdsHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "DDS ", 4) != 0) return Problem("not a DDS file");
    // Every Get below relies on this length check. It comes after the magic so that a short file
    // of another kind is called not a DDS file rather than a cut one.
    if (bytes.size() < kDdsHeaderBytes) return Problem("DDS header cut short");
    if (Get(bytes, kAtSize) != kHeaderSize) return Problem("DDS header size is not 124");
    if (Get(bytes, kAtPixelFormatSize) != kPixelFormatSize) return Problem("DDS pixel format size is not 32");
    if (!(Get(bytes, kAtPixelFormatFlags) & kDdpfFourCc)) return Problem("DDS holds no DXT1, DXT3 or DXT5 blocks");

    DdsSurface surface;
    const std::span<const std::uint8_t> fourCc = bytes.subspan(kAtFourCc, 4);
    if (std::memcmp(fourCc.data(), "DXT1", 4) == 0) surface.format = BlockFormat::Dxt1;
    else if (std::memcmp(fourCc.data(), "DXT3", 4) == 0) surface.format = BlockFormat::Dxt3;
    else if (std::memcmp(fourCc.data(), "DXT5", 4) == 0) surface.format = BlockFormat::Dxt5;
    else return Problem("DDS holds no DXT1, DXT3 or DXT5 blocks");

    const std::uint32_t flags = Get(bytes, kAtFlags);
    if ((flags & kDdsdDepth) || (Get(bytes, kAtCaps2) & (kDdsCaps2Cubemap | kDdsCaps2Volume)))
        return Problem("DDS cube maps and volumes are not supported");

    surface.width = Get(bytes, kAtWidth);
    surface.height = Get(bytes, kAtHeight);
    if (surface.width == 0 || surface.height == 0 || surface.width > kMaxSide || surface.height > kMaxSide)
        return Problem("DDS size out of range (" + std::to_string(surface.width) + "x" + std::to_string(surface.height) +
                       ")");

    const std::uint32_t count = Get(bytes, kAtMipmapCount);
    // Without the flag the stored count is ignored, whatever it says.
    surface.mipmapCount = (flags & kDdsdMipmapCount) && count > 0 ? count : 1;
    // Also limits the work of DdsLevels: the largest side accepted, 2^31 - 1, allows 31 levels.
    if (surface.mipmapCount > DdsFullChainLength(surface.width, surface.height))
        return Problem("DDS mipmap count beyond its chain (" + std::to_string(surface.mipmapCount) + ")");
    return {surface, {}};
}

std::uint32_t DdsFullChainLength(std::uint32_t width, std::uint32_t height)
{
    // The longer side decides, as the shorter one waits at 1: 8 x 2 goes through 4 x 1 and 2 x 1
    // to 1 x 1, 4 levels.
    std::uint32_t side = width > height ? width : height;
    std::uint32_t levels = 1;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

// Each offset is the sum of the sizes before it. DXT1 at 8 x 8 with 4 levels gives sizes 32, 8, 8,
// 8 at offsets 0, 32, 40, 48, 56 bytes in all. A count of 0 gives an empty list.
std::vector<DdsLevel> DdsLevels(const DdsSurface& surface)
{
    std::vector<DdsLevel> levels;
    std::uint32_t width = surface.width;
    std::uint32_t height = surface.height;
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < surface.mipmapCount; ++i) {
        const std::uint64_t size = LevelBytes(surface.format, width, height);
        levels.push_back({width, height, offset, size});
        offset += size;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return levels;
}

}  // namespace PKG
