#include "texture/png_row_filter.h"

#include <cstring>

namespace PKG {

namespace {

// The filter types of the PNG format.
enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// |v| of a filtered byte read as signed: 0..128. The loops below keep to
// plain arithmetic on each byte so that the compiler vectorises them.
inline unsigned SignedMagnitude(std::uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

// Sums are taken in 32 bits over at most this many bytes at a time
// (128 x 2^24 < 2^32), then added up in 64.
constexpr std::size_t kSumSpan = std::size_t{1} << 24;

std::uint64_t SumNone(const std::uint8_t* row, std::size_t n)
{
    std::uint64_t total = 0;
    for (std::size_t start = 0; start < n; start += kSumSpan) {
        const std::size_t end = n - start < kSumSpan ? n : start + kSumSpan;
        std::uint32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += SignedMagnitude(row[i]);
        total += sum;
    }
    return total;
}

// Each filter writes out[i] for every i and returns the sum of magnitudes.
// `left` bytes are row[i - bpp] (0 for the first pixel), `up` bytes are
// above[i], `upLeft` bytes above[i - bpp].

std::uint64_t FilterSub(const std::uint8_t* row, std::size_t n, std::size_t bpp, std::uint8_t* out)
{
    for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = row[i];
    for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    return SumNone(out, n);
}

std::uint64_t FilterUp(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    return SumNone(out, n);
}

std::uint64_t FilterAverage(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                            std::uint8_t* out)
{
    for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
    for (std::size_t i = bpp; i < n; ++i) {
        const unsigned average = (static_cast<unsigned>(row[i - bpp]) + above[i]) >> 1;
        out[i] = static_cast<std::uint8_t>(row[i] - average);
    }
    return SumNone(out, n);
}

inline std::uint8_t PaethPredictor(int left, int up, int upLeft)
{
    // p = left + up - upLeft; the distances from p to each neighbour.
    const int toLeft = up > upLeft ? up - upLeft : upLeft - up;
    const int toUp = left > upLeft ? left - upLeft : upLeft - left;
    const int both = left + up - 2 * upLeft;
    const int toUpLeft = both < 0 ? -both : both;
    const int nearer = toUp <= toUpLeft ? up : upLeft;
    return static_cast<std::uint8_t>(toLeft <= toUp && toLeft <= toUpLeft ? left : nearer);
}

std::uint64_t FilterPaeth(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                          std::uint8_t* out)
{
    // Without a left neighbour the predictor is the byte above.
    for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    for (std::size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - bpp], above[i], above[i - bpp]));
    }
    return SumNone(out, n);
}

}  // namespace

PngRowFilter::PngRowFilter(std::size_t rowBytes, int bytesPerPixel)
    : rowBytes_(rowBytes),
      bpp_(static_cast<std::size_t>(bytesPerPixel)),
      zeroRow_(rowBytes, 0),
      candidates_(4 * rowBytes)
{
}

void PngRowFilter::Filter(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out)
{
    const std::size_t n = rowBytes_;
    if (!above) above = zeroRow_.data();
    std::uint8_t* sub = candidates_.data();
    std::uint8_t* up = sub + n;
    std::uint8_t* average = up + n;
    std::uint8_t* paeth = average + n;

    const std::uint64_t sums[5] = {
        SumNone(row, n),
        FilterSub(row, n, bpp_, sub),
        FilterUp(row, above, n, up),
        FilterAverage(row, above, n, bpp_, average),
        FilterPaeth(row, above, n, bpp_, paeth),
    };
    const std::uint8_t* outputs[5] = {row, sub, up, average, paeth};
    std::uint8_t best = kNone;
    for (std::uint8_t type = kSub; type <= kPaeth; ++type) {
        if (sums[type] < sums[best]) best = type;
    }
    out[0] = best;
    std::memcpy(out + 1, outputs[best], n);
}

}  // namespace PKG
