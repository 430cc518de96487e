#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "io/thread_pool.h"
#include "texture/dds_conversion.h"
#include "texture/fast_png_writer.h"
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
    // Failed when the converted file is written but leaves out part of the
    // texture (a DDS whose mipmap chain breaks); said after outcome.
    Outcome shortfall;
    // The extension of the converted file as GetExtension gives it ("png",
    // "mp4", ".unknown"); empty when there is nothing to write.
    std::string extension;
    PngFile png;
    std::vector<std::uint8_t> stored;
    // Written after the PNG or the stored bytes, in order: a DDS file's
    // mipmaps, which stay in the buffers they were read into; the bands of
    // a decoded picture's PNG.
    std::vector<std::vector<std::uint8_t>> tail;
    // Then these byte ranges of the texture's own reader (a DDS file's
    // mipmaps, where ConversionSettings::ddsFromReader let them stay there).
    std::vector<DdsConversion::Range> ranges;
    // The whole file went to ConversionSettings::sendPieces instead, and
    // none of the above holds any of it.
    bool sent = false;
    // The conversion failed because memory ran out (outcome's last line is
    // "not enough memory for texture"), wherever that happened: reading,
    // decompressing, checking the other mipmaps, or encoding. Run alone, with
    // more memory free, it may succeed.
    bool outOfMemory = false;

    bool HasOutput() const { return outcome.Ok() && !extension.empty(); }
    // The first piece of the file.
    const char* Data() const
    {
        return png.bytes ? reinterpret_cast<const char*>(png.bytes.get()) : reinterpret_cast<const char*>(stored.data());
    }
    std::size_t HeadSize() const { return png.bytes ? png.size : stored.size(); }
    // The whole file's size, tail included, ranges not.
    std::size_t Size() const
    {
        std::size_t size = HeadSize();
        for (const std::vector<std::uint8_t>& piece : tail) size += piece.size();
        return size;
    }
};

struct ConversionSettings {
    // Block-compressed pixels (DXT1, DXT3, DXT5) are decoded and written as
    // PNG, and every PNG holds only the picture: the top-left extra3 x extra4
    // pixels of the mipmap, where both are positive and fit in it.
    bool decode = false;
    // Block-compressed textures become DDS files of their mipmap chain
    // (dds_conversion.h), before decode is looked at.
    bool dds = false;
    // The threads that compress the bands of a decoded picture's PNG and
    // check the mipmaps that are not converted; none (nullptr) does it all
    // on the calling thread.
    ThreadPool* pool = nullptr;
    // The DDS of a texture with no LZ4-compressed mipmap is not read into
    // memory: its levels are given as ranges of the reader, which the caller
    // keeps open to copy them. The file and the lines are the same.
    bool ddsFromReader = false;
    // With decode: how the PNGs are compressed, kFastPngOwnMethod (0) or a
    // zlib level from 1 (fastest) to 9 (smallest).
    int pngLevel = 0;
    // Over memory: called once the conversion reads its input no more, when
    // everything it still needs has been decompressed or copied out of it
    // (a first mipmap stored in LZ4, say), so that the caller may free the
    // input before the encoding. Never called while a kept mipmap lies in
    // place in the input. Empty for none.
    std::function<void()> releaseInput = nullptr;
    // Raw pixels become PNGs made on the pool's threads when it has more
    // than one (png_encoder.h); false makes them on the calling thread, in
    // the least memory. The bytes are the same.
    bool pngOnPool = true;
    // With decode, a picture's PNG made in bands is handed here piece by
    // piece while it is made (EncodeFastPngInto), and TextureConversion::sent
    // says so; a conversion that then fails may have handed over part of
    // it. Other files come back whole as ever. Empty for none.
    PngPieceSink sendPieces = nullptr;
};

// Reads a texture from the reader's position and converts the first mipmap
// of its first image; a texture without images or mipmaps gives nothing to
// write. Memory that runs out on the way fails this texture alone, with
// outOfMemory set.
TextureConversion ConvertTexture(BinaryReader& reader, const ConversionSettings& settings = {});

}  // namespace PKG
