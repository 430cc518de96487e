/*
 * Finds wallpaper pictures on disk, decodes them to RGBA and builds a DXT5 texture file with a
 * full mipmap chain from each. A caller lists paths with WallpaperFiles, passes each to
 * ReadPicture, and hands the result to PhotoTextureFile. Both decoders end in FromSamples, so
 * later steps see four channels whatever the file held. Unreadable input travels as an empty
 * optional rather than an exception. No state is kept between calls.
 */
#include "photo_textures.h"

#if defined(KRAVEL_FIXTURES_HAVE_JPEG)
#include <jpeglib.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/dxt_blocks.h"
#include "support/dxt_compress.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"

namespace kravel::bench {
namespace {

// A file that cannot be opened yields an empty string; noticing that is left to the decoders.
std::string ReadWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Expects samples to hold width * height * channels bytes, tightly packed; the size is not checked
// here.
std::optional<Picture> FromSamples(int width, int height, int channels, const std::string& samples)
{
    // Filling with 0xff makes alpha opaque beforehand, so the one- and three-channel cases need
    // not write it.
    Picture picture{width, height, std::string(static_cast<std::size_t>(width) * height * 4, '\xff')};
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const char* from = samples.data() + i * channels;
        char* to = picture.rgba.data() + i * 4;
        switch (channels) {
        case 1: to[0] = to[1] = to[2] = from[0]; break;
        case 2: to[0] = to[1] = to[2] = from[0]; to[3] = from[1]; break;
        case 3: std::copy(from, from + 3, to); break;
        case 4: std::copy(from, from + 4, to); break;
        default: return std::nullopt;
        }
    }
    return picture;
}

#if defined(KRAVEL_FIXTURES_HAVE_JPEG)
// manager must stay the first member: libjpeg hands back only a pointer to it, which
// LeaveOnJpegError casts to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

void LeaveOnJpegError(j_common_ptr info)
{
    // libjpeg requires that error_exit never return, and its default handler ends the process; the
    // jump goes back to ReadJpeg instead.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->failed, 1);
}

std::optional<Picture> ReadJpeg(const std::string& file)
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
    errors.manager.error_exit = LeaveOnJpegError;
    std::string samples;
    int width = 0;
    int height = 0;
    // The direct call returns 0 and decoding goes on; a later libjpeg error arrives here with 1.
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&info, TRUE);
    // Must come between jpeg_read_header, which sets a default, and jpeg_start_decompress. It
    // makes greyscale files come out with three channels too, as the buffer size and FromSamples
    // assume.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    samples.resize(static_cast<std::size_t>(width) * height * 3);
    // jpeg_read_scanlines advances output_scanline, which thus serves as both loop counter and row
    // offset.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(info.output_scanline) * width * 3);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return FromSamples(width, height, 3, samples);
}
#else
std::optional<Picture> ReadJpeg(const std::string&)
{
    return std::nullopt;
}
#endif

// 5120 gives 8192, 2880 gives 4096, and an exact power such as 4096 stays as it is.
int PowerOfTwoAtLeast(int value)
{
    int power = 1;
    while (power < value) power *= 2;
    return power;
}

// The mipmap below: every pixel the mean of a 2 x 2 square (or of the one
// or two pixels there are, where a side is 1).
Picture Halved(const Picture& above)
{
    Picture below{std::max(1, above.width / 2), std::max(1, above.height / 2), {}};
    below.rgba.resize(static_cast<std::size_t>(below.width) * below.height * 4);
    for (int y = 0; y < below.height; ++y) {
        for (int x = 0; x < below.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                int count = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // Clamping repeats the last pixel where a side is 1, so count is 4 even
                        // then.
                        const int sx = std::min(above.width - 1, 2 * x + dx);
                        const int sy = std::min(above.height - 1, 2 * y + dy);
                        // Where char is signed, a sample of 200 would otherwise be added as -56.
                        sum += static_cast<unsigned char>(above.rgba[(static_cast<std::size_t>(sy) * above.width + sx) * 4 + c]);
                        ++count;
                    }
                }
                // Adding half the count rounds to nearest: samples 0, 0, 1, 1 give (2 + 2) / 4 =
                // 1, not 0.
                below.rgba[(static_cast<std::size_t>(y) * below.width + x) * 4 + c] = static_cast<char>((sum + count / 2) / count);
            }
        }
    }
    return below;
}

}  // namespace

std::vector<std::filesystem::path> WallpaperFiles(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a missing root gives an empty range instead of throwing.
    for (const auto& theme : std::filesystem::directory_iterator(root, error)) {
        for (const char* images : {"images", "images_dark"}) {
            for (const char* extension : {".png", ".jpg"}) {
                const std::filesystem::path file = theme.path() / "contents" / images / (std::string("5120x2880") + extension);
                if (std::filesystem::is_regular_file(file, error)) files.push_back(file);
            }
        }
    }
    // Directory order is unspecified; sorting keeps the list the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<Picture> ReadPicture(const std::filesystem::path& file)
{
    const std::string bytes = ReadWhole(file);
    if (file.extension() == ".jpg") return ReadJpeg(bytes);
    const std::optional<fixtures::DecodedPng> png = fixtures::DecodePngWithLibpng(bytes);
    if (!png) return std::nullopt;
    return FromSamples(png->width, png->height, png->channels, png->pixels);
}

std::string PhotoTextureFile(const Picture& picture)
{
    Picture level{PowerOfTwoAtLeast(picture.width), PowerOfTwoAtLeast(picture.height), {}};
    level.rgba.assign(static_cast<std::size_t>(level.width) * level.height * 4, '\0');
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    // Copied row by row because the strides differ: 20480 bytes against 32768 for a picture 5120
    // wide.
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.rgba.data() + y * rowBytes, rowBytes, level.rgba.data() + static_cast<std::size_t>(y) * level.width * 4);

    fixtures::TextureBuilder file;
    file.TextureFormat(fixtures::kTextureFormatDxt5).Container("TEXB0003").ImageFormat(-1).Image();
    file.AllocatedSize(level.width, level.height).PictureSize(picture.width, picture.height);
    for (;;) {
        file.Lz4Mipmap(level.width, level.height,
                       fixtures::CompressDxt(fixtures::kTextureFormatDxt5, level.width, level.height, level.rgba));
        // Tested after the mipmap is added, so 1 x 1 is included; Halved never goes below 1, so
        // nothing else ends the loop. From 8192 x 4096 that makes 14 mipmaps.
        if (level.width == 1 && level.height == 1) break;
        level = Halved(level);
    }
    return file.Build();
}

}  // namespace kravel::bench
