/*
 * Builds the byte-level parts of a PNG in memory: big-endian numbers, checksums and framed chunks.
 * PngStart puts down the signature and hands a 13-byte header to AppendPngChunk, which frames it
 * with length, type and CRC. Both checksums share one loop over zlib. No state is kept between
 * calls: a running checksum travels through the arguments.
 */
#include "texture/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace PKG {
namespace {

// zlib takes its lengths as uInt: longer runs go in pieces.
constexpr std::size_t kLargestZlibPiece = 1u << 30;

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint8_t ColourType(int channels)
{
    switch (channels) {
    case 1: return 0;  // grey
    case 2: return 4;  // grey and alpha
    case 3: return 2;  // RGB
    default: return 6;  // RGBA
    }
}

}  // namespace

void PutBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    // Shifts make the order independent of the host's: 800 (0x320) becomes 00 00 03 20.
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

namespace {

// One of zlib's checksums over `count` bytes, in pieces of a length it takes.
template <typename Checksum>
std::uint32_t InPieces(Checksum checksum, std::uint32_t start, const std::uint8_t* bytes, std::size_t count)
{
    // Each piece's result seeds the next, so 2^30 + 5 bytes take two calls and give the checksum
    // of one run. A count of 0 returns start without touching bytes.
    uLong value = start;
    while (count > 0) {
        const std::size_t piece = std::min(count, kLargestZlibPiece);
        value = checksum(value, bytes, static_cast<uInt>(piece));
        bytes += piece;
        count -= piece;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count)
{
    return InPieces(crc32, crc, bytes, count);
}

std::uint32_t Adler(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count)
{
    return InPieces(adler32, adler, bytes, count);
}

std::vector<std::uint8_t> PngStart(int width, int height, int channels)
{
    std::vector<std::uint8_t> file(kSignature, kSignature + sizeof kSignature);
    std::uint8_t header[13];
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;  // bits per sample
    header[9] = ColourType(channels);
    header[10] = 0;  // deflate
    header[11] = 0;  // the five adaptive filters
    header[12] = 0;  // not interlaced
    // The result is 8 + 25 = 33 bytes, which EncodeOnPool counts on in kBefore when it places the
    // stream ahead of this header.
    AppendPngChunk(file, "IHDR", header, sizeof header);
    return file;
}

// Adds length + 12 bytes. The data must not lie in file, whose storage the first insert may move.
void AppendPngChunk(std::vector<std::uint8_t>& file, const char* type, const std::uint8_t* data, std::size_t length)
{
    std::uint8_t header[8];
    PutBigEndian32(header, static_cast<std::uint32_t>(length));
    std::memcpy(header + 4, type, 4);
    // The CRC covers the type and the data, but not the length field.
    std::uint32_t crc = Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), header + 4, 4);
    crc = Crc(crc, data, length);
    std::uint8_t trailer[4];
    PutBigEndian32(trailer, crc);
    file.insert(file.end(), header, header + 8);
    // An empty chunk such as IEND may pass null data.
    if (length) file.insert(file.end(), data, data + length);
    file.insert(file.end(), trailer, trailer + 4);
}

}  // namespace PKG
