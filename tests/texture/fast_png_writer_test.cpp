// The fast PNG writer: every file it makes is read back by libpng and its
// zlib stream inflated by zlib, and must hold exactly the pixels it was
// given; the bytes must not depend on the number of threads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/thread_pool.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "texture/fast_png_writer.h"

namespace {

using kravel::fixtures::DecodePngWithLibpng;

struct Picture {
    int width;
    int height;
    int channels;
    std::size_t padding = 0;  // bytes after each row
    std::string bytes;        // rows of width x channels + padding bytes

    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels); }
    std::size_t Stride() const { return RowBytes() + padding; }

    // The rows without their padding, as a decoder gives them back.
    std::string Packed() const
    {
        std::string packed;
        for (int y = 0; y < height; ++y) packed.append(bytes, static_cast<std::size_t>(y) * Stride(), RowBytes());
        return packed;
    }
};

// Rows of the given pattern, with `padding` bytes of 0xEE after each.
Picture MakePicture(int width, int height, int channels, std::size_t padding, const std::string& rows)
{
    Picture picture{width, height, channels, padding, {}};
    for (int y = 0; y < height; ++y) {
        picture.bytes.append(rows, static_cast<std::size_t>(y) * picture.RowBytes(), picture.RowBytes());
        picture.bytes.append(padding, '\xEE');
    }
    return picture;
}

// Textures as they come: tiles of gradients, flat colour and noise.
Picture Mixed(int width, int height, int channels, std::size_t padding = 0, std::uint64_t seed = 7)
{
    return MakePicture(width, height, channels, padding,
                       kravel::fixtures::MixedPixels(width, height, channels, seed));
}

// Every 4 x 4 block drawn from four colours of its own, as a decoded DXT
// texture is.
std::string BlockColourPixels(int width, int height, int channels, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const std::size_t pixelBytes = static_cast<std::size_t>(channels);
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixelBytes, '\0');
    for (int blockY = 0; blockY < height; blockY += 4) {
        for (int blockX = 0; blockX < width; blockX += 4) {
            const std::uint64_t colours[4] = {random(), random(), random(), random()};
            for (int y = blockY; y < std::min(height, blockY + 4); ++y) {
                for (int x = blockX; x < std::min(width, blockX + 4); ++x) {
                    const std::uint64_t colour = colours[random() % 4];
                    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                            static_cast<std::size_t>(x)) * pixelBytes;
                    for (std::size_t c = 0; c < pixelBytes; ++c) pixels[at + c] = static_cast<char>(colour >> (8 * c));
                }
            }
        }
    }
    return pixels;
}

std::vector<std::uint8_t> Encode(const Picture& picture, int threads)
{
    PKG::ThreadPool pool(threads);
    PKG::PngPixels pixels;
    pixels.data = reinterpret_cast<const std::uint8_t*>(picture.bytes.data());
    pixels.size = picture.bytes.size();
    pixels.width = picture.width;
    pixels.height = picture.height;
    pixels.channels = picture.channels;
    pixels.stride = picture.Stride();
    return PKG::EncodeFastPng(pixels, pool);
}

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& file, std::size_t at)
{
    return static_cast<std::uint32_t>(file[at]) << 24 | static_cast<std::uint32_t>(file[at + 1]) << 16 |
           static_cast<std::uint32_t>(file[at + 2]) << 8 | file[at + 3];
}

// The IDAT chunks' data inflated by zlib, which checks the stream's adler32
// to its end; nothing when the stream is not one complete zlib stream. Also
// gives the largest IDAT's data length.
std::optional<std::string> InflateIdat(const std::vector<std::uint8_t>& file, std::size_t* largestChunk)
{
    std::string stream;
    *largestChunk = 0;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = BigEndian32(file, at);
        if (std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8) == "IDAT") {
            stream.append(reinterpret_cast<const char*>(file.data()) + at + 8, length);
            *largestChunk = std::max(*largestChunk, length);
        }
        at += length + 12;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    const bool complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete) return std::nullopt;
    return out;
}

