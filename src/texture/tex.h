#pragma once

#include <cstdint>
#include <string>

#include "texture/tex_image.h"

namespace PKG {

// The seven values after a texture's magics, under the names the format has
// always had; what is known of them is said here and by the accessors.
struct TexHeader {
    std::int32_t textureFormat = 0;
    // Bit 0x20 marks a video texture; no other bit matters.
    std::int32_t flags = 0;
    // The size the first mipmap was allocated with (its width and height),
    // as far as is known; nothing reads them.
    std::int32_t extra1 = 0;
    std::int32_t extra2 = 0;
    // The picture's width and height: the picture is drawn in the top-left
    // corner of the first mipmap, which may be larger.
    std::int32_t extra3 = 0;
    std::int32_t extra4 = 0;
    // Unknown; kept as read.
    std::int32_t extra5 = 0;

    std::int32_t PictureWidth() const { return extra3; }
    std::int32_t PictureHeight() const { return extra4; }
};

// One parsed texture file.
struct Tex {
    std::string texvMagic;
    std::string texiMagic;
    TexHeader header;
    TexImageContainer container;
    bool isVideo = false;
};

}  // namespace PKG
