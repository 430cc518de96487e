#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/thread_pool.h"
#include "texture/block_decoder.h"
#include "texture/block_encoder.h"
#include "texture/picture.h"
#include "texture/texture_writer.h"

namespace PKG {

// The pixel layouts a texture can be encoded in, with their texture-format
// numbers: rgba8888 0, r8 9, rg88 8, dxt1 7, dxt3 6, dxt5 4.
enum class EncodeFormat { Rgba8888, R8, Rg88, Dxt1, Dxt3, Dxt5 };

// "rgba8888", "r8", "rg88", "dxt1", "dxt3", "dxt5"; nothing for any other.
std::optional<EncodeFormat> EncodeFormatNamed(std::string_view name);
std::string_view EncodeFormatName(EncodeFormat format);
std::int32_t TextureFormatNumber(EncodeFormat format);
// The layout of a texture-format number, when it is one of the six.
std::optional<EncodeFormat> EncodeFormatOfTexture(std::int32_t textureFormat);

// What an existing texture decides about a new one: everything but its
// pixels (see EncodeSettings::like).
struct TextureTemplate {
    std::string container;
    std::int32_t textureFormat = 0;
    std::int32_t flags = 0;
    std::int32_t extra1 = 0;
    std::int32_t extra2 = 0;
    std::int32_t extra3 = 0;
    std::int32_t extra4 = 0;
    std::int32_t extra5 = 0;
    std::int32_t imageFormat = -1;
    bool isVideo = false;
    bool lz4 = false;
    std::int32_t mipmaps = 0;
    // Its first mipmap.
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct EncodeSettings {
    // Each left empty takes the template's, else its default: dxt5, the
    // whole chain of mipmaps, no LZ4.
    std::optional<EncodeFormat> format;
    std::optional<std::int32_t> mipmaps;
    bool lz4 = false;
    BlockQuality quality = BlockQuality::Normal;
    // Pad a DXT texture's first mipmap to powers of two.
    bool pow2 = false;
    std::optional<TextureTemplate> like;
    ThreadPool* pool = nullptr;
};

// A picture given as DXT blocks (a DDS file): the levels of its mipmap chain
// as stored.
struct BlockPicture {
    BlockFormat format = BlockFormat::Dxt5;
    struct Level {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> blocks;
    };
    std::vector<Level> levels;
};

// What a picture file is: a PNG (decoded) or a DDS (its blocks), and the
// file's own bytes, which an image-file texture embeds as they are.
struct PictureFile {
    enum class Kind { Png, Dds };
    Kind kind = Kind::Png;
    Picture picture;
    BlockPicture blocks;
    std::vector<std::uint8_t> bytes;
};

struct EncodeOutcome {
    EncodedTexture texture;
    // Empty on success; otherwise the problem, to which the caller adds the
    // file it is about: the picture, or (likeIsSubject) the template texture.
    std::string failure;
    bool likeIsSubject = false;

    bool Succeeded() const { return failure.empty(); }
};

// The largest picture, in bytes of 8-bit RGBA, that EncodeTexture takes;
// larger ones need a mipmap of more than 2^31 - 1 bytes.
inline constexpr std::uint64_t kMaxEncodedPictureBytes = 0x7fffffffu;

// Makes the texture of a picture:
//   - a PNG picture (or DDS) whose template holds an embedded image file of
//     the same kind (image format 13, or 24) and no --format: one mipmap of
//     the picture's bytes as they are;
//   - a DDS: its levels as stored, in its own DXT format, nothing encoded
//     again; the sizes in the header (extra1 to extra4) are the template's
//     when its first mipmap has the DDS's size (the DDS of a texture holds
//     the whole mipmap, and the picture inside it is not known otherwise),
//     else the DDS's;
//   - otherwise the picture's pixels in the format asked for, with a chain
//     of mipmaps made by MipmapChain. DXT pixels are padded first to a
//     multiple of 4 each way, or to powers of two (pow2, or a template whose
//     first mipmap measures powers of two), by repeating the last column and
//     row; extra1 x extra2 then name the padded size and extra3 x extra4 the
//     picture's. r8 keeps the grey samples, rg88 grey and alpha; a colour
//     picture whose red, green and blue differ anywhere is refused for them.
// With a template whose first mipmap and picture measure what the new ones
// do, extra1 to extra4 are the template's as they are (zeros too, for a
// template that names no picture). Every size the format stores is checked
// to fit its signed 32-bit field before the pixels are touched.
EncodeOutcome EncodeTexture(PictureFile source, const EncodeSettings& settings);

}  // namespace PKG
