#pragma once

#include <cstdint>
#include <string>

#include "texture/tex_image.h"

namespace PKG {

// "(WIDTHxHEIGHT, BYTES bytes)": how a mipmap is named in the lines about
// it, with the byte count the line is about.
std::string MipmapSizeText(const TexMipmap& mipmap, std::uint64_t bytes);

}  // namespace PKG