// libpng reads back exactly the pixels, and zlib the whole stream to its
// checksum: one filter byte and a row for every row. Gives the filter types
// of the rows.
void ExpectSamePixelsInto(const Picture& picture, const std::vector<std::uint8_t>& file, std::string& filterTypes)
{
    ASSERT_FALSE(file.empty());
    const auto decoded = DecodePngWithLibpng(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    ASSERT_TRUE(decoded.has_value()) << "libpng rejects the file";
    EXPECT_EQ(decoded->width, picture.width);
    EXPECT_EQ(decoded->height, picture.height);
    EXPECT_EQ(decoded->channels, picture.channels);
    EXPECT_TRUE(decoded->pixels == picture.Packed()) << "pixels differ";

    std::size_t largestChunk = 0;
    const auto filtered = InflateIdat(file, &largestChunk);
    ASSERT_TRUE(filtered.has_value()) << "the IDAT data is no complete zlib stream";
    ASSERT_EQ(filtered->size(), static_cast<std::size_t>(picture.height) * (picture.RowBytes() + 1));
    EXPECT_LE(largestChunk, std::size_t{1} << 20);
    for (std::size_t at = 0; at < filtered->size(); at += picture.RowBytes() + 1) filterTypes += (*filtered)[at];
}

std::string ExpectSamePixels(const Picture& picture, const std::vector<std::uint8_t>& file)
{
    std::string filterTypes;
    ExpectSamePixelsInto(picture, file, filterTypes);
    return filterTypes;
}

std::size_t RowsPerBand(int width, int channels)
{
    const std::size_t filteredRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) + 1;
    return std::max<std::size_t>(1, PKG::kFastPngBandBytes / filteredRow);
}

struct SizeCase {
    const char* name;
    int width;
    int height;
    std::size_t padding;
};

class FastPngSizes : public ::testing::TestWithParam<int> {};

