/*
 * Encodes and decodes PNG in memory with libpng's simplified API, where one png_image carries
 * size, format and error text from call to call. Encoding throws on bad arguments or a libpng
 * error; decoding returns nothing instead, so rejected bytes are an ordinary result.
 */
#include "support/png_codec.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace kravel::fixtures {

namespace {

png_uint_32 FormatFor(int channels) {
    switch (channels) {
        case 1: return PNG_FORMAT_GRAY;
        case 2: return PNG_FORMAT_GA;
        case 3: return PNG_FORMAT_RGB;
        case 4: return PNG_FORMAT_RGBA;
        default: throw std::invalid_argument("EncodePngWithLibpng: channels must be 1..4");
    }
}

}  // namespace

std::string EncodePngWithLibpng(int width, int height, int channels, std::string_view pixels) {
    // Five channels with a matching pixel count pass this test; FormatFor refuses them further
    // down.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(channels)) {
        throw std::invalid_argument("EncodePngWithLibpng: pixel count does not match the size");
    }
    png_image image;
    // libpng expects the struct zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = FormatFor(channels);

    // The first call only measures, the second writes into a buffer of that size.
    png_alloc_size_t size = 0;
    // The first 0 says the samples are already 8-bit, the second that rows are packed without
    // padding.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    std::string file(size, '\0');
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    // The second call stores the number of bytes written in size, and the string follows it.
    file.resize(size);
    return file;
}

std::optional<DecodedPng> DecodePngWithLibpng(std::string_view file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    // Asking for 8-bit, non-linear samples keeps 8-bit files byte-exact: no
    // gamma conversion and no alpha premultiplication.
    image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLORMAP | PNG_FORMAT_FLAG_LINEAR);

    DecodedPng decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    // The size depends on the format, so it is taken after the flags are cleared: 40 x 40 RGB
    // needs 4800 bytes.
    decoded.pixels.assign(PNG_IMAGE_SIZE(image), '\0');
    // Row stride 0 again means packed rows. Without a colour map in the format, the background and
    // map arguments can be null.
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

}  // namespace kravel::fixtures
