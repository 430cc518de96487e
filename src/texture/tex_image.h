#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "texture/mipmap_format.h"

namespace PKG {

struct TexMipmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Size after LZ4 decompression, as stored; 0 for version-1 records.
    std::int32_t decompressedSize = 0;
    // Cleared once the data has been decompressed.
    bool isLz4Compressed = false;
    // Not stored: the container's resolved format, the same for every mipmap.
    MipmapFormat format = MipmapFormat::Invalid;
    std::vector<std::uint8_t> data;
    // The byte count of the stored data, also when it was skipped, and
    // where in the reader it begins.
    std::uint32_t storedLength = 0;
    std::uint64_t storedAt = 0;
};

// Whether reading a texture reads its mipmaps' bytes (and decompresses them)
// or only checks that they are there and passes over them.
enum class MipmapBytes { Read, Skip };

struct TexImage {
    std::vector<TexMipmap> mipmaps;
};

struct TexImageContainer {
    std::string magic;
    // -1: raw pixels in the texture's format; 0 to 34: image files;
    // 35: MP4 video. Containers that store none start at -1.
    std::int32_t imageFormat = -1;
    // Mipmap record version in force.
    std::int32_t version = 0;
    std::vector<TexImage> images;
};

}  // namespace PKG