// For every channel count: one pixel, one row, widths 1 and 4097, a band
// and one row more, several bands with a short last one, and padded rows.
// Each is written on 1, 2 and 7 threads, to the same bytes.
TEST_P(FastPngSizes, DecodeToTheSamePixelsWhateverTheThreads)
{
    const int channels = GetParam();
    const int band4097 = static_cast<int>(RowsPerBand(4097, channels));
    const int band1 = static_cast<int>(RowsPerBand(1, channels));
    const SizeCase cases[] = {
        {"one pixel", 1, 1, 0},
        {"one row", 300, 1, 0},
        {"width 4097, one row", 4097, 1, 0},
        {"width 1, a band and one row", 1, band1 + 1, 0},
        {"width 4097, a band and one row", 4097, band4097 + 1, 0},
        {"width 4097, three bands and a bit", 4097, 3 * band4097 + 5, 0},
        {"padded rows over two bands", 1000, static_cast<int>(RowsPerBand(1000, channels)) + 7, 3},
    };
    for (const SizeCase& size : cases) {
        SCOPED_TRACE(size.name);
        const Picture picture = Mixed(size.width, size.height, channels, size.padding);
        const std::vector<std::uint8_t> file = Encode(picture, 1);
        ExpectSamePixels(picture, file);
        EXPECT_TRUE(Encode(picture, 2) == file) << "2 threads";
        EXPECT_TRUE(Encode(picture, 7) == file) << "7 threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, FastPngSizes, ::testing::Values(1, 2, 3, 4));

// Rows of noise over 1 MiB each: one band's stream spans several IDAT chunks.
// (RGBA keeps the width within what libpng reads by default.)
TEST(FastPngWriter, BandLongerThanAChunkIsSplit)
{
    const int width = (1 << 20) / 4 + 1000;
    const Picture noise = MakePicture(width, 2, 4, 0, kravel::fixtures::NoisePixels(width, 2, 4, 3));
    const std::vector<std::uint8_t> file = Encode(noise, 2);
    ExpectSamePixels(noise, file);
    EXPECT_TRUE(Encode(noise, 1) == file);
}

// Random pictures, seeded: sizes from one pixel to a few bands, every
// channel count, padded or not, content from flat to noise and block colours.
TEST(FastPngWriter, RandomPicturesDecodeToTheirPixels)
{
    std::mt19937 random(20240513);
    for (int iteration = 0; iteration < 60; ++iteration) {
        const int channels = static_cast<int>(random() % 4) + 1;
        const int width = static_cast<int>(random() % (iteration % 3 == 0 ? 2000 : 70)) + 1;
        const std::size_t band = RowsPerBand(width, channels);
        const int height = static_cast<int>(random() % (iteration % 3 == 0 ? 2 * band + 3 : 70)) + 1;
        const std::size_t padding = random() % 4;
        const std::uint64_t seed = random();
        std::string rows;
        switch (random() % 5) {
        case 4: rows = BlockColourPixels(width, height, channels, seed); break;
        case 0: rows = kravel::fixtures::NoisePixels(width, height, channels, seed); break;
        case 1: rows = kravel::fixtures::GradientPixels(width, height, channels); break;
        case 2: rows = kravel::fixtures::FlatPixels(width, height, channels, static_cast<std::uint8_t>(seed)); break;
        default: rows = kravel::fixtures::MixedPixels(width, height, channels, seed); break;
        }
        const Picture picture = MakePicture(width, height, channels, padding, rows);
        SCOPED_TRACE(::testing::Message() << "iteration " << iteration << ": " << width << " x " << height << " x "
                                          << channels << " + " << padding);
        ExpectSamePixels(picture, Encode(picture, iteration % 2 == 0 ? 1 : 3));
        if (HasFatalFailure()) return;
    }
}

// Block colours keep their rows unfiltered, textures with gradients get
// filters; either way over several bands, the same bytes on any thread count.
TEST(FastPngWriter, BlockColourPicturesAreWrittenUnfiltered)
{
    const int width = 600;
    const int height = 3 * static_cast<int>(RowsPerBand(width, 4)) + 2;
    const Picture blocks = MakePicture(width, height, 4, 0, BlockColourPixels(width, height, 4, 11));
    const std::vector<std::uint8_t> file = Encode(blocks, 1);
    EXPECT_EQ(ExpectSamePixels(blocks, file), std::string(static_cast<std::size_t>(height), '\0'));
    EXPECT_TRUE(Encode(blocks, 7) == file);

    const Picture mixed = Mixed(width, height, 4);
    EXPECT_NE(ExpectSamePixels(mixed, Encode(mixed, 3)).find_first_not_of('\0'), std::string::npos);
}

// Rows made on request into the loading band's scratch buffer, as decoded
// blocks are; keeps the largest number of rows one load asked for.
class MadeRows : public PKG::PictureRows {
public:
    explicit MadeRows(const Picture& picture) : picture_(picture) {}

    PKG::RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const override
    {
        std::size_t seen = largestLoad_.load();
        while (seen < end - first && !largestLoad_.compare_exchange_weak(seen, end - first)) {
        }
        scratch.assign(picture_.bytes.begin() + static_cast<long>(first * picture_.Stride()),
                       picture_.bytes.begin() + static_cast<long>((end - 1) * picture_.Stride() + picture_.RowBytes()));
        return PKG::RowSpan{scratch.data(), picture_.Stride()};
    }

    std::size_t LargestLoad() const { return largestLoad_.load(); }

private:
    const Picture& picture_;
    mutable std::atomic<std::size_t> largestLoad_{0};
};

// A picture whose rows are made on request gives the same file as from
// memory, and no band loads more than its own rows, the rows before it that
// its dictionary holds and the one above those.
TEST(FastPngWriter, RowsMadeOnRequestGiveTheSameBytesOneBandAtATime)
{
    const int width = 700;
    for (const auto& [what, picture] :
         {std::pair{"filtered", Mixed(width, 3 * static_cast<int>(RowsPerBand(width, 4)) + 9, 4, 2)},
          std::pair{"block colours", MakePicture(width, 200, 4, 0, BlockColourPixels(width, 200, 4, 3))}}) {
        for (int level : {PKG::kFastPngOwnMethod, PKG::kFastPngSmallestLevel}) {
            SCOPED_TRACE(::testing::Message() << what << ", level " << level);
            PKG::ThreadPool one(1);
            PKG::PngPixels pixels{reinterpret_cast<const std::uint8_t*>(picture.bytes.data()), picture.bytes.size(),
                                  picture.width, picture.height, picture.channels, picture.Stride()};
            const std::vector<std::uint8_t> fromMemory = PKG::EncodeFastPng(pixels, one, level);
            ExpectSamePixels(picture, fromMemory);
            for (int threads : {1, 5}) {
                PKG::ThreadPool pool(threads);
                const MadeRows rows(picture);
                EXPECT_TRUE(PKG::EncodeFastPng(PKG::PngPicture{&rows, picture.width, picture.height, 4}, pool, level) ==
                            fromMemory)
                    << threads << " threads";
                const std::size_t filteredRow = picture.RowBytes() + 1;
                EXPECT_LE(rows.LargestLoad(), RowsPerBand(width, 4) + (32768 + filteredRow - 1) / filteredRow + 1);
            }
        }
    }
}

// Rows that arrive from the top down, a few at a time, as a mipmap still
// being decoded gives them: a load waits for its rows, and the writer's one
// call of Arrive lets them come. They count the loads of rows that the
// writer had said it was done with.
class ArrivingRows : public PKG::PictureRows {
public:
    explicit ArrivingRows(const Picture& picture) : picture_(picture) {}

    PKG::RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>&) const override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (first < done_) ++loadsAfterDone_;
        came_.wait(lock, [&] { return arrived_ >= end; });
        return PKG::RowSpan{reinterpret_cast<const std::uint8_t*>(picture_.bytes.data()) + first * picture_.Stride(),
                            picture_.Stride()};
    }

    bool ArriveTopDown() const override { return true; }

    void Arrive() const override
    {
        ++arrivals;
        const std::size_t height = static_cast<std::size_t>(picture_.height);
        for (std::size_t rows = 0; rows < height;) {
            rows = std::min(height, rows + 5);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                arrived_ = rows;
            }
            came_.notify_all();
            std::this_thread::yield();
        }
    }

    std::size_t RowsReady() const override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

    void Done(std::size_t end) const override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::max(done_, end);
    }

    std::size_t RowsDone() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

    int LoadsAfterDone() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return loadsAfterDone_;
    }

    mutable std::atomic<int> arrivals{0};

