#pragma once

#include <cstdint>
#include <string>

#include "texture/tex_image.h"

namespace PKG {

struct TexHeader {
    std::int32_t textureFormat = 0;
    // Bit 0x20 marks a video texture; no other bit matters.
    std::int32_t flags = 0;
    std::int32_t extra1 = 0;
    std::int32_t extra2 = 0;
    std::int32_t extra3 = 0;
    std::int32_t extra4 = 0;
    std::int32_t extra5 = 0;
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
