#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "texture/picture_rows.h"

namespace PKG {

class ThreadPool;

// Filtered bytes (a filter type and a row of samples, for each row) per band:
// every band but the last holds as many whole rows as fit, at least one.
constexpr std::size_t kFastPngBandBytes = 256u << 10;

// 8-bit pixels to be written as a PNG: `height` rows of `width` pixels of
// `channels` samples (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), the top row
// first, each row `stride` bytes after the one before. `size` is how many
// bytes `data` holds; the last row needs only width x channels of them.
struct PngPixels {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::size_t stride = 0;
};

// A picture whose rows are read through `rows`: `height` rows of `width`
// pixels of `channels` samples, as for PngPixels.
struct PngPicture {
    const PictureRows* rows = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
};

// How hard the writer compresses: kFastPngOwnMethod is the writer's own
// method described below; 1 (fastest) to 9 (smallest) are zlib's levels.
constexpr int kFastPngOwnMethod = 0;
constexpr int kFastPngFastestLevel = 1;
constexpr int kFastPngSmallestLevel = 9;

// A complete PNG file of the pixels, compressed on the pool's threads.
//
// With the writer's own method each row gets the filter whose output has the
// smallest sum of absolute (signed) byte values, as libpng chooses, and
// zlib's run-length strategy compresses them; except that pictures made of a
// few exact colours per block, as decoded DXT is, keep their rows unfiltered
// and get zlib's level 1 string matching. With a zlib level the two ways are
// the same filters (or none) and zlib's usual string matching at that level.
// Which of the two a picture gets is decided by compressing a few strips of
// its rows both ways. The rows are cut into bands of a fixed size in bytes,
// and every band is deflated on its own with the last 32 KiB before it as
// its dictionary; the bands join into one zlib stream. Strips and bands
// depend on the picture and the level alone, so the file is the same bytes
// whatever the number of threads. Each band reads its own rows (and the few
// before it that its dictionary and first filter need) when it runs.
//
// Empty when the pixels cannot be written: a width or height that is not
// positive, a channel count other than 1 to 4, a stride shorter than a row,
// fewer bytes than the rows need, sizes that overflow, a level outside 0 to
// 9, or a failure of zlib. Throws std::bad_alloc when memory runs out, and
// whatever loading the rows throws.
std::vector<std::uint8_t> EncodeFastPng(const PngPixels& pixels, ThreadPool& pool, int level = kFastPngOwnMethod);
std::vector<std::uint8_t> EncodeFastPng(const PngPicture& picture, ThreadPool& pool, int level = kFastPngOwnMethod);

// The same file in the pieces it was made in, to be written one after the
// other: the signature and header, each band's chunks, the checksum and the
// end. No piece is copied into a whole file, which for a large picture would
// be one more pass over its megabytes on one thread. Empty when EncodeFastPng
// gives an empty file.
std::vector<std::vector<std::uint8_t>> EncodeFastPngPieces(const PngPixels& pixels, ThreadPool& pool,
                                                           int level = kFastPngOwnMethod);
std::vector<std::vector<std::uint8_t>> EncodeFastPngPieces(const PngPicture& picture, ThreadPool& pool,
                                                           int level = kFastPngOwnMethod);

// Takes pieces of the file, in order; one call at a time, on any thread.
using PngPieceSink = std::function<void(std::vector<std::vector<std::uint8_t>>& pieces)>;

// The same pieces handed to `sink` as soon as each is final, while the later
// bands are still being compressed: the file can be written while it is
// made. Whichever thread makes the next piece final hands it over. False
// where EncodeFastPng gives an empty file, and then some pieces may have
// been handed over already.
bool EncodeFastPngInto(const PngPicture& picture, ThreadPool& pool, int level, const PngPieceSink& sink);

}  // namespace PKG
