#include "texture/conversion_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "io/outcome.h"
#include "texture/block_decoder.h"
#include "texture/fast_png_writer.h"
#include "texture/image_container_reader.h"
#include "texture/lz4_decompress.h"
#include "texture/mipmap_format.h"
#include "texture/png_encoder.h"
#include "texture/stb_compatible_deflate.h"
#include "texture/tex_image.h"

namespace PKG {
namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Sizes add and multiply without wrapping: a sum that does not fit is as
// good as infinite.
std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > kMost - b ? kMost : a + b;
}

std::uint64_t Mul(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > kMost / a ? kMost : a * b;
}

// What the allocator adds to every block, and a line of an outcome with its
// text (the longest lines, "ReadMipmapV4 unknow param1: -2147483648", fit).
constexpr std::uint64_t kBlockOverhead = 32;
constexpr std::uint64_t kLineBytes = sizeof(Line) + 64 + kBlockOverhead;

// A vector that grows to n elements by doubling: its last buffer and the one
// before, which are held at once while the elements move.
std::uint64_t GrownVector(std::uint64_t n, std::uint64_t elementBytes)
{
    return Add(Mul(Mul(n, 3), elementBytes), kBlockOverhead * 2);
}

// The texture's bytes, read as BinaryReader reads them: integers that run
// into the end read as 0 and fail the cursor, and nothing is read after.
class Cursor {
public:
    Cursor(const char* data, std::size_t size) : data_(reinterpret_cast<const unsigned char*>(data)), size_(size) {}

    bool Failed() const { return failed_; }
    std::uint64_t Remaining() const { return failed_ ? 0 : size_ - at_; }

    std::int32_t Int32()
    {
        if (failed_ || size_ - at_ < 4) return Fail();
        const unsigned char* p = data_ + at_;
        at_ += 4;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                         static_cast<std::uint32_t>(p[2]) << 16 |
                                         static_cast<std::uint32_t>(p[3]) << 24);
    }

    // Bytes up to a NUL (consumed), at most maxLength of them unless it is
    // negative; the end of the data first fails the cursor.
    std::string_view NString(std::int64_t maxLength)
    {
        if (failed_) return {};
        const std::size_t start = at_;
        const std::size_t limit =
            maxLength < 0 ? size_ : std::min<std::size_t>(size_, start + static_cast<std::size_t>(maxLength));
        const void* nul = std::memchr(data_ + start, 0, limit - start);
        const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data_) : limit;
        const std::string_view text(reinterpret_cast<const char*>(data_ + start), end - start);
        if (nul) {
            at_ = end + 1;
        } else {
            at_ = end;
            if (end == size_ && (maxLength < 0 || end - start < static_cast<std::size_t>(maxLength))) failed_ = true;
        }
        return text;
    }

    void Skip(std::uint64_t count) { at_ += static_cast<std::size_t>(count); }

