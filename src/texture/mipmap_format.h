#pragma once

#include <cstdint>
#include <string>

#include "io/outcome.h"

namespace PKG {

// What a mipmap's data is. 0 is none; 1 to 6 are raw data in the texture's
// own format (1 to 3 are 8-bit pixels that become PNG); 7 is an MP4 video;
// 1000 to 1035 are complete image files, written as stored.
enum class MipmapFormat : std::int32_t {
    Invalid = 0,
    RGBA8888 = 1,
    R8 = 2,
    RG88 = 3,
    RawMaybeCompressed4 = 4,
    RawMaybeCompressed5 = 5,
    RawMaybeCompressed6 = 6,
    VideoMp4 = 7,
    ImageBmp = 1000,
    ImageIco = 1001,
    ImageJpg = 1002,
    ImageJng = 1003,
    ImageKoa = 1004,
    ImageLbm = 1005,
    ImageIff = 1006,
    ImageMng = 1007,
    ImagePbm = 1008,
    ImagePbmRaw = 1009,
    ImagePcd = 1010,
    ImagePcx = 1011,
    ImagePgm = 1012,
    ImagePgmRaw = 1013,
    ImagePng = 1014,
    ImagePpm = 1015,
    ImagePpmRaw = 1016,
    ImageRas = 1017,
    ImageTga = 1018,
    ImageTif = 1019,
    ImageWbmp = 1020,
    ImagePsd = 1021,
    ImageCut = 1022,
    ImageXbm = 1023,
    ImageXpm = 1024,
    ImageDds = 1025,
    ImageGif = 1026,
    ImageHdr = 1027,
    ImageG3 = 1028,
    ImageSgi = 1029,
    ImageExr = 1030,
    ImageJ2k = 1031,
    ImageJp2 = 1032,
    ImagePfm = 1033,
    ImagePict = 1034,
    ImageRaw = 1035,
};

// A stored image-format number to a code. 0 to 34 follow FreeImage's
// numbering of image files (which skips the code 1006), 35 is video; any
// other number gives Invalid and the fixed line "unknown format".
Said<MipmapFormat> ImageFormatToMipmapFormat(std::int32_t imageFormat);

// The code for a container's mipmaps: from the image format unless it is -1,
// else from the texture format (Invalid and the fixed line "unknow format"
// for one it does not know).
Said<MipmapFormat> ResolveMipmapFormat(std::int32_t imageFormat, std::int32_t textureFormat);

// The output file extension for a code. Mind the dot: the extensions of the
// known codes come without one ("mp4", "png", "g3"), the fallback for any
// other code with one (".unknown", said with the fixed line "unknown file
// type"). Replacing a path's extension with either gives one dot.
Said<std::string> GetExtension(MipmapFormat code);

}  // namespace PKG
