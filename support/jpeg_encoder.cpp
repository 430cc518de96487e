/*
 * Compresses packed grey or RGB rows to JPEG in memory with libjpeg. The library fixes the order
 * of the calls: error handler, create, destination, image description, defaults, quality, start,
 * rows, finish, destroy. The result is copied into a string before the C buffer is freed.
 */
#include "support/jpeg_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace kravel::fixtures {

std::string EncodeJpeg(int width, int height, int channels, std::string_view pixels, int quality) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(channels)) {
        throw std::invalid_argument("EncodeJpeg: bad size or channel count");
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's default error handler exits the process; for inputs checked
    // above it has nothing to complain about.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);

    // Null and zero make jpeg_mem_dest allocate the buffer and grow it as needed, which leaves
    // freeing it to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set already, and resets the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);

    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // jpeg_write_scanlines advances next_scanline, which therefore ends the loop and selects the
    // row.
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        auto* row = reinterpret_cast<JSAMPLE*>(
            const_cast<char*>(pixels.data() + stride * info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string file(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

}  // namespace kravel::fixtures