private:
    std::int32_t Fail()
    {
        failed_ = true;
        at_ = size_;
        return 0;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// One mipmap as its record says.
struct MipmapRecord {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool lz4 = false;
    std::int32_t decompressedSize = 0;
    std::uint32_t storedLength = 0;
    MipmapFormat format = MipmapFormat::Invalid;

    std::uint64_t DataBytes() const
    {
        return lz4 ? static_cast<std::uint64_t>(std::max(decompressedSize, 0)) : storedLength;
    }
};

// What reading the texture sets aside.
struct Reading {
    bool ok = true;
    bool isVideo = false;
    bool anyLz4 = false;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    // The first mipmap of the first image, and the first image's mipmaps.
    std::optional<MipmapRecord> first;
    std::uint64_t firstImageMipmaps = 0;
    // Records, lines and strings: held through the whole conversion; and
    // the longest string that is read and dropped.
    std::uint64_t bookkeeping = 0;
    std::uint64_t droppedString = 0;
    // The mipmaps kept: what their LZ4 blocks decompress to (the blocks are
    // read where they lie), and the bytes of those stored as they are,
    // which are read in place and copied only into a file that holds them
    // as they are.
    std::uint64_t kept = 0;
    std::uint64_t keptStored = 0;
    // The blocks left to check beside the conversion, and the largest of
    // them as stored: a check stores nothing it decodes, and reads a block
    // that lies in a file into one buffer.
    std::uint64_t laterCount = 0;
    std::uint64_t laterLargest = 0;
};

void AddLines(Reading& reading, std::uint64_t lines)
{
    reading.bookkeeping = Add(reading.bookkeeping, Mul(lines, kLineBytes * 3));
}

// One record's fields, as ReadV1, ReadV2V3 and ReadV4 read them.
MipmapRecord ReadRecord(Cursor& cursor, std::int32_t version, Reading& reading)
{
    MipmapRecord record;
    if (version == 4) {
        for (const std::int32_t expected : {1, 2}) {
            if (cursor.Int32() != expected && !cursor.Failed()) AddLines(reading, 1);
        }
        // The string is read whole and dropped.
        const std::string_view text = cursor.NString(-1);
        reading.droppedString = std::max(reading.droppedString, Mul(text.size(), 3));
        if (cursor.Int32() != 1 && !cursor.Failed()) AddLines(reading, 1);
    }
    record.width = cursor.Int32();
    record.height = cursor.Int32();
    if (version != 1) {
        record.lz4 = cursor.Int32() == 1;
        record.decompressedSize = cursor.Int32();
    }
    record.storedLength = static_cast<std::uint32_t>(cursor.Int32());
    return record;
}

// Reads the container as ReadImageContainer does with MipmapBytes
// FirstMipmap (FirstImage for a DDS), counting what it keeps.
void ReadContainer(Cursor& cursor, std::int32_t textureFormat, bool wholeFirstImage, Reading& reading)
{
    const std::string_view magic = cursor.NString(-1);
    reading.bookkeeping = Add(reading.bookkeeping, Mul(magic.size(), 3));
    const std::int32_t imageCount = cursor.Int32();
    if (cursor.Failed()) {
        reading.ok = false;
        return;
    }
    std::int32_t imageFormat = -1;
    if (magic == "TEXB0001" || magic == "TEXB0002") {
    } else if (magic == "TEXB0003") {
        imageFormat = cursor.Int32();
    } else if (magic == "TEXB0004") {
        const std::int32_t stored = cursor.Int32();
        const std::int32_t videoFlag = cursor.Int32();
        imageFormat = stored == -1 && videoFlag != 0 ? 35 : stored;
    } else {
        AddLines(reading, 1);
    }
    // The version is in the four characters after the first four.
    const std::optional<std::int32_t> stated = ContainerVersion(std::string(magic.substr(0, 8)));
    if (!stated || cursor.Failed() || imageCount <= 0) {
        reading.ok = stated && !cursor.Failed();
        return;
    }
    const std::int32_t version = *stated == 4 && imageFormat != 35 ? 3 : *stated;
    if (static_cast<std::uint64_t>(imageCount) > cursor.Remaining() / 4) {
        reading.ok = false;
        return;
    }
    reading.bookkeeping = Add(reading.bookkeeping, Mul(static_cast<std::uint64_t>(imageCount), sizeof(TexImage)));
    const std::uint64_t recordSize = MinimumMipmapRecordSize(version);
    for (std::int32_t image = 0; image < imageCount; ++image) {
        const std::int32_t mipmapCount = cursor.Int32();
        if (cursor.Failed()) {
            reading.ok = false;
            return;
        }
        const Said<MipmapFormat> format = ResolveMipmapFormat(imageFormat, textureFormat);
        AddLines(reading, format.outcome.lines.size());
        if (!format.outcome.Ok()) {
            reading.ok = false;
            return;
        }
        if (mipmapCount <= 0) continue;
        if (recordSize == 0) {
            reading.bookkeeping = Add(reading.bookkeeping, sizeof(TexMipmap));
            if (image == 0) {
                reading.first = MipmapRecord{};
                reading.first->format = format.value;
                reading.firstImageMipmaps = 1;
            }
            continue;
        }
        if (static_cast<std::uint64_t>(mipmapCount) > cursor.Remaining() / recordSize) {
            reading.ok = false;
            return;
        }
        reading.bookkeeping =
            Add(reading.bookkeeping, Mul(static_cast<std::uint64_t>(mipmapCount), sizeof(TexMipmap)));
        for (std::int32_t i = 0; i < mipmapCount; ++i) {
            MipmapRecord record = ReadRecord(cursor, version, reading);
            if (cursor.Failed() || record.storedLength > cursor.Remaining()) {
                reading.ok = false;
                return;
            }
            cursor.Skip(record.storedLength);
            record.format = format.value;
            reading.anyLz4 = reading.anyLz4 || record.lz4;
            if (record.lz4 && !Lz4SizeIsPossible(record.storedLength, record.decompressedSize)) {
                reading.ok = false;
                return;
            }
            const bool keptBytes = image == 0 && (i == 0 || wholeFirstImage);
            if (image == 0 && i == 0) reading.first = record;
            if (image == 0) ++reading.firstImageMipmaps;
            if (keptBytes && record.lz4) {
                reading.kept = Add(reading.kept, Add(record.DataBytes(), kBlockOverhead));
            } else if (keptBytes) {
                reading.keptStored = Add(reading.keptStored, Add(record.storedLength, kBlockOverhead));
            } else if (record.lz4) {
                ++reading.laterCount;
                reading.laterLargest = std::max<std::uint64_t>(reading.laterLargest, record.storedLength);
            }
        }
    }
}

Reading ReadTexture(const char* data, std::size_t size, bool wholeFirstImage)
{
    Reading reading;
    Cursor cursor(data, size);
    if (cursor.NString(16) != "TEXV0005" || cursor.NString(16) != "TEXI0001") {
        reading.ok = false;
        return reading;
    }
    const std::int32_t textureFormat = cursor.Int32();
    const std::int32_t flags = cursor.Int32();
    cursor.Int32();
    cursor.Int32();
    reading.pictureWidth = cursor.Int32();
    reading.pictureHeight = cursor.Int32();
    cursor.Int32();
    if (cursor.Failed()) {
        reading.ok = false;
        return reading;
    }
    reading.isVideo = (flags & 0x20) != 0;
    ReadContainer(cursor, textureFormat, wholeFirstImage, reading);
    reading.bookkeeping = Add(reading.bookkeeping, GrownVector(reading.laterCount, sizeof(LaterLz4Check)));
    return reading;
}

// The zlib state of one deflate stream at the largest settings the writers
// use (a 32 KiB window, memory level 9), with room to spare.
constexpr std::uint64_t kDeflateState = 448u << 10;

// The banded writer (fast_png_writer.cpp) on a picture of width x height
// pixels of `channels` samples, made on `threads` threads; `decodedRows`
// when its rows are decoded from blocks into each task's scratch.
std::uint64_t FastPngMemory(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::uint64_t threads,
                            bool decodedRows)
{
    const std::uint64_t rowBytes = Mul(width, channels);
    const std::uint64_t filteredRow = Add(rowBytes, 1);
    const std::uint64_t filtered = Mul(filteredRow, height);
    const std::uint64_t rowsPerBand = std::max<std::uint64_t>(1, kFastPngBandBytes / filteredRow);
    const std::uint64_t bands = (height + rowsPerBand - 1) / rowsPerBand;
    // Every band's chunks are held, a piece of the file each, until the
    // file is written: no more than the band's filtered bytes and a little,
    // which deflate never outgrows (it stores what it cannot compress), or
    // 4 KiB more for a small band.
    const std::uint64_t perBand = 10 + 1024 + 4096 + 16 + kBlockOverhead;
    const std::uint64_t bandBuffers = Add(Add(filtered, filtered / 256), Mul(bands, perBand + 64));
    const std::uint64_t bandBytes = Mul(rowsPerBand, filteredRow);
    // Each task at work: a deflate stream, the row filter's five rows, the
    // rows before its band filtered again for the dictionary, a batch of
    // filtered rows, the sample strip of the method's choice, the rows it
    // decodes, the buffer its band is compressed into, and a band cut into
    // chunks anew where a row outgrows a chunk.
    const std::uint64_t rowsBack = (32768 + filteredRow - 1) / filteredRow;
    const std::uint64_t batch = std::max<std::uint64_t>(filteredRow, 65536);
    std::uint64_t task = Add(kDeflateState, Mul(rowBytes, 5));
    task = Add(task, Mul(rowsBack, filteredRow));
    task = Add(task, batch);
    task = Add(task, Add(Add(batch, batch / 256), 1024 + 4096));
    task = Add(task, Add(Add(bandBytes, bandBytes / 256), perBand));
    if (decodedRows) {
        const std::uint64_t rows = std::max(rowsPerBand, std::max<std::uint64_t>(1, 65536 / filteredRow));
        task = Add(task, Mul(Add(Add(rows, rowsBack), 8), rowBytes));
    }
    if (filteredRow > (1u << 20)) task = Add(task, Mul(Add(filteredRow, filteredRow / 256), 2));
    task = Add(task, 16 * kBlockOverhead);
    return Add(bandBuffers, Mul(task, std::max<std::uint64_t>(threads, 1)));
}

// stb_image_write's PNG (png_encoder.cpp) of width x height pixels of
// `channels` samples: while the pixels are still there (filtering), and
// after they are handed back.
struct StbMemory {
    std::uint64_t withPixels = 0;
    std::uint64_t afterPixels = 0;
};

StbMemory StbPngMemory(std::uint64_t width, std::uint64_t height, std::uint64_t channels)
{
    const std::uint64_t rowBytes = Mul(width, channels);
    const std::uint64_t filtered = Mul(Add(rowBytes, 1), height);
    // Its zlib stream grows by doubling, one literal at most 9 bits; when the
    // buffer moves, the old one is held beside the new.
    const std::uint64_t stream = Add(Mul(filtered, 9) / 8, 64);
    const std::uint64_t streamBuffer = Add(Mul(stream, 2), 64);
    // A table of 16384 hash chains, each at most 23 pointers; a chain is
    // made by the first byte that hashes to it.
    const std::uint64_t hash =
        Add(16384 * 8 + kBlockOverhead, Mul(std::min<std::uint64_t>(16384, filtered), 23 * 8 + 8 + 2 * kBlockOverhead));
    StbMemory memory;
    memory.withPixels = Add(Add(filtered, rowBytes), 2 * kBlockOverhead);
    const std::uint64_t compressing = Add(Add(filtered, hash), Add(streamBuffer, streamBuffer / 2));
    const std::uint64_t joining = Add(streamBuffer, Add(stream, 64));
    memory.afterPixels = Add(std::max(compressing, joining), 4 * kBlockOverhead);
    return memory;
}

// The same file made on a pool of `threads` threads (png_encoder.cpp): the
// filtered rows, the file's buffer at its largest size, and each thread's
// row filter while the pixels are there; then the rows, the file and the
// compressor's tables.
StbMemory PoolPngMemory(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::uint64_t threads)
{
    const std::uint64_t rowBytes = Mul(width, channels);
    const std::uint64_t filtered = Mul(Add(rowBytes, 1), height);
    const std::uint64_t rowsAndFile = Add(Add(filtered, StbCompatibleDeflateBound(filtered)), 64 + 2 * kBlockOverhead);
    StbMemory memory;
    memory.withPixels = Add(rowsAndFile, Mul(Add(Mul(rowBytes, 5), 2 * kBlockOverhead), threads));
    memory.afterPixels = Add(rowsAndFile, StbCompatibleDeflateMemory() + 4 * kBlockOverhead);
    return memory;
}

// The crop of --decode: the picture where it fits in the mipmap.
void Crop(const Reading& reading, std::uint64_t& width, std::uint64_t& height)
{
    const MipmapRecord& first = *reading.first;
    if (reading.pictureWidth > 0 && reading.pictureHeight > 0 && reading.pictureWidth <= first.width &&
        reading.pictureHeight <= first.height) {
        width = static_cast<std::uint64_t>(reading.pictureWidth);
        height = static_cast<std::uint64_t>(reading.pictureHeight);
    } else {
        width = static_cast<std::uint64_t>(first.width);
        height = static_cast<std::uint64_t>(first.height);
    }
}

// The converted file, as ConvertFirstMipmap makes it, on top of the kept
// mipmaps; afterKept is what the stb encoder holds once it has handed the
// mipmap's bytes back.
struct Encoding {
    std::uint64_t withKept = 0;
    std::optional<std::uint64_t> afterKept;
};

Encoding EncodingMemory(const Reading& reading, const ConversionSettings& settings)
{
    Encoding encoding;
    const MipmapRecord& first = *reading.first;
    const std::optional<BlockFormat> blocks = BlockFormatOf(first.format);
    const int channels = ChannelsOf(first.format);
    // A video, the blocks of a DDS and an embedded file are written as they
    // are: moved where they were decompressed, copied where they lie in place.
    if (reading.isVideo || (settings.dds && blocks)) {
        encoding.withKept = reading.keptStored;
        return encoding;
    }
    const std::uint64_t threads = settings.pool ? static_cast<std::uint64_t>(settings.pool->ThreadCount()) : 1;
    if (settings.decode && DecodesToPicture(first.format)) {
        if (first.width <= 0 || first.height <= 0) return encoding;
        if (blocks) {
            if (BlockBytesNeeded(*blocks, first.width, first.height) > first.DataBytes()) return encoding;
        } else if (Mul(Mul(static_cast<std::uint64_t>(first.width), static_cast<std::uint64_t>(channels)),
                       static_cast<std::uint64_t>(first.height)) > first.DataBytes()) {
            return encoding;
        }
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        Crop(reading, width, height);
        encoding.withKept =
            FastPngMemory(width, height, blocks ? 4 : static_cast<std::uint64_t>(channels), threads, blocks.has_value());
        return encoding;
    }
    if (channels == 0) {
        encoding.withKept = reading.keptStored;
        return encoding;
    }
    if (!CanEncodePng(first.width, first.height, channels, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                 first.DataBytes(), kMost >> 1))))
        return encoding;
    const StbMemory stb =
        settings.pngOnPool && threads > 1 && MadeOnPool(first.width, channels)
            ? PoolPngMemory(static_cast<std::uint64_t>(first.width), static_cast<std::uint64_t>(first.height),
                                static_cast<std::uint64_t>(channels), threads)
            : StbPngMemory(static_cast<std::uint64_t>(first.width), static_cast<std::uint64_t>(first.height),
                           static_cast<std::uint64_t>(channels));
    encoding.withKept = stb.withPixels;
    encoding.afterKept = stb.afterPixels;
    return encoding;
}

