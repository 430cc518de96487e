/*
 * Builds a picture's successive half-size levels. The chain starts with the given picture, and
 * each later level is computed from the last one stored, so rounding carries from level to level.
 * Within a level, rows are split into tasks that read the finished source and write separate rows
 * of the result, which is why they can run on a pool without locks.
 */
#include "texture/mipmap_chain.h"

#include <algorithm>
#include <utility>

namespace PKG {
namespace {

constexpr std::size_t kRowsPerTask = 16;

std::int32_t Half(std::int32_t side)
{
    // The floor of 1 lets a long, thin picture go on shrinking along its other side.
    return std::max<std::int32_t>(1, side / 2);
}

// One pixel of the smaller level from the four source pixels p[0..3].
void FilterPixel(const std::uint8_t* const p[4], int channels, std::uint8_t* out)
{
    const bool hasAlpha = channels == 2 || channels == 4;
    const int colours = hasAlpha ? channels - 1 : channels;
    const unsigned alphaSum = hasAlpha ? 0u + p[0][colours] + p[1][colours] + p[2][colours] + p[3][colours] : 0u;
    for (int c = 0; c < colours; ++c) {
        // With all four alphas 0 there is no weight to divide by, so the colours fall back to the
        // plain average.
        if (hasAlpha && alphaSum > 0) {
            unsigned weighted = 0;
            for (int i = 0; i < 4; ++i) weighted += static_cast<unsigned>(p[i][c]) * p[i][colours];
            // Adding half the divisor rounds to nearest. One pixel of colour 200 and alpha 255
            // beside three of alpha 0 gives (51000 + 127) / 255 = 200, so the colour keeps its
            // strength, while alpha drops to 64.
            out[c] = static_cast<std::uint8_t>((weighted + alphaSum / 2) / alphaSum);
        } else {
            out[c] = static_cast<std::uint8_t>((0u + p[0][c] + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
        }
    }
    if (hasAlpha) out[colours] = static_cast<std::uint8_t>((alphaSum + 2) / 4);
}

// Both sides of the source must be at least 1, since the clamps below subtract 1 from them as
// unsigned values.
Picture Downsample(const Picture& source, ThreadPool* pool)
{
    Picture level;
    level.width = Half(source.width);
    level.height = Half(source.height);
    level.channels = source.channels;
    const std::size_t channels = static_cast<std::size_t>(source.channels);
    const std::size_t sourceWidth = static_cast<std::size_t>(source.width);
    const std::size_t width = static_cast<std::size_t>(level.width);
    const std::size_t height = static_cast<std::size_t>(level.height);
    level.pixels.resize(width * height * channels);

    auto rows = [&](std::size_t task) {
        const std::size_t end = std::min(height, (task + 1) * kRowsPerTask);
        for (std::size_t y = task * kRowsPerTask; y < end; ++y) {
            // The clamp matters for a side of 1, where row 0 serves as both top and bottom. With 5
            // rows the level has 2, which read rows 0 to 3.
            const std::size_t top = std::min<std::size_t>(2 * y, static_cast<std::size_t>(source.height) - 1);
            const std::size_t bottom = std::min<std::size_t>(2 * y + 1, static_cast<std::size_t>(source.height) - 1);
            const std::uint8_t* topRow = source.pixels.data() + top * sourceWidth * channels;
            const std::uint8_t* bottomRow = source.pixels.data() + bottom * sourceWidth * channels;
            std::uint8_t* out = level.pixels.data() + y * width * channels;
            for (std::size_t x = 0; x < width; ++x, out += channels) {
                const std::size_t left = std::min(2 * x, sourceWidth - 1) * channels;
                const std::size_t right = std::min(2 * x + 1, sourceWidth - 1) * channels;
                const std::uint8_t* const p[4] = {topRow + left, topRow + right, bottomRow + left, bottomRow + right};
                FilterPixel(p, source.channels, out);
            }
        }
    };
    // Rounded up so that a short last task is kept: 40 rows make 3 tasks, the last covering rows
    // 32 to 39.
    const std::size_t tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
    if (pool != nullptr) {
        pool->ParallelFor(tasks, rows);
    } else {
        for (std::size_t task = 0; task < tasks; ++task) rows(task);
    }
    return level;
}

}  // namespace

std::int32_t FullChainLength(std::int32_t width, std::int32_t height)
{
    // Counts the starting level too: 5 x 3 goes to 2 x 1 and then 1 x 1, giving 3.
    std::int32_t levels = 1;
    while (width > 1 || height > 1) {
        width = Half(width);
        height = Half(height);
        ++levels;
    }
    return levels;
}

std::vector<Picture> MipmapChain(Picture first, std::int32_t count, ThreadPool* pool)
{
    std::vector<Picture> chain;
    chain.reserve(static_cast<std::size_t>(std::max<std::int32_t>(count, 1)));
    chain.push_back(std::move(first));
    // A count of 1 or less gives the first picture alone; one beyond the full chain repeats 1 x 1
    // levels.
    for (std::int32_t i = 1; i < count; ++i) chain.push_back(Downsample(chain.back(), pool));
    return chain;
}

}  // namespace PKG
