/*
 * Fills byte strings with ramps, pseudo-random bytes, one value or a tiled mix of these. Each
 * public function sizes its result through ByteCount, which also rejects bad dimensions, and
 * stores channels interleaved. The ramp tables and the random state are created per call, so equal
 * arguments give equal bytes.
 */
#include "support/pixel_patterns.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace kravel::fixtures {

namespace {

// splitmix64: tiny, fast, and the same sequence everywhere.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed odd step and scrambles a copy of it. Unsigned wrap-around is
    // well defined, and the odd step makes the state pass through every 64-bit value before it
    // repeats.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

// A zero width or height is accepted and gives an empty string; zero channels throws.
std::size_t ByteCount(int width, int height, int channels) {
    if (width < 0 || height < 0 || channels <= 0) {
        throw std::invalid_argument("pixel patterns: negative size or no channels");
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels);
}

// Per-channel ramps, tabulated once so that filling a large image costs a
// table lookup per sample instead of a division.
class Ramps {
public:
    Ramps(int width, int height) {
        // A single column or row would make the divisor 0; with 1 instead, its ramp just holds the
        // start value.
        const int w = width > 1 ? width - 1 : 1;
        const int h = height > 1 ? height - 1 : 1;
        for (int x = 0; x < width; ++x) {
            across_.push_back(static_cast<uint8_t>(x * 255 / w));
            // Falls only from 255 to 191, so used as alpha it keeps the picture nearly opaque.
            fade_.push_back(static_cast<uint8_t>(255 - x * 64 / w));
        }
        for (int y = 0; y < height; ++y) down_.push_back(static_cast<uint8_t>(y * 255 / h));
        // x + y ends at width + height - 2, so 4 x 3 pixels need the six entries 0 to 5, and the
        // last one is 5 * 255 / 5 = 255.
        for (int d = 0; d + 1 < width + height; ++d) {
            diagonal_.push_back(static_cast<uint8_t>(d * 255 / (w + h)));
        }
    }

    // Channels past the fourth reuse the tables in turn: channel 5 reads down_.
    uint8_t At(int channel, int x, int y) const {
        switch (channel % 4) {
            case 0: return across_[static_cast<std::size_t>(x)];
            case 1: return down_[static_cast<std::size_t>(y)];
            case 2: return diagonal_[static_cast<std::size_t>(x + y)];
            default: return fade_[static_cast<std::size_t>(x)];
        }
    }

private:
    std::vector<uint8_t> across_;
    std::vector<uint8_t> down_;
    std::vector<uint8_t> diagonal_;
    std::vector<uint8_t> fade_;
};

}  // namespace

std::string GradientPixels(int width, int height, int channels) {
    std::string pixels(ByteCount(width, height, channels), '\0');
    const Ramps ramps(width, height);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                pixels[i++] = static_cast<char>(ramps.At(c, x, y));
            }
        }
    }
    return pixels;
}

std::string NoisePixels(int width, int height, int channels, uint64_t seed) {
    std::string pixels(ByteCount(width, height, channels), '\0');
    SplitMix64 random(seed);
    std::size_t i = 0;
    while (i < pixels.size()) {
        uint64_t bits = random.Next();
        // Takes the lowest byte first by shifting, so the output doesn't depend on the machine's
        // byte order. Ten bytes use two draws, and the rest of the second is dropped.
        for (int b = 0; b < 8 && i < pixels.size(); ++b, bits >>= 8) {
            pixels[i++] = static_cast<char>(bits & 0xFF);
        }
    }
    return pixels;
}

std::string FlatPixels(int width, int height, int channels, uint8_t value) {
    return std::string(ByteCount(width, height, channels), static_cast<char>(value));
}

std::string MixedPixels(int width, int height, int channels, uint64_t seed) {
    constexpr int kTile = 32;
    std::string pixels(ByteCount(width, height, channels), '\0');
    const int tilesAcross = (width + kTile - 1) / kTile;
    const Ramps ramps(width, height);
    SplitMix64 random(seed);
    for (int tileY = 0; tileY * kTile < height; ++tileY) {
        for (int tileX = 0; tileX < tilesAcross; ++tileX) {
            // One draw settles the whole tile: its remainder picks the kind, bits 8 to 15 the flat
            // colour.
            const uint64_t pick = random.Next();
            const int kind = static_cast<int>(pick % 10);  // 0-4 gradient, 5-7 flat, 8-9 noise
            const auto flat = static_cast<uint8_t>(pick >> 8);
            // Clips the tile at the bottom edge, and the next line at the right one: with width 40
            // the second tile covers columns 32 to 39.
            const int yEnd = tileY * kTile + kTile < height ? tileY * kTile + kTile : height;
            const int xEnd = tileX * kTile + kTile < width ? tileX * kTile + kTile : width;
            for (int y = tileY * kTile; y < yEnd; ++y) {
                // Tiles are filled one by one but the image is stored by rows, so each tile row
                // finds its own start. With width 64, 4 channels, y = 2 and tileX = 1 that is (128
                // + 32) * 4 = 640.
                std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(tileX * kTile)) *
                                static_cast<std::size_t>(channels);
                for (int x = tileX * kTile; x < xEnd; ++x) {
                    // One draw serves all channels of a gradient pixel, while noise draws per
                    // sample below. Changing how often random is called shifts every later tile
                    // for the same seed.
                    const uint64_t bits = kind >= 5 ? 0 : random.Next();
                    for (int c = 0; c < channels; ++c) {
                        // Sets channels 40 apart, wrapping at 256: a flat value of 230 becomes 14
                        // in channel 1.
                        auto value = static_cast<uint8_t>(flat + c * 40);
                        if (kind < 5) {
                            // A ramp plus up to +-3 of dither, as a smoothly shaded
                            // texture has after quantisation.
                            const int dither = static_cast<int>((bits >> (c * 3 % 60)) & 7) - 3;
                            int v = ramps.At(c, x, y) + dither;
                            // The ramps reach both ends of the byte range; unclamped, 255 + 2
                            // would wrap to 1 and leave a dark speck.
                            v = v < 0 ? 0 : (v > 255 ? 255 : v);
                            value = static_cast<uint8_t>(v);
                        } else if (kind >= 8) {
                            value = static_cast<uint8_t>(random.Next());
                        }
                        pixels[i++] = static_cast<char>(value);
                    }
                }
            }
        }
    }
    return pixels;
}

}  // namespace kravel::fixtures