std::uint64_t Estimate(const char* data, std::size_t size, const ConversionSettings& settings)
{
    // A DDS of a texture without LZ4 blocks is given as ranges of the reader:
    // its records are read, none of its bytes.
    const Reading reading = ReadTexture(data, size, settings.dds);
    const std::uint64_t base = Add(Add(kUnreadableTextureMemory, reading.bookkeeping), reading.droppedString);
    // Reading that fails checks the blocks before the failure at once.
    if (!reading.ok) return Add(base, Add(reading.laterLargest, reading.kept));
    if (settings.dds && settings.ddsFromReader && !reading.anyLz4 && !reading.isVideo && reading.first &&
        BlockFormatOf(reading.first->format)) {
        // The DDS header and the ranges of its levels.
        return Add(Mul(base, 2), Mul(reading.firstImageMipmaps, sizeof(DdsConversion::Range) * 3));
    }
    // The checks of the other blocks run beside everything else.
    const std::uint64_t total = Add(base, Add(reading.laterLargest, kBlockOverhead));
    if (!reading.first) return Add(total, reading.kept);
    const Encoding encoding = EncodingMemory(reading, settings);
    std::uint64_t converting = Add(reading.kept, encoding.withKept);
    // stb_image_write hands the decompressed pixels back once it has
    // filtered them.
    if (encoding.afterKept) converting = std::max(converting, *encoding.afterKept);
    return Add(total, converting);
}

}  // namespace

std::uint64_t ConversionWorkingMemory(const char* data, std::size_t size, const ConversionSettings& settings)
{
    try {
        return Estimate(data, size, settings);
    } catch (...) {
        // Only the few small strings of the format's lines are allocated.
        return kUnreadableTextureMemory;
    }
}

}  // namespace PKG
