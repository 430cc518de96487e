#pragma once

#include <optional>

#include "io/binary_reader.h"
#include "io/console.h"
#include "texture/tex.h"

namespace PKG {

// A texture file (.tex): two NUL-terminated magics, seven int32 header
// values, then the image container (image_container_reader.h).
//
//   offset  size  content
//   0       9     "TEXV0005" and a NUL
//   9       9     "TEXI0001" and a NUL
//   18      4     textureFormat
//   22      4     flags (0x20: video)
//   26      20    extra1 to extra5, kept but unused
//   46      rest  image container
//
// Reads from the reader's current position. A wrong magic prints "bad magic"
// and yields nothing. Throws TextureError when the rest cannot be read (a
// file that ends inside the header or the container among others).
// `bytes` says which mipmaps keep their data (see ReadImageContainer).
std::optional<Tex> ReadTex(BinaryReader& reader, Console& console, MipmapBytes bytes = MipmapBytes::Read);

}  // namespace PKG
