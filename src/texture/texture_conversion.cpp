#include "texture/texture_conversion.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "texture/block_decoder.h"
#include "texture/dds_conversion.h"
#include "texture/fast_png_writer.h"
#include "texture/mipmap_format.h"
#include "texture/picture_crop.h"
#include "texture/tex_reader.h"
#include "texture/texture_description.h"

namespace PKG {
namespace {

// An MP4 file opens with its file-type box: a 4-byte size, "ftyp" and the
// major brand.
bool HasAcceptedVideoBrand(const std::vector<std::uint8_t>& data)
{
    const std::string_view box(reinterpret_cast<const char*>(data.data()) + 4, 8);
    return box == "ftypisom" || box == "ftypmsnv" || box == "ftypmp42";
}

void CheckVideo(const TexMipmap& mipmap, Outcome& outcome)
{
    if (mipmap.data.size() < 12)
        outcome.Warn("expect mp4 magic header");
    else if (!HasAcceptedVideoBrand(mipmap.data))
        outcome.Warn("bad mp4 magic header");
}

// The extension for a code, with what GetExtension says on the way.
std::string ExtensionFor(MipmapFormat code, Outcome& outcome)
{
    Said<std::string> extension = GetExtension(code);
    outcome.Then(std::move(extension.outcome));
    return std::move(extension.value);
}

std::string SizeText(const TexMipmap& mipmap, std::size_t bytes)
{
    std::string text(1, '(');
    text += std::to_string(mipmap.width);
    text += 'x';
    text += std::to_string(mipmap.height);
    text += ", ";
    text += std::to_string(bytes);
    text += " bytes)";
    return text;
}

// The picture of raw 8-bit or decoded block pixels as a PNG of its own.
void ConvertPicture(TexMipmap& mipmap, const TexHeader& header, ThreadPool* pool, TextureConversion& result)
{
    const std::size_t storedBytes = mipmap.data.size();
    int channels = ChannelsOf(mipmap.format);
    std::vector<std::uint8_t> decoded;
    if (const std::optional<BlockFormat> blocks = BlockFormatOf(mipmap.format)) {
        BlockDecodeOutcome outcome = DecodeBlocks(*blocks, mipmap.width, mipmap.height, mipmap.data.data(), storedBytes);
        if (!outcome.Succeeded()) {
            result.outcome.Fail(outcome.failure);
            return;
        }
        std::vector<std::uint8_t>().swap(mipmap.data);
        decoded = std::move(outcome.rgba);
        channels = 4;
    }
    const std::vector<std::uint8_t>& pixels = decoded.empty() ? mipmap.data : decoded;
    const std::uint64_t packed =
        static_cast<std::uint64_t>(std::max(mipmap.width, 0)) * static_cast<std::uint64_t>(channels) *
        static_cast<std::uint64_t>(std::max(mipmap.height, 0));
    if (mipmap.width <= 0 || mipmap.height <= 0 || pixels.size() < packed) {
        result.outcome.Fail("could not encode mipmap as png " + SizeText(mipmap, storedBytes));
        return;
    }
    const PixelView picture =
        CropToPicture(pixels.data(), mipmap.width, mipmap.height, channels, header.PictureWidth(), header.PictureHeight());
    PngPixels png;
    png.data = picture.pixels;
    png.size = picture.stride * static_cast<std::size_t>(picture.height - 1) +
               static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels);
    png.width = picture.width;
    png.height = picture.height;
    png.channels = channels;
    png.stride = picture.stride;
    ThreadPool alone(1);
    result.stored = EncodeFastPng(png, pool ? *pool : alone);
    if (result.stored.empty()) {
        result.outcome.Fail("could not encode mipmap as png " + SizeText(mipmap, storedBytes));
        return;
    }
    result.extension = "png";
}

// The blocks of the first image's mipmap chain as a DDS file. The lines are
// those of the stored blocks written as they are.
void ConvertBlocks(TexImage& image, BlockFormat format, TextureConversion& result)
{
    result.outcome.Warn("raw mipmap meybe compressed");
    result.outcome.Warn("raw mipmap meybe compressed");
    DdsConversion dds = ConvertToDds(image, format);
    result.shortfall = std::move(dds.shortfall);
    if (!dds.outcome.Ok()) {
        result.outcome.Then(std::move(dds.outcome));
        return;
    }
    result.stored = std::move(dds.header);
    result.tail = std::move(dds.levels);
    result.extension = "dds";
}

// Raw 8-bit pixels become a PNG; any other data is written as stored.
void ConvertImage(TexMipmap& mipmap, TextureConversion& result)
{
    if (IsBlockCompressed(mipmap.format)) {
        // Said twice: once on choosing the output, once on passing the data
        // through.
        result.outcome.Warn("raw mipmap meybe compressed");
        result.outcome.Warn("raw mipmap meybe compressed");
    }
    const MipmapFormat output = OutputFormat(mipmap.format, false, false);
    if (ChannelsOf(mipmap.format) == 0) {
        result.extension = ExtensionFor(output, result.outcome);
        result.stored = std::move(mipmap.data);
        return;
    }
    const std::size_t storedBytes = mipmap.data.size();
    result.png = EncodePngReleasingData(mipmap);
    if (!result.png.bytes) {
        result.outcome.Fail("could not encode mipmap as png " + SizeText(mipmap, storedBytes));
        return;
    }
    result.extension = ExtensionFor(output, result.outcome);
}


// The DDS of a texture read without its mipmaps' bytes; false when the
// texture is not one (no DXT blocks, a video, a compressed mipmap anywhere),
// with the reader back where it was.
bool ConvertBlocksInPlace(BinaryReader& reader, TextureConversion& result)
{
    const std::int64_t start = reader.Tell();
    Outcome outcome;
    Tex tex = ReadTex(reader, outcome, MipmapBytes::Skip);
    bool inPlace = outcome.Ok() && !tex.isVideo && !tex.container.images.empty() &&
                   !tex.container.images.front().mipmaps.empty() &&
                   BlockFormatOf(tex.container.images.front().mipmaps.front().format).has_value();
    for (const TexImage& image : tex.container.images)
        for (const TexMipmap& mipmap : image.mipmaps) inPlace = inPlace && !mipmap.isLz4Compressed;
    if (!inPlace) {
        reader.Seek(static_cast<std::uint64_t>(start));
        return false;
    }
    TexImage& image = tex.container.images.front();
    result.outcome = std::move(outcome);
    result.outcome.Warn("raw mipmap meybe compressed");
    result.outcome.Warn("raw mipmap meybe compressed");
    DdsConversion dds = ConvertToDds(image, *BlockFormatOf(image.mipmaps.front().format), MipmapBytes::Skip);
    result.shortfall = std::move(dds.shortfall);
    if (!dds.outcome.Ok()) {
        result.outcome.Then(std::move(dds.outcome));
        return true;
    }
    result.stored = std::move(dds.header);
    result.ranges = std::move(dds.ranges);
    result.extension = "dds";
    return true;
}

}  // namespace

