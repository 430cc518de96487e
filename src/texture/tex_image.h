#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "texture/mipmap_format.h"
#include "texture/streamed_lz4_block.h"

namespace PKG {

struct TexMipmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Size after LZ4 decompression, as stored; 0 for version-1 records.
    std::int32_t decompressedSize = 0;
    // Cleared once the data has been decompressed.
    bool isLz4Compressed = false;
    // Not stored: the container's resolved format, the same for every mipmap.
    MipmapFormat format = MipmapFormat::Invalid;
    // The bytes, copied out of the reader or decompressed; empty where they
    // are read in place (below).
    std::vector<std::uint8_t> data;
    // Bytes stored as they are and read in place (InPlaceBytes): where they
    // lie in the memory the texture was read from, which the reader's
    // caller keeps while the mipmap is used. Null otherwise.
    const std::uint8_t* inPlace = nullptr;
    std::size_t inPlaceSize = 0;
    // A large LZ4 block read from a file on several threads is read into
    // memory that is not cleared first, which `inPlace` then points at and
    // this holds, until the block is decoded.
    std::shared_ptr<std::uint8_t[]> held;
    // Or an LZ4 block decoded while the bytes are read (Lz4Streaming): its
    // output is read only as far as StreamedLz4Block::WaitFor allows, or
    // after StreamedLz4Block::Finish has said it decoded. Null otherwise.
    std::shared_ptr<StreamedLz4Block> streamed;

    // The bytes, wherever they are.
    const std::uint8_t* Bytes() const
    {
        return streamed ? streamed->Data() : inPlace ? inPlace : data.data();
    }
    std::size_t ByteCount() const { return streamed ? streamed->Size() : inPlace ? inPlaceSize : data.size(); }
    // The first `count` bytes (at most ByteCount()) as a vector of their
    // own: moved out of data, or copied from where they lie.
    std::vector<std::uint8_t> TakeBytes(std::size_t count)
    {
        if (streamed || inPlace) return std::vector<std::uint8_t>(Bytes(), Bytes() + std::min(count, ByteCount()));
        data.resize(std::min(count, data.size()));
        return std::move(data);
    }
    std::vector<std::uint8_t> TakeBytes() { return TakeBytes(ByteCount()); }
    // The byte count of the stored data, also when it was skipped, and
    // where in the reader it begins.
    std::uint32_t storedLength = 0;
    std::uint64_t storedAt = 0;
};

// Which mipmaps' bytes reading a texture keeps (decompressed where they are
// LZ4 blocks). The others are still checked as the format requires: their
// lengths against the file and, for an LZ4 block, that it decodes to exactly
// its stored size, so the same textures fail whichever is chosen; but their
// bytes are dropped, and an LZ4 block is decoded into one buffer that is
// reused for all of them.
//   Read         every mipmap of every image
//   FirstMipmap  only the first mipmap of the first image, the one a
//                conversion uses
//   FirstImage   every mipmap of the first image
//   Skip         none, and no bytes are read or decompressed at all: only
//                lengths and LZ4 sizes are checked
enum class MipmapBytes { Read, FirstMipmap, FirstImage, Skip };

// Whether the bytes of mipmaps that are kept may stay where they lie. With
// WhereInMemory and a reader over memory (BinaryReader::OverMemory), a
// mipmap stored as it is is not copied (TexMipmap::inPlace), and an LZ4
// block is decompressed, or left for a later check, from where it lies; the
// memory must then outlive the texture's use. Over a file, and with Never,
// the bytes are copied.
enum class InPlaceBytes { Never, WhereInMemory };

// When the LZ4 blocks of the mipmaps that are not kept are decoded to check
// them: as they are read, or later, beside the conversion, in file order and
// with the same outcome (see ReadImageContainer).
enum class Lz4Checks { AsRead, Later };

// Whether the kept first mipmap, when it is a large LZ4 block of pixels or
// of DXT blocks, is decoded while it is read (TexMipmap::streamed): with
// MipmapBytes::FirstMipmap and Lz4Checks::Later only. Its own check, that
// it decodes, is then the first of the later ones.
enum class Lz4Streaming { Never, FirstPicture };

// The LZ4 block of a mipmap that is not kept, read but not yet decoded.
struct LaterLz4Check {
    // The block, copied; or, read in place, where it lies.
    std::vector<std::uint8_t> block;
    const std::uint8_t* inPlace = nullptr;
    std::size_t inPlaceSize = 0;
    std::int32_t decompressedSize = 0;
    // How many lines the reading had said when it came to the check.
    std::size_t linesBefore = 0;

    // Or, for a block in a file read on several threads, where it lies in
    // the file: it is read when it is checked, beside the conversion,
    // instead of before the conversion can start.
    std::shared_ptr<BinaryReader> source;

    // Or the kept mipmap's block being decoded, whose end is the check.
    std::shared_ptr<StreamedLz4Block> streamed;

    const std::uint8_t* Block() const { return inPlace ? inPlace : block.data(); }
    std::size_t BlockSize() const { return inPlace ? inPlaceSize : block.size(); }
};

struct TexImage {
    std::vector<TexMipmap> mipmaps;
};

struct TexImageContainer {
    std::string magic;
    // -1: raw pixels in the texture's format; 0 to 34: image files;
    // 35: MP4 video. Containers that store none start at -1.
    std::int32_t imageFormat = -1;
    // Mipmap record version in force.
    std::int32_t version = 0;
    std::vector<TexImage> images;
    // With Lz4Checks::Later, the checks still to run, in file order.
    std::vector<LaterLz4Check> laterChecks;
};

}  // namespace PKG
