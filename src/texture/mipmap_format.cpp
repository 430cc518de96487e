#include "texture/mipmap_format.h"

#include <array>

namespace PKG {
namespace {

constexpr std::int32_t kFirstImageCode = 1000;

// Extensions of the codes 1000 to 1035, in code order.
constexpr std::array<const char*, 36> kImageExtensions = {
    "bmp", "ico", "jpg", "jng", "koa", "lbm", "iff", "mng", "pbm", "pbm", "pcd", "pcx",
    "pgm", "pgm", "png", "ppm", "ppm", "ras", "tga", "tif", "wbmp", "psd", "cut", "xbm",
    "xpm", "dds", "gif", "hdr", "g3", "sgi", "exr", "j2k", "jp2", "pfm", "pict", "raw",
};

}  // namespace

MipmapFormat ImageFormatToMipmapFormat(std::int32_t imageFormat, Console& console)
{
    if (imageFormat >= 0 && imageFormat <= 5) return static_cast<MipmapFormat>(kFirstImageCode + imageFormat);
    if (imageFormat >= 6 && imageFormat <= 34) return static_cast<MipmapFormat>(kFirstImageCode + 1 + imageFormat);
    if (imageFormat == 35) return MipmapFormat::VideoMp4;
    console.Err("unknown format");
    return MipmapFormat::Invalid;
}

MipmapFormat ResolveMipmapFormat(std::int32_t imageFormat, std::int32_t textureFormat, Console& console)
{
    if (imageFormat != -1) return ImageFormatToMipmapFormat(imageFormat, console);
    switch (textureFormat) {
    case 0: return MipmapFormat::RGBA8888;
    case 4: return MipmapFormat::RawMaybeCompressed4;
    case 6: return MipmapFormat::RawMaybeCompressed5;
    case 7: return MipmapFormat::RawMaybeCompressed6;
    case 8: return MipmapFormat::RG88;
    case 9: return MipmapFormat::R8;
    default:
        console.Err("unknow format");
        return MipmapFormat::Invalid;
    }
}

std::string GetExtension(MipmapFormat code, Console& console)
{
    const std::int32_t value = static_cast<std::int32_t>(code);
    if (code == MipmapFormat::VideoMp4) return "mp4";
    if (value >= kFirstImageCode && value < kFirstImageCode + static_cast<std::int32_t>(kImageExtensions.size()))
        return kImageExtensions[static_cast<std::size_t>(value - kFirstImageCode)];
    console.Err("unknown file type");
    return ".unknown";
}

}  // namespace PKG
