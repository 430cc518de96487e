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

Said<MipmapFormat> ImageFormatToMipmapFormat(std::int32_t imageFormat)
{
    Said<MipmapFormat> code;
    if (imageFormat >= 0 && imageFormat <= 5) code.value = static_cast<MipmapFormat>(kFirstImageCode + imageFormat);
    else if (imageFormat >= 6 && imageFormat <= 34)
        code.value = static_cast<MipmapFormat>(kFirstImageCode + 1 + imageFormat);
    else if (imageFormat == 35) code.value = MipmapFormat::VideoMp4;
    else code.outcome.Warn("unknown format");
    return code;
}

Said<MipmapFormat> ResolveMipmapFormat(std::int32_t imageFormat, std::int32_t textureFormat)
{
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

}  // namespace PKG
