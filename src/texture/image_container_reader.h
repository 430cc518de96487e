#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "texture/tex_image.h"

namespace PKG {
class ThreadPool;
}

namespace PKG {

// The image container that follows a texture's header. Integers are 32-bit
// little-endian; strings end at a NUL; "bytes" are a 32-bit length and then
// that many bytes.
//
//   field                present                   meaning
//   magic                always                    "TEXB0001" to "TEXB0004"
//   image count          always                    int32
//   image format         TEXB0003, TEXB0004        int32, -1 or 0 to 35
//   video flag           TEXB0004                  int32
//   images               image count times         int32 mipmap count, records
//
// The digits of the magic give the mipmap record version; 4 falls back to 3
// unless the image format is 35 (TEXB0004 with format -1 and a non-zero video
// flag means format 35).
//
//   version 1:    width, height, bytes
//   version 2, 3: width, height, compression flag (1 = one LZ4 block),
//                 decompressed size, bytes
//   version 4:    param1 (1), param2 (2), a string, param3 (1), then the
//                 version 2/3 record
//
// Each reader adds what it says to outcome, the outcome of the conversion or
// description it serves, so that nothing said is lost however reading ends.
// The outcome fails ("truncated texture", "bad texture container magic",
// "LZ4 decompression failed") when the container cannot be read: a magic
// without version digits, a count or length that the rest of the file cannot
// hold, a bad LZ4 block; the container is then what was read before. Other
// oddities are added as lines of the outcome ("bad image format", "unknow
// format", the ReadMipmapV4 lines) and reading goes on.
//
// `bytes` says which mipmaps keep their data (tex_image.h); the others are
// checked all the same, so the same textures fail. The single-record readers
// keep the data unless told to skip it.
//
// With Lz4Checks::Later the LZ4 blocks of the mipmaps that are not kept are
// read into laterChecks instead of being decoded, for RunLz4Checks to check
// beside the conversion; where reading fails, those before the failure are
// run at once, so that the outcome is the same either way.
//
// With InPlaceBytes::WhereInMemory and a reader over memory, the bytes of
// the mipmaps are not copied (see InPlaceBytes). With a pool, its threads
// help to decompress the mipmaps that are kept. With Lz4Streaming the first
// mipmap may be left to decode while it is used (see Lz4Streaming).
TexImageContainer ReadImageContainer(BinaryReader& reader, std::int32_t textureFormat, Outcome& outcome,
                                     MipmapBytes bytes = MipmapBytes::Read, Lz4Checks checks = Lz4Checks::AsRead,
                                     InPlaceBytes inPlace = InPlaceBytes::Never, ThreadPool* pool = nullptr,
                                     Lz4Streaming streaming = Lz4Streaming::Never);

TexImage ReadImage(BinaryReader& reader, const TexImageContainer& container, std::int32_t textureFormat,
                   Outcome& outcome, MipmapBytes bytes = MipmapBytes::Read);

TexMipmap ReadMipmapV1(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes = MipmapBytes::Read);
TexMipmap ReadMipmapV2V3(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes = MipmapBytes::Read);
TexMipmap ReadMipmapV4(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes = MipmapBytes::Read);

// The first of the later checks that fails: its place in the list, and
// whether it failed for want of memory rather than on a bad block.
struct Lz4CheckFailure {
    std::size_t index = 0;
    bool outOfMemory = false;
};

// Runs the checks in order, up to the first that fails; a block is decoded
// without storing its bytes, and only one read from a file takes memory, as
// much as the largest of those. Safe on any thread; throws nothing.
std::optional<Lz4CheckFailure> RunLz4Checks(const std::vector<LaterLz4Check>& checks);

// The line of a texture lost for want of memory, said as "<line>: <file>".
inline constexpr std::string_view kTextureOutOfMemoryLine = "not enough memory for texture";

// Whether the outcome failed because memory ran out: its failing line, the
// last, is kTextureOutOfMemoryLine.
bool FailedForWantOfMemory(const Outcome& outcome);

// Makes `outcome` what reading would have made of it had the check failed
// as the block was read: the lines said before it, then
// "LZ4 decompression failed" or "not enough memory for texture".
void FailAtLz4Check(const LaterLz4Check& check, const Lz4CheckFailure& failure, Outcome& outcome);

// The record version named by a container magic: up to four characters from
// the fifth on, read as a decimal number the way std::stoi reads one; nothing
// when there are no digits there.
std::optional<std::int32_t> ContainerVersion(const std::string& magic);

// Smallest number of bytes a mipmap record of a version occupies; 0 for a
// version whose records hold nothing.
std::uint64_t MinimumMipmapRecordSize(std::int32_t version);

}  // namespace PKG