private:
    const Picture& picture_;
    mutable std::mutex mutex_;
    mutable std::condition_variable came_;
    mutable std::size_t arrived_ = 0;
    mutable std::size_t done_ = 0;
    mutable int loadsAfterDone_ = 0;
};

Picture Stacked(const Picture& top, const Picture& rest)
{
    Picture both = top;
    both.height += rest.height;
    both.bytes += rest.bytes;
    return both;
}

// Bands that start before the method is chosen get the one the top strip
// prefers, or filtered rows before the strip is done; where the picture as a whole prefers the other, they are done
// again. Either way the file is the one the rows give from memory, and no
// row is loaded once the writer has said it is done with it. On one thread,
// where the method is chosen before the first band, it says so of every
// row by the end.
TEST(FastPngWriter, RowsThatArriveTopDownGiveTheSameBytes)
{
    const int width = 600;
    const int topRows = 40;  // more than the top strip's rows
    const int restRows = 4 * static_cast<int>(RowsPerBand(width, 4));
    const Picture blocks = MakePicture(width, restRows, 4, 0, BlockColourPixels(width, restRows, 4, 5));
    const Picture mixedTop = Mixed(width, topRows, 4, 0, 3);
    const Picture blockTop = MakePicture(width, topRows, 4, 0, BlockColourPixels(width, topRows, 4, 8));
    const Picture mixed = Mixed(width, restRows, 4, 0, 4);
    const struct {
        const char* what;
        Picture picture;
        bool topFiltered;
        bool filtered;
    } cases[] = {
        {"filtered top, unfiltered picture", Stacked(mixedTop, blocks), true, false},
        {"unfiltered top, filtered picture", Stacked(blockTop, mixed), false, true},
        {"filtered throughout", Stacked(mixedTop, mixed), true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The method each way, as the filters of the rows show it.
        const Picture top = MakePicture(width, topRows, 4, 0, test.picture.bytes.substr(0, mixedTop.bytes.size()));
        ASSERT_EQ(ExpectSamePixels(top, Encode(top, 1)).find_first_not_of('\0') != std::string::npos, test.topFiltered);
        for (int level : {PKG::kFastPngOwnMethod, PKG::kFastPngSmallestLevel}) {
            PKG::ThreadPool one(1);
            PKG::PngPixels pixels{reinterpret_cast<const std::uint8_t*>(test.picture.bytes.data()),
                                  test.picture.bytes.size(), width, test.picture.height, 4, test.picture.Stride()};
            const std::vector<std::uint8_t> fromMemory = PKG::EncodeFastPng(pixels, one, level);
            EXPECT_EQ(ExpectSamePixels(test.picture, fromMemory).find_first_not_of('\0') != std::string::npos,
                      test.filtered);
            for (int threads : {1, 6}) {
                PKG::ThreadPool pool(threads);
                const ArrivingRows rows(test.picture);
                const PKG::PngPicture picture{&rows, width, test.picture.height, 4};
                EXPECT_TRUE(PKG::EncodeFastPng(picture, pool, level) == fromMemory)
                    << "level " << level << ", " << threads << " threads";
                EXPECT_EQ(rows.arrivals.load(), 1);
                EXPECT_EQ(rows.LoadsAfterDone(), 0) << threads << " threads";
                if (threads == 1) {
                    EXPECT_EQ(rows.RowsDone(), static_cast<std::size_t>(test.picture.height));
                }
            }
        }
    }
}

// Rows in memory that count how often they are loaded.
class CountedRows : public PKG::MemoryRows {
public:
    explicit CountedRows(const Picture& picture)
        : MemoryRows(reinterpret_cast<const std::uint8_t*>(picture.bytes.data()), picture.Stride())
    {
    }

    PKG::RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const override
    {
        ++loads;
        return MemoryRows::Load(first, end, scratch);
    }

    mutable std::atomic<int> loads{0};
};

// Pieces handed over while the picture is made join into the file that
// EncodeFastPng makes, on any number of threads; on one, a band reaches the
// sink before the next band's rows are loaded, not after the last band.
TEST(FastPngWriter, PiecesReachTheSinkWhileThePictureIsMade)
{
    const int width = 300;
    const Picture picture = Mixed(width, 5 * static_cast<int>(RowsPerBand(width, 3)) + 2, 3);
    PKG::PngPixels pixels{reinterpret_cast<const std::uint8_t*>(picture.bytes.data()), picture.bytes.size(),
                          picture.width, picture.height, picture.channels, picture.Stride()};
    PKG::ThreadPool one(1);
    const std::vector<std::uint8_t> whole = PKG::EncodeFastPng(pixels, one);
    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        PKG::ThreadPool pool(threads);
        const CountedRows rows(picture);
        std::vector<std::uint8_t> joined;
        std::vector<int> loadsAtPiece;
        const PKG::PngPieceSink sink = [&](std::vector<std::vector<std::uint8_t>>& pieces) {
            for (const std::vector<std::uint8_t>& piece : pieces) {
                joined.insert(joined.end(), piece.begin(), piece.end());
                loadsAtPiece.push_back(rows.loads.load());
            }
        };
        ASSERT_TRUE(PKG::EncodeFastPngInto(PKG::PngPicture{&rows, width, picture.height, 3}, pool,
                                           PKG::kFastPngOwnMethod, sink));
        EXPECT_TRUE(joined == whole);
        // The start, six bands, the end.
        ASSERT_EQ(loadsAtPiece.size(), 8u);
        if (threads == 1) {
            for (std::size_t band = 2; band <= 6; ++band)
                EXPECT_EQ(loadsAtPiece[band], loadsAtPiece[band - 1] + 1) << "band " << band - 1;
        }
    }
}

