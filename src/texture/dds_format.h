#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "texture/mipmap_format.h"

namespace PKG {

// The DDS file of a block-compressed texture: the magic "DDS ", a 124-byte
// header, then the mipmaps' blocks, largest level first, with nothing between
// them. Every field is a 32-bit little-endian unsigned integer.
//
// | offset | field                    | what kravel writes                          |
// |--------|--------------------------|---------------------------------------------|
// |      0 | magic                    | "DDS "                                      |
// |      4 | dwSize                   | 124                                         |
// |      8 | dwFlags                  | kDdsdRequired, plus kDdsdMipmapCount when   |
// |        |                          | there are several levels                    |
// |     12 | dwHeight                 | height of the first level                   |
// |     16 | dwWidth                  | width of the first level                    |
// |     20 | dwPitchOrLinearSize      | bytes of the first level's blocks           |
// |     24 | dwDepth                  | 0                                           |
// |     28 | dwMipMapCount            | number of levels (0 when only one)          |
// |  32-75 | dwReserved1[11]          | 0                                           |
// |     76 | ddspf.dwSize             | 32                                          |
// |     80 | ddspf.dwFlags            | kDdpfFourCc                                 |
// |     84 | ddspf.dwFourCC           | "DXT1", "DXT3" or "DXT5"                    |
// |  88-107| ddspf bit count, masks   | 0                                           |
// |    108 | dwCaps                   | kDdsCapsTexture, plus kDdsCapsComplex and   |
// |        |                          | kDdsCapsMipmap when there are several levels|
// | 112-127| dwCaps2-4, dwReserved2   | 0                                           |
//
// A level is half the size of the one before, rounded down, at least 1, and
// holds ceil(width / 4) x ceil(height / 4) blocks of 8 bytes (DXT1) or 16.

constexpr std::size_t kDdsHeaderBytes = 128;  // magic and header

// dwFlags
constexpr std::uint32_t kDdsdCaps = 0x1;
constexpr std::uint32_t kDdsdHeight = 0x2;
constexpr std::uint32_t kDdsdWidth = 0x4;
constexpr std::uint32_t kDdsdPitch = 0x8;
constexpr std::uint32_t kDdsdPixelFormat = 0x1000;
constexpr std::uint32_t kDdsdMipmapCount = 0x20000;
constexpr std::uint32_t kDdsdLinearSize = 0x80000;
constexpr std::uint32_t kDdsdDepth = 0x800000;
constexpr std::uint32_t kDdsdRequired = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdLinearSize;
// ddspf.dwFlags
constexpr std::uint32_t kDdpfAlphaPixels = 0x1;
constexpr std::uint32_t kDdpfFourCc = 0x4;
constexpr std::uint32_t kDdpfRgb = 0x40;
// dwCaps
constexpr std::uint32_t kDdsCapsComplex = 0x8;
constexpr std::uint32_t kDdsCapsTexture = 0x1000;
constexpr std::uint32_t kDdsCapsMipmap = 0x400000;
// dwCaps2: cube maps and volumes, which kravel neither writes nor reads
constexpr std::uint32_t kDdsCaps2Cubemap = 0x200;
constexpr std::uint32_t kDdsCaps2Volume = 0x200000;

// What a DDS header says: the block format, the first level's size and the
// number of levels.
struct DdsSurface {
    BlockFormat format = BlockFormat::Dxt1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipmapCount = 1;
};

// One level of a chain: its size, and where its blocks lie after the header.
struct DdsLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t offset = 0;  // from the first byte after the header
    std::uint64_t size = 0;
};

// The 128 bytes that open a DDS file of surface's chain. The caller has
// checked that width and height are positive and the count fits the chain.
std::array<std::uint8_t, kDdsHeaderBytes> WriteDdsHeader(const DdsSurface& surface);

// The header at the start of bytes, checked: the magic, the header and
// pixel-format sizes, a DXT1/DXT3/DXT5 FourCC, a width and height from 1 to
// 2^31 - 1, no cube map or volume, and a mipmap count (1 when the flag is
// missing or the count is 0) no longer than the chain down to 1 x 1. Never
// throws; problem names what is wrong, without the file.
struct DdsHeaderOutcome {
    std::optional<DdsSurface> surface;
    std::string problem;
};
DdsHeaderOutcome ParseDdsHeader(std::span<const std::uint8_t> bytes);

// The number of levels in the chain from width x height down to 1 x 1.
std::uint32_t DdsFullChainLength(std::uint32_t width, std::uint32_t height);

// The levels of surface's chain, in file order; their sizes add up to the
// data the file must hold after the header.
std::vector<DdsLevel> DdsLevels(const DdsSurface& surface);

}  // namespace PKG
