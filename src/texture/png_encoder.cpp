#include "texture/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/thread_pool.h"
#include "texture/png_chunks.h"
#include "texture/png_release_hook.h"
#include "texture/png_row_filter.h"
#include "texture/stb_compatible_deflate.h"
#include "texture/stb_png_write.h"
#include "texture/streamed_lz4_block.h"

namespace PKG {
namespace {

// The encoder sizes its buffers with int arithmetic: a filtered copy of
// (width x channels + 1) x height bytes and a compressed stream that can grow
// past it for noisy data and is doubled as it grows. Images up to 512 MiB
// keep every one of those sizes clear of overflow.
constexpr std::uint64_t kLargestFilteredImage = 512ull << 20;

}  // namespace

bool CanEncodePng(std::int32_t width, std::int32_t height, int channels, std::size_t dataSize)
{
    if (channels == 0 || width <= 0 || height <= 0) return false;
    const std::uint64_t stride = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels);
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    return (stride + 1) * rows <= kLargestFilteredImage && dataSize >= stride * rows;
}

void ReleasePngBytes(void* bytes)
{
    kravel_png_free(bytes);
}

namespace {

// Runs the encoder on checked sizes, so that nothing but memory can fail it;
// disarms the release hook when armed is set.
unsigned char* Write(const unsigned char* pixels, int stride, int width, int height, int channels, std::size_t& size,
                     bool armed)
{
    int length = 0;
    int outOfMemory = 0;
    unsigned char* const bytes =
        kravel_png_write_to_mem(pixels, stride, width, height, channels, &length, &outOfMemory);
    if (armed) kravel_png_disarm_release();
    if (outOfMemory) throw std::bad_alloc();
    if (!bytes || length <= 0) {
        kravel_png_free(bytes);
        return nullptr;
    }
    size = static_cast<std::size_t>(length);
    return bytes;
}

// The mipmap's decoded or copied bytes go.
void ReleaseData(void* mipmap)
{
    TexMipmap& released = *static_cast<TexMipmap*>(mipmap);
    if (released.streamed)
        released.streamed->Drop();
    else
        std::vector<std::uint8_t>().swap(released.data);
}

void FreeBytes(void* bytes)
{
    std::free(bytes);
}

// The filters stb_image_write chooses sum a row's bytes in an int: rows up to
// this long keep the sum clear of overflow, and choose as PngRowFilter does.
constexpr std::uint64_t kLongestFilteredRow = std::uint64_t{1} << 24;

// Rows filtered per task.
constexpr std::size_t kFilterTaskBytes = 256u << 10;

// The file stb_image_write makes of the pixels, byte for byte: the rows are
// filtered in bands on the pool, with the filters the encoder chooses, and
// compressed by StbCompatibleDeflate into the file's buffer. Empty, with
// the pixels untouched, when there is no memory for the filtered rows and the
// file; a failure after the pixels are released throws std::bad_alloc.
PngFile EncodeOnPool(const unsigned char* pixels, std::size_t stride, int width, int height, int channels,
                     ThreadPool& pool, TexMipmap* releasable)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t filteredRow = rowBytes + 1;
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t filteredBytes = filteredRow * rows;
    constexpr std::size_t kBefore = 8 + 25 + 8;  // signature, header chunk, the data chunk's length and type
    constexpr std::size_t kAfter = 4 + 12;       // its CRC, the end chunk
    const std::size_t bound = static_cast<std::size_t>(StbCompatibleDeflateBound(filteredBytes));
    PngFile png;
    std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[filteredBytes]);
    if (!filtered) return png;
    png.bytes = std::unique_ptr<unsigned char, void (*)(void*)>(
        static_cast<unsigned char*>(std::malloc(kBefore + bound + kAfter)), &FreeBytes);
    if (!png.bytes) return png;

    const std::size_t rowsPerTask = std::max<std::size_t>(1, kFilterTaskBytes / filteredRow);
    try {
        pool.ParallelFor((rows + rowsPerTask - 1) / rowsPerTask, [&](std::size_t task) {
            PngRowFilter filter(rowBytes, channels);
            const std::size_t end = std::min(rows, (task + 1) * rowsPerTask);
            for (std::size_t row = task * rowsPerTask; row < end; ++row) {
                filter.Filter(pixels + row * stride, row ? pixels + (row - 1) * stride : nullptr,
                              filtered.get() + row * filteredRow);
            }
        });
    } catch (const std::bad_alloc&) {
        return PngFile{};
    }
    if (releasable) ReleaseData(releasable);

    unsigned char* const file = png.bytes.get();
    const std::size_t streamBytes = StbCompatibleDeflate(filtered.get(), filteredBytes, file + kBefore);
    filtered.reset();

    // The stream lies in the data chunk already; what goes around it is
    // written around it.
    const std::vector<std::uint8_t> start = PngStart(width, height, channels);
    std::memcpy(file, start.data(), start.size());
    unsigned char* out = file + start.size();
    PutBigEndian32(out, static_cast<std::uint32_t>(streamBytes));
    std::memcpy(out + 4, "IDAT", 4);
    out += 8 + streamBytes;
    PutBigEndian32(out, Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), out - streamBytes - 4, streamBytes + 4));
    std::vector<std::uint8_t> end;
    AppendPngChunk(end, "IEND", nullptr, 0);
    std::memcpy(out + 4, end.data(), end.size());
    out += 4 + end.size();
    png.size = static_cast<std::size_t>(out - file);
    return png;
}

// With releasable set, its bytes are given back once the encoder has read
// them.
PngFile Encode(const TexMipmap& mipmap, TexMipmap* releasable, ThreadPool* pool)
{
    PngFile png;
    const int channels = ChannelsOf(mipmap.format);
    if (!CanEncodePng(mipmap.width, mipmap.height, channels, mipmap.ByteCount())) return png;
    const std::uint64_t stride = static_cast<std::uint64_t>(mipmap.width) * static_cast<std::uint64_t>(channels);
    if (pool && pool->ThreadCount() > 1 && MadeOnPool(mipmap.width, channels)) {
        png = EncodeOnPool(mipmap.Bytes(), static_cast<std::size_t>(stride), mipmap.width, mipmap.height, channels,
                           *pool, releasable);
        // Without room for the file's buffer beside the filtered rows,
        // stb_image_write, which grows its stream as it goes, may still fit.
        if (png.size > 0) return png;
        png = PngFile{};
    }

    if (releasable) kravel_png_arm_release(static_cast<std::size_t>(stride), ReleaseData, releasable);
    png.bytes.reset(Write(mipmap.Bytes(), static_cast<int>(stride), mipmap.width, mipmap.height, channels,
                          png.size, releasable != nullptr));
    return png;
}

}  // namespace

bool MadeOnPool(std::int32_t width, int channels)
{
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) < kLongestFilteredRow;
}

PngFile EncodePng(const TexMipmap& mipmap, ThreadPool* pool)
{
    return Encode(mipmap, nullptr, pool);
}

PngFile EncodePngReleasingData(TexMipmap& mipmap, ThreadPool* pool)
{
    // Bytes read in place are not the mipmap's to give back.
    return Encode(mipmap, mipmap.inPlace ? nullptr : &mipmap, pool);
}

}  // namespace PKG
