/*
 * Maps a texture's stored format numbers to mipmap codes, and those codes to what the rest of a
 * conversion asks about them: extension, bytes per pixel, block layout and output type. Numbers
 * that match nothing end in a warning inside the returned Said, not an exception. The predicates
 * at the end are built on ChannelsOf and BlockFormatOf, so a new raw or block format has to be
 * added to those two switches first.
 */
#include "texture/mipmap_format.h"

#include <array>

namespace PKG {
namespace {

// Subtracting this from an image code gives its index in the table below, so the table's order
// must match the enum's: 1014 is entry 14, "png".
constexpr std::int32_t kFirstImageCode = 1000;

// Extensions of the codes 1000 to 1035, in code order.
constexpr std::array<const char*, 36> kImageExtensions = {
    "bmp", "ico", "jpg", "jng", "koa", "lbm", "iff", "mng", "pbm", "pbm", "pcd", "pcx",
    "pgm", "pgm", "png", "ppm", "ppm", "ras", "tga", "tif", "wbmp", "psd", "cut", "xbm",
    "xpm", "dds", "gif", "hdr", "g3", "sgi", "exr", "j2k", "jp2", "pfm", "pict", "raw",
};

}  // namespace

Said<MipmapFormat> ImageFormatToMipmapFormat(std::int32_t imageFormat)
{
    Said<MipmapFormat> code;
    // Up to 5 the number is a plain offset; from 6 on it is one more, to step over 1006. So 5
    // gives 1005, 6 gives 1007 and 34 gives 1035, the last image code.
    if (imageFormat >= 0 && imageFormat <= 5) code.value = static_cast<MipmapFormat>(kFirstImageCode + imageFormat);
    else if (imageFormat >= 6 && imageFormat <= 34)
        code.value = static_cast<MipmapFormat>(kFirstImageCode + 1 + imageFormat);
    else if (imageFormat == 35) code.value = MipmapFormat::VideoMp4;
    else code.outcome.Warn("unknown format");
    return code;
}

Said<MipmapFormat> ResolveMipmapFormat(std::int32_t imageFormat, std::int32_t textureFormat)
{
    // Any image format other than -1 decides alone: an unknown one warns and does not fall back to
    // the texture format.
    if (imageFormat != -1) return ImageFormatToMipmapFormat(imageFormat);
    Said<MipmapFormat> code;
    switch (textureFormat) {
    case 0: code.value = MipmapFormat::RGBA8888; break;
    case 4: code.value = MipmapFormat::RawMaybeCompressed4; break;
    case 6: code.value = MipmapFormat::RawMaybeCompressed5; break;
    case 7: code.value = MipmapFormat::RawMaybeCompressed6; break;
    case 8: code.value = MipmapFormat::RG88; break;
    case 9: code.value = MipmapFormat::R8; break;
    default: code.outcome.Warn("unknow format"); break;
    }
    return code;
}

Said<std::string> GetExtension(MipmapFormat code)
{
    Said<std::string> extension;
    const std::int32_t value = static_cast<std::int32_t>(code);
    if (code == MipmapFormat::VideoMp4) {
        extension.value = "mp4";
    } else if (value >= kFirstImageCode &&
               value < kFirstImageCode + static_cast<std::int32_t>(kImageExtensions.size())) {
        extension.value = kImageExtensions[static_cast<std::size_t>(value - kFirstImageCode)];
    } else {
        extension.outcome.Warn("unknown file type");
        extension.value = ".unknown";
    }
    return extension;
}

int ChannelsOf(MipmapFormat format)
{
    switch (format) {
    case MipmapFormat::RGBA8888: return 4;
    case MipmapFormat::R8: return 1;
    case MipmapFormat::RG88: return 2;
    // Callers use the 0 as a test for "not raw pixels", so it must not be taken for a usable pixel
    // size.
    default: return 0;
    }
}

std::optional<BlockFormat> BlockFormatOf(MipmapFormat format)
{
    switch (format) {
    case MipmapFormat::Dxt1: return BlockFormat::Dxt1;
    case MipmapFormat::Dxt3: return BlockFormat::Dxt3;
    case MipmapFormat::Dxt5: return BlockFormat::Dxt5;
    default: return std::nullopt;
    }
}

const char* BlockFormatName(BlockFormat format)
{
    switch (format) {
    case BlockFormat::Dxt1: return "DXT1";
    case BlockFormat::Dxt3: return "DXT3";
    case BlockFormat::Dxt5: return "DXT5";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "DXT";
}

bool IsBlockCompressed(MipmapFormat format)
{
    return BlockFormatOf(format).has_value();
}

bool DecodesToPicture(MipmapFormat format)
{
    return ChannelsOf(format) != 0 || IsBlockCompressed(format);
}

MipmapFormat OutputFormat(MipmapFormat format, bool isVideo, bool decode)
{
    // Tested first, so a video is MP4 whatever its format code says.
    if (isVideo) return MipmapFormat::VideoMp4;
    // Raw pixels become PNG even without decode; only DXT blocks depend on the flag.
    if (ChannelsOf(format) != 0 || (decode && IsBlockCompressed(format))) return MipmapFormat::ImagePng;
    return format;
}

}  // namespace PKG