// Rows that never come: the mipmap under them did not decode. Loads wait
// for the end of the arrival, then throw.
class RowsThatNeverCome : public PKG::PictureRows {
public:
    struct Gone {};

    PKG::RowSpan Load(std::size_t, std::size_t, std::vector<std::uint8_t>&) const override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return over_; });
        throw Gone{};
    }

    bool ArriveTopDown() const override { return true; }

    void Arrive() const override
    {
        // Late, so that the bands are waiting by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
    }

    std::size_t RowsReady() const override { return 0; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    mutable bool over_ = false;
};

// Bands and strips all wait for rows that never come, and the loads'
// exception ends the writing.
TEST(FastPngWriter, RowsThatNeverComeEndTheWritingWithTheirException)
{
    for (int threads : {1, 2, 6}) {
        SCOPED_TRACE(threads);
        PKG::ThreadPool pool(threads);
        const RowsThatNeverCome rows;
        const PKG::PngPicture picture{&rows, 600, 2000, 4};
        EXPECT_THROW(PKG::EncodeFastPng(picture, pool), RowsThatNeverCome::Gone);
    }
}

// Every zlib level writes the same pixels, to the same bytes on any number of
// threads; the smallest level is no larger than the fastest; levels outside
// 0 to 9 write nothing.
TEST(FastPngWriter, EachLevelWritesThePixelsWhateverTheThreads)
{
    const Picture picture = Mixed(300, 2 * static_cast<int>(RowsPerBand(300, 3)) + 1, 3);
    PKG::PngPixels pixels{reinterpret_cast<const std::uint8_t*>(picture.bytes.data()), picture.bytes.size(),
                          picture.width, picture.height, picture.channels, picture.Stride()};
    PKG::ThreadPool one(1);
    PKG::ThreadPool four(4);
    std::vector<std::size_t> sizes;
    for (int level = PKG::kFastPngFastestLevel; level <= PKG::kFastPngSmallestLevel; ++level) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> file = PKG::EncodeFastPng(pixels, one, level);
        ExpectSamePixels(picture, file);
        EXPECT_TRUE(PKG::EncodeFastPng(pixels, four, level) == file);
        sizes.push_back(file.size());
    }
    EXPECT_LE(sizes.back(), sizes.front());
    for (int level : {-1, 10}) EXPECT_TRUE(PKG::EncodeFastPng(pixels, one, level).empty()) << level;
}

