/*
 * Describes a texture from its header and first mipmap without keeping pixel data, and works out
 * beforehand whether its conversion would be refused. DescribeTexture fills the description step
 * by step and returns early with what is known so far. KindName, KindKey and OutputExtension then
 * need only that description, not the reader. KindKey builds on KindName, which falls back on
 * OutputExtension, so a changed extension shows in the kind name too.
 */
#include "texture/texture_description.h"

#include <algorithm>
#include <new>

#include "texture/block_decoder.h"
#include "texture/png_encoder.h"
#include "texture/tex_reader.h"

namespace PKG {

namespace {

std::string EncodeProblem(const TexMipmap& mipmap, std::uint64_t pixelBytes)
{
    return "could not encode mipmap as png (" + std::to_string(mipmap.width) + "x" + std::to_string(mipmap.height) +
           ", " + std::to_string(pixelBytes) + " bytes)";
}

// What the conversion refuses before it writes: without decode, raw pixels
// that stb_image_write cannot take; with it, blocks that cannot be decoded
// and raw pixels fewer than the picture (kravel's own PNG writer takes any
// size that memory holds).
std::string ConversionProblem(const TexMipmap& mipmap, std::uint64_t pixelBytes, bool decode)
{
    const int channels = ChannelsOf(mipmap.format);
    if (decode) {
        if (const std::optional<BlockFormat> blocks = BlockFormatOf(mipmap.format))
            return BlockDataFailure(*blocks, mipmap.width, mipmap.height, static_cast<std::size_t>(pixelBytes));
        // Neither blocks nor raw 8-bit pixels: nothing is encoded, so there is nothing to refuse.
        if (channels == 0) return {};
        // Negative sizes are clamped before the cast, which would turn them into huge unsigned
        // values, and the product is taken in 64 bits. A 100x50 mipmap with 4 channels needs 20000
        // bytes: 19999 are refused, extra bytes are not.
        const std::uint64_t packed = static_cast<std::uint64_t>(std::max(mipmap.width, 0)) *
                                     static_cast<std::uint64_t>(channels) *
                                     static_cast<std::uint64_t>(std::max(mipmap.height, 0));
        if (mipmap.width <= 0 || mipmap.height <= 0 || pixelBytes < packed) return EncodeProblem(mipmap, pixelBytes);
        return {};
    }
    if (channels != 0 && !CanEncodePng(mipmap.width, mipmap.height, channels, static_cast<std::size_t>(pixelBytes)))
        return EncodeProblem(mipmap, pixelBytes);
    return {};
}

}  // namespace

TextureDescription DescribeTexture(BinaryReader& reader, bool decode)
{
    TextureDescription description;
    try {
        // Kept apart from the description's own outcome, so warnings from a reading that succeeds
        // are not passed on.
        Outcome read;
        const Tex texture = ReadTex(reader, read, MipmapBytes::Skip);
        if (!read.Ok()) {
            // The failure is said last, after any warnings.
            description.outcome.status = read.status;
            if (!read.lines.empty()) description.outcome.lines.push_back(std::move(read.lines.back()));
            return description;
        }
        const Tex* tex = &texture;
        description.container = tex->container.magic;
        description.header = tex->header;
        description.imageFormat = tex->container.imageFormat;
        description.isVideo = tex->isVideo;
        description.images = static_cast<std::int32_t>(tex->container.images.size());
        if (tex->container.images.empty()) return description;
        const TexImage& first = tex->container.images.front();
        description.mipmaps = static_cast<std::int32_t>(first.mipmaps.size());
        if (first.mipmaps.empty()) return description;
        const TexMipmap& mipmap = first.mipmaps.front();
        description.format = mipmap.format;
        description.width = mipmap.width;
        description.height = mipmap.height;
        description.lz4 = mipmap.isLz4Compressed;
        // The size checks are about decoded pixels, so an LZ4 mipmap counts with its size after
        // decompression: 300 stored bytes that unpack to 1024 count as 1024.
        description.pixelBytes = mipmap.isLz4Compressed ? static_cast<std::uint64_t>(mipmap.decompressedSize)
                                                        : mipmap.storedLength;
        if (description.isVideo) return description;
        const std::string problem = ConversionProblem(mipmap, description.pixelBytes, decode);
        // Only the outcome is replaced; the format, sizes and counts filled in above stay readable
        // beside the failure.
        if (!problem.empty()) description.outcome = Outcome::Failed(problem);
    } catch (const std::bad_alloc&) {
        description.outcome = Outcome::Failed("not enough memory for texture");
    }
    return description;
}

std::string KindName(const TextureDescription& description)
{
    if (description.isVideo) return "video";
    switch (description.format) {
    case MipmapFormat::RGBA8888: return "RGBA8888";
    case MipmapFormat::R8: return "R8";
    case MipmapFormat::RG88: return "RG88";
    case MipmapFormat::Invalid: return "unknown";
    case MipmapFormat::VideoMp4: return "video";
    default: break;
    }
    if (const std::optional<BlockFormat> blocks = BlockFormatOf(description.format)) return BlockFormatName(*blocks);
    // KindKey looks for this exact "image " prefix, so the two must change together. After a
    // failed outcome the extension is empty and the prefix stands alone.
    return "image " + OutputExtension(description, false);
}

std::string KindKey(const TextureDescription& description)
{
    std::string name = KindName(description);
    if (name.rfind("image ", 0) == 0) return "image";
    // Only ASCII capitals change, whatever the locale: "RG88" becomes "rg88".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string OutputExtension(const TextureDescription& description, bool decode, bool dds)
{
    if (!description.outcome.Ok() || description.mipmaps == 0) return "";
    // Tested before decode, in the order the conversion itself follows, so dds wins when both are
    // set.
    if (dds && !description.isVideo && IsBlockCompressed(description.format)) return ".dds";
    const MipmapFormat output = OutputFormat(description.format, description.isVideo, decode);
    std::string extension = GetExtension(output).value;
    // GetExtension may give the dot or not: "png" becomes ".png", ".unknown" stays. front() needs
    // a non-empty string.
    return extension.front() == '.' ? extension : "." + extension;
}

}  // namespace PKG
