#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "io/thread_pool.h"
#include "texture/png_encoder.h"

namespace PKG {

// The converted form of a texture's first mipmap, in memory: a PNG for raw
// 8-bit pixels, the stored bytes for everything else.
struct TextureConversion {
    // Every line the conversion says, in order: warnings about the data
    // ("raw mipmap meybe compressed", "unknown file type") with a converted
    // file, and, for a texture that cannot be converted, those said before
    // the failure and then what is wrong.
    Outcome outcome;
    // The extension of the converted file as GetExtension gives it ("png",
    // "mp4", ".unknown"); empty when there is nothing to write.
    std::string extension;
    PngFile png;
    std::vector<std::uint8_t> stored;

    bool HasOutput() const { return outcome.Ok() && !extension.empty(); }
    const char* Data() const
    {
        return png.bytes ? reinterpret_cast<const char*>(png.bytes.get()) : reinterpret_cast<const char*>(stored.data());
    }
    std::size_t Size() const { return png.bytes ? png.size : stored.size(); }
};

struct ConversionSettings {
    // Block-compressed pixels (DXT1, DXT3, DXT5) are decoded and written as
    // PNG, and every PNG holds only the picture: the top-left extra3 x extra4
    // pixels of the mipmap, where both are positive and fit in it.
    bool decode = false;
    // The threads that compress the bands of a decoded picture's PNG; none
    // (nullptr) compresses them on the calling thread.
    ThreadPool* pool = nullptr;
};

// Reads a texture from the reader's position and converts the first mipmap
// of its first image; a texture without images or mipmaps gives nothing to
// write. Memory that runs out on the way fails this texture alone.
TextureConversion ConvertTexture(BinaryReader& reader, const ConversionSettings& settings = {});

}  // namespace PKG
