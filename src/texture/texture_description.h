#pragma once

#include <cstdint>
#include <string>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "texture/mipmap_format.h"
#include "texture/tex.h"

namespace PKG {

// What a texture holds, read from its headers and mipmap records alone: no
// mipmap is decompressed or copied, and warnings are left out.
struct TextureDescription {
    // Failed, with the one line its conversion would fail with, for a
    // texture whose headers or records cannot be read; the rest is then what
    // was read.
    Outcome outcome;
    std::string container;
    TexHeader header;
    std::int32_t imageFormat = -1;
    MipmapFormat format = MipmapFormat::Invalid;
    bool isVideo = false;
    std::int32_t images = 0;
    // Of the first image.
    std::int32_t mipmaps = 0;
    // The first mipmap of the first image.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool lz4 = false;
    // Bytes of pixels the first mipmap holds once decompressed.
    std::uint64_t pixelBytes = 0;

    // The picture inside the first mipmap (the header's extra3 and extra4),
    // drawn from its top-left corner.
    std::int32_t PictureWidth() const { return header.PictureWidth(); }
    std::int32_t PictureHeight() const { return header.PictureHeight(); }
    // Whether the picture lies inside the first mipmap, as --decode crops it:
    // both sizes positive and within the mipmap's. Otherwise a PNG holds the
    // whole mipmap.
    bool PictureFits() const
    {
        return PictureWidth() > 0 && PictureHeight() > 0 && PictureWidth() <= width && PictureHeight() <= height;
    }
};

// decode: the outcome covers what a conversion with --decode checks instead
// (block data enough for the size, a positive width and height, pixels
// enough for the picture), so that a texture listed without an error is one
// that converts, as far as its headers can tell: only damaged LZ4 data and
// memory are left to find.
TextureDescription DescribeTexture(BinaryReader& reader, bool decode = false);

// What a texture of this description is, for people ("RGBA8888", "DXT5",
// "video", "image .jpg", "unknown") and for scripts ("rgba8888", "dxt5",
// "video", "image", "unknown").
std::string KindName(const TextureDescription& description);
std::string KindKey(const TextureDescription& description);

// The extension, dot included, of the file its conversion writes (that of
// OutputFormat); empty when it writes none. decode: block-compressed pixels
// become PNG; dds: they become DDS files, whatever decode says.
std::string OutputExtension(const TextureDescription& description, bool decode, bool dds = false);

}  // namespace PKG
