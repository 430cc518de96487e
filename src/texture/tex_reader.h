#pragma once

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "texture/tex.h"

namespace PKG {
class ThreadPool;
}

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
// Reads from the reader's current position, adding what it says to outcome.
// The outcome fails with the fixed line "bad magic" for a wrong magic, and as
// ReadImageContainer says when the rest cannot be read (a file that ends
// inside the header or the container among others); the texture is of no use
// then. `bytes` says which mipmaps keep their data (see ReadImageContainer).
// With Lz4Checks::Later, some LZ4 checks may be left in the container's
// laterChecks, for the caller to run (see ReadImageContainer).
// With InPlaceBytes::WhereInMemory, mipmap bytes stay where a reader over
// memory has them (see InPlaceBytes). A pool's threads help to decompress
// the kept mipmaps. With Lz4Streaming, the first mipmap may be decoded while
// it is used (see Lz4Streaming).
Tex ReadTex(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes = MipmapBytes::Read,
            Lz4Checks checks = Lz4Checks::AsRead, InPlaceBytes inPlace = InPlaceBytes::Never,
            ThreadPool* pool = nullptr, Lz4Streaming streaming = Lz4Streaming::Never);

}  // namespace PKG