TextureConversion ConvertTexture(BinaryReader& reader, const ConversionSettings& settings)
{
    TextureConversion result;
    try {
        if (settings.dds && settings.ddsFromReader && reader.Tell() >= 0 && ConvertBlocksInPlace(reader, result))
            return result;
        Tex tex = ReadTex(reader, result.outcome);
        if (!result.outcome.Ok()) return result;
        if (tex.container.images.empty() || tex.container.images.front().mipmaps.empty()) return result;
        TexMipmap& mipmap = tex.container.images.front().mipmaps.front();
        if (tex.isVideo) {
            CheckVideo(mipmap, result.outcome);
            result.extension = ExtensionFor(MipmapFormat::VideoMp4, result.outcome);
            result.stored = std::move(mipmap.data);
        } else if (settings.dds && BlockFormatOf(mipmap.format)) {
            ConvertBlocks(tex.container.images.front(), *BlockFormatOf(mipmap.format), result);
        } else if (settings.decode && (ChannelsOf(mipmap.format) != 0 || IsBlockCompressed(mipmap.format))) {
            ConvertPicture(mipmap, tex.header, settings.pool, result);
        } else {
            ConvertImage(mipmap, result);
        }
    } catch (const std::bad_alloc&) {
        // LZ4 lets a small file ask for gigabytes; when they are not there,
        // this texture is lost, not the entries after it. What was said
        // before stays said.
        result.outcome.Fail("not enough memory for texture");
        result.extension.clear();
    }
    return result;
}

}  // namespace PKG
