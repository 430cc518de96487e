#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/outcome.h"

namespace PKG {

// The facts of the texture formats, all in one place: what a mipmap's data
// is (MipmapFormat), how the stored numbers map to it, which codes are raw
// 8-bit pixels or DXT blocks, what a conversion writes for each and under
// which extension.

// What a mipmap's data is. 0 is none; 1 to 6 are raw data in the texture's
// own format (1 to 3 are 8-bit pixels that become PNG, 4 to 6 DXT blocks);
// 7 is an MP4 video; 1000 to 1035 are complete image files, written as
// stored. The names of 4 to 6 are the historical ones: the data is
// block-compressed for certain, DXT5, DXT3 and DXT1 (see BlockFormatOf).
enum class MipmapFormat : std::int32_t {
    Invalid = 0,
    RGBA8888 = 1,
    R8 = 2,
    RG88 = 3,
    RawMaybeCompressed4 = 4,  // DXT5 blocks (texture format 4)
    RawMaybeCompressed5 = 5,  // DXT3 blocks (texture format 6)
    RawMaybeCompressed6 = 6,  // DXT1 blocks (texture format 7)
    // The same codes by what they hold.
    Dxt5 = RawMaybeCompressed4,
    Dxt3 = RawMaybeCompressed5,
    Dxt1 = RawMaybeCompressed6,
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

// Bytes per pixel of the raw 8-bit formats (RGBA8888 4, R8 1, RG88 2); 0 for
// every other format.
int ChannelsOf(MipmapFormat format);

// The block-compressed layouts a texture's raw mipmap data can have. Each
// covers the picture in 4 x 4 pixel blocks, rows of blocks top to bottom,
// blocks left to right within a row:
//   DXT1 (BC1) 8 bytes a block: two RGB565 colours and 16 2-bit indices;
//               when the first colour is not greater than the second, the
//               block has three colours and index 3 is transparent black.
//   DXT3 (BC2) 16 bytes: 16 explicit 4-bit alphas, then a DXT1 colour block
//               that always uses four colours.
//   DXT5 (BC3) 16 bytes: two 8-bit alphas and 16 3-bit indices into the 8
//               (or, when the first is not greater, 6 plus 0 and 255) alphas
//               between them, then a four-colour DXT1 colour block.
enum class BlockFormat { Dxt1, Dxt3, Dxt5 };

// The texture formats 7, 6 and 4 of the header resolve to the mipmap codes
// 6, 5 and 4 (RawMaybeCompressed6/5/4), which hold DXT1, DXT3 and DXT5
// blocks. Nothing for every other code.
std::optional<BlockFormat> BlockFormatOf(MipmapFormat format);

// "DXT1", "DXT3" or "DXT5".
const char* BlockFormatName(BlockFormat format);

// "DXT1", "DXT3" or "DXT5".
const char* BlockFormatName(BlockFormat format);

// Whether the format is block-compressed (DXT1, DXT3, DXT5).
bool IsBlockCompressed(MipmapFormat format);

// Whether --decode writes the mipmap as a PNG of its own picture: raw
// 8-bit pixels, and DXT blocks.
bool DecodesToPicture(MipmapFormat format);

// The code of the file a texture's conversion writes: a video is MP4; raw
// 8-bit pixels become PNG, and so do DXT blocks when decoded (decode); every
// other code is written as stored, under its own code.
MipmapFormat OutputFormat(MipmapFormat format, bool isVideo, bool decode);

}  // namespace PKG