// Pixels that cannot be written yield no bytes, and nothing is read or
// allocated for them.
TEST(FastPngWriter, ImpossiblePicturesYieldNothing)
{
    const std::uint8_t bytes[64] = {};
    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::size_t size;
        int width;
        int height;
        int channels;
        std::size_t stride;
    };
    const Case cases[] = {
        {"no data", nullptr, 64, 4, 4, 4, 16},
        {"width 0", bytes, 64, 0, 4, 4, 16},
        {"negative height", bytes, 64, 4, -1, 4, 16},
        {"no channels", bytes, 64, 4, 4, 0, 16},
        {"five channels", bytes, 64, 2, 2, 5, 10},
        {"stride shorter than a row", bytes, 64, 4, 4, 4, 15},
        {"one byte short", bytes, 63, 4, 4, 4, 16},
        {"sizes that overflow", bytes, 64, INT_MAX, INT_MAX, 4, SIZE_MAX / 2},
    };
    PKG::ThreadPool pool(2);
    for (const Case& c : cases) {
        PKG::PngPixels pixels{c.data, c.size, c.width, c.height, c.channels, c.stride};
        EXPECT_TRUE(PKG::EncodeFastPng(pixels, pool).empty()) << c.name;
    }
    // The last row needs no padding after it.
    PKG::PngPixels fits{bytes, 3 * 16 + 12, 3, 4, 4, 16};
    EXPECT_FALSE(PKG::EncodeFastPng(fits, pool).empty());
}

}  // namespace
