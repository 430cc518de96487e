#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "texture/tex_image.h"

namespace PKG {

class ThreadPool;

// Gives back the bytes of a PngFile.
void ReleasePngBytes(void* bytes);

// A PNG file in memory as stb_image_write makes it.
struct PngFile {
    std::unique_ptr<unsigned char, void (*)(void*)> bytes{nullptr, &ReleasePngBytes};
    std::size_t size = 0;
};

// Whether EncodePng can take a mipmap of this size and format holding
// dataSize bytes.
bool CanEncodePng(std::int32_t width, std::int32_t height, int channels, std::size_t dataSize);

// Encodes a raw 8-bit mipmap with stb_image_write at its default settings,
// rows packed, top row first. Yields no bytes when the mipmap cannot be
// encoded: a width or height that is not positive, data shorter than
// height x width x channels, or an image too large for the encoder's int
// arithmetic; the encoder is not called for those. Throws std::bad_alloc
// when the encoder runs out of memory (as do the two below).
//
// With a pool of more than one thread, the same file is made another way:
// the rows are filtered on the pool, and compressed by StbCompatibleDeflate
// (stb_compatible_deflate.h), two to two and a half times as fast; rows of
// 16 MiB or more are left to stb_image_write, and so is a picture whose
// filtered rows and file do not fit in memory at once.
PngFile EncodePng(const TexMipmap& mipmap, ThreadPool* pool = nullptr);

// The same, and the mipmap's data is released as soon as the encoder has
// read the last of it (after filtering the rows, before compressing them),
// so that a large image and its compressed stream are not held at once. The
// data may be gone afterwards whether or not the encoding succeeded; so may
// a streamed mipmap's decoded bytes, which must be whole (Finish). Bytes read
// in place (TexMipmap::inPlace) are not the mipmap's and stay.
PngFile EncodePngReleasingData(TexMipmap& mipmap, ThreadPool* pool = nullptr);

// Whether a picture of this width, which CanEncodePng takes, is made on the
// pool when there is one.
bool MadeOnPool(std::int32_t width, int channels);

}  // namespace PKG
