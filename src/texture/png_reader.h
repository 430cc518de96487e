#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "texture/picture.h"

namespace PKG {

// The outcome of reading a PNG file: its picture, or why there is none.
struct PngReadOutcome {
    // Colour pictures (palette ones included) as RGBA, grey ones as grey and
    // alpha; 8 bits a sample whatever the file holds (16-bit samples keep
    // their high byte), interlacing undone, a missing alpha made opaque.
    Picture picture;
    // Empty on success; otherwise what is wrong, e.g. "damaged PNG picture
    // (IDAT: CRC error)", to which the caller adds the file.
    std::string failure;

    bool Succeeded() const { return failure.empty(); }
};

// Reads a whole PNG file from memory with libpng. A damaged or cut-short
// file fails (its chunks up to IEND are all checked), and so does one whose
// picture would take more than maxPictureBytes or more than its compressed
// data could expand to: the sizes are checked before the pixels are
// allocated. libpng's errors unwind only through frames that hold nothing
// to destroy, so a failure leaks nothing.
PngReadOutcome ReadPng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPictureBytes);

// Whether the bytes begin with the PNG signature.
bool LooksLikePng(const std::uint8_t* data, std::size_t size);

}  // namespace PKG
