#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "texture/tex.h"

namespace PKG {

// One mipmap as it is to be stored: its bytes, compressed as one LZ4 block or
// not, and the size they have once decompressed.
struct EncodedMipmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;
    bool lz4 = false;
    std::int32_t decompressedSize = 0;
};

// A texture file to be written, with one image (the layout is the one
// tex_reader.h and image_container_reader.h read).
struct EncodedTexture {
    TexHeader header;
    // "TEXB0001" to "TEXB0004". TEXB0001 records hold no compression flag,
    // so no mipmap of such a texture may be compressed. TEXB0001 and
    // TEXB0002 store no image format, which reads as -1.
    std::string container = "TEXB0003";
    // -1 for pixels in the texture's format; 0 to 34 for embedded image files.
    std::int32_t imageFormat = -1;
    std::vector<EncodedMipmap> mipmaps;
};

// The bytes of the texture file. Every size and length must already fit in
// a signed 32-bit field (see texture_encoder.h, which checks them).
std::vector<std::uint8_t> SerializeTexture(const EncodedTexture& texture);

}  // namespace PKG
