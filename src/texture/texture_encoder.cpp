/*
 * Turns a decoded PNG or the blocks of a DDS into the header and mipmaps that SerializeTexture
 * writes out. EncodeTexture lets the template settle container, flags and LZ4, then takes one of
 * three routes: the picture file embedded whole, DDS levels moved across as stored, or pixels
 * converted, padded, reduced to a chain and encoded. A failed check ends the call through Fail
 * with a message. kFormats ties names, numbers and formats together, and compression comes last on
 * each route, once the uncompressed sizes are recorded.
 */
#include "texture/texture_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "texture/lz4_compress.h"
#include "texture/mipmap_chain.h"

namespace PKG {
namespace {

constexpr std::int32_t kPngImageFormat = 13;
constexpr std::int32_t kDdsImageFormat = 24;
constexpr std::int32_t kLastImageFileFormat = 34;
constexpr std::uint64_t kMaxField = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

struct FormatName {
    EncodeFormat format;
    std::string_view name;
    std::int32_t textureFormat;
};
// Each EncodeFormat has one row here, and the four lookups below scan it; a format added to the
// enum needs a row too, or its name and number fall back to those of dxt5.
constexpr std::array kFormats{
    FormatName{EncodeFormat::Rgba8888, "rgba8888", 0}, FormatName{EncodeFormat::R8, "r8", 9},
    FormatName{EncodeFormat::Rg88, "rg88", 8},         FormatName{EncodeFormat::Dxt1, "dxt1", 7},
    FormatName{EncodeFormat::Dxt3, "dxt3", 6},         FormatName{EncodeFormat::Dxt5, "dxt5", 4},
};

std::optional<BlockFormat> BlocksOf(EncodeFormat format)
{
    switch (format) {
    case EncodeFormat::Dxt1: return BlockFormat::Dxt1;
    case EncodeFormat::Dxt3: return BlockFormat::Dxt3;
    case EncodeFormat::Dxt5: return BlockFormat::Dxt5;
    default: return std::nullopt;
    }
}

EncodeFormat FormatOfBlocks(BlockFormat format)
{
    return format == BlockFormat::Dxt1 ? EncodeFormat::Dxt1
           : format == BlockFormat::Dxt3 ? EncodeFormat::Dxt3
                                         : EncodeFormat::Dxt5;
}

// The block formats answer 4 because their pixels go to EncodeBlocks as RGBA.
int ChannelsOf(EncodeFormat format)
{
    return format == EncodeFormat::R8 ? 1 : format == EncodeFormat::Rg88 ? 2 : 4;
}

bool IsPowerOfTwo(std::int32_t side)
{
    // Subtracting one flips the lowest set bit and those under it, so 8 & 7 is 0 while 12 & 11
    // leaves 8. Zero would pass the mask, hence the first test.
    return side > 0 && (side & (side - 1)) == 0;
}

std::string Size(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// The first mipmap's side for a picture's side: a multiple of 4, or the
// power of two at or above it; 0 when the format cannot hold it.
std::int64_t PaddedSide(std::int64_t side, bool powerOfTwo)
{
    // Rounds up through integer division: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8. In 64
    // bits the addition cannot overflow for a 32-bit side.
    std::int64_t padded = (side + 3) / 4 * 4;
    if (powerOfTwo) {
        // Starting from 4 keeps the result a multiple of 4: a side of 100 doubles up to 128, a
        // side of 1 stays at 4.
        std::int64_t power = 4;
        while (power < padded) power *= 2;
        padded = power;
    }
    // Padding can push a side that fits past the field: 2^30 + 1 becomes 2^31 as a power of two,
    // one more than kMaxField.
    return padded <= static_cast<std::int64_t>(kMaxField) ? padded : 0;
}

std::uint64_t LevelBytes(std::optional<BlockFormat> blocks, int channels, std::int64_t width, std::int64_t height)
{
    if (blocks) return BlockBytesNeeded(*blocks, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // Two sides below 2^31 and at most 4 channels keep this product under 2^64, so it can be
    // compared with kMaxField without wrapping.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * static_cast<unsigned>(channels);
}

// The picture in the samples of the format: RGBA, grey and alpha, or grey.
// False when the format keeps grey alone and the picture has colours.
bool ToChannels(Picture& picture, int channels)
{
    if (picture.channels == channels) return true;
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    const std::size_t from = static_cast<std::size_t>(picture.channels);
    const std::size_t to = static_cast<std::size_t>(channels);
    const bool fromAlpha = from == 2 || from == 4;
    const bool toAlpha = to == 2 || to == 4;
    // The whole picture is tested before anything is converted, so a refusal leaves it as it was.
    // Grey means three equal samples in a pixel; one pixel of 10, 10, 11 is enough to refuse.
    if (from == 4 && to < 4) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = picture.pixels.data() + i * 4;
            if (p[0] != p[1] || p[0] != p[2]) return false;
        }
    }
    std::vector<std::uint8_t> converted(pixels * to);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * from;
        std::uint8_t* q = converted.data() + i * to;
        // Alpha is the last sample of 2 or 4; a picture without one counts as opaque. A
        // one-channel target drops it.
        const std::uint8_t alpha = fromAlpha ? p[from - 1] : 0xff;
        // Equal channel counts returned at the top, so a source widened to 4 is grey and its first
        // sample serves red, green and blue.
        if (to == 4) {
            q[0] = q[1] = q[2] = p[0];
        } else {
            q[0] = p[0];
        }
        if (toAlpha) q[to - 1] = alpha;
    }
    picture.pixels = std::move(converted);
    picture.channels = channels;
    return true;
}

// The picture at width x height, its last column and row repeated into the
// new pixels.
Picture Padded(Picture picture, std::int32_t width, std::int32_t height)
{
    // The new size must be no smaller than the picture's, whose sides must be at least 1: each
    // source row is copied whole, and the last row is found by subtracting 1 from an unsigned
    // height.
    if (picture.width == width && picture.height == height) return picture;
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    const std::size_t sourceRow = static_cast<std::size_t>(picture.width) * channels;
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    Picture padded;
    padded.width = width;
    padded.height = height;
    padded.channels = picture.channels;
    padded.pixels.resize(row * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // Rows past the end read the last one: a height of 5 padded to 8 fills rows 5, 6 and 7
        // from row 4.
        const std::size_t from = std::min<std::size_t>(y, static_cast<std::size_t>(picture.height) - 1);
        const std::uint8_t* source = picture.pixels.data() + from * sourceRow;
        std::uint8_t* target = padded.pixels.data() + y * row;
        std::copy(source, source + sourceRow, target);
        for (std::size_t x = sourceRow; x < row; x += channels)
            std::copy(source + sourceRow - channels, source + sourceRow, target + x);
    }
    return padded;
}

// A texture like the template keeps its sizes (extra1 to extra4) as they
// are, zeros included, when the new first mipmap and picture measure what
// the template's do (its picture being the whole mipmap where it names
// none): they say the same thing.
void KeepTemplateSizes(const TextureTemplate* like, std::int64_t width, std::int64_t height, std::int32_t pictureWidth,
                       std::int32_t pictureHeight, TexHeader& header)
{
    if (like == nullptr || like->width != width || like->height != height) return;
    // Both must be positive to name a picture. A 512x512 template with zeros there stands for a
    // 512x512 picture, so a new one of that size keeps the zeros.
    const bool namesPicture = like->extra3 > 0 && like->extra4 > 0;
    const std::int32_t likePictureWidth = namesPicture ? like->extra3 : like->width;
    const std::int32_t likePictureHeight = namesPicture ? like->extra4 : like->height;
    if (likePictureWidth != pictureWidth || likePictureHeight != pictureHeight) return;
    header.extra1 = like->extra1;
    header.extra2 = like->extra2;
    header.extra3 = like->extra3;
    header.extra4 = like->extra4;
}

// The message must not be empty, as Succeeded() tests for that; the texture beside it is a default
// one, not a partial result.
EncodeOutcome Fail(std::string failure, bool likeIsSubject = false)
{
    EncodeOutcome outcome;
    outcome.failure = std::move(failure);
    outcome.likeIsSubject = likeIsSubject;
    return outcome;
}

// Compresses the mipmaps that LZ4 makes smaller, each on its own.
void CompressMipmaps(std::vector<EncodedMipmap>& mipmaps, ThreadPool* pool)
{
    // Touches mipmap i alone, so the pool may run the calls side by side. When no smaller block
    // comes back, the bytes stay raw and lz4 stays false; decompressedSize was set by Mipmap and
    // still holds.
    auto compress = [&](std::size_t i) {
        EncodedMipmap& mipmap = mipmaps[i];
        if (auto block = Lz4CompressIfSmaller(mipmap.bytes.data(), mipmap.bytes.size())) {
            mipmap.bytes = std::move(*block);
            mipmap.lz4 = true;
        }
    };
    if (pool != nullptr) {
        pool->ParallelFor(mipmaps.size(), compress);
    } else {
        for (std::size_t i = 0; i < mipmaps.size(); ++i) compress(i);
    }
}

EncodedMipmap Mipmap(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> bytes)
{
    EncodedMipmap mipmap;
    mipmap.width = width;
    mipmap.height = height;
    // Must be read before the move empties bytes. The cast relies on callers having held the size
    // to kMaxField.
    mipmap.decompressedSize = static_cast<std::int32_t>(bytes.size());
    mipmap.bytes = std::move(bytes);
    return mipmap;
}

}  // namespace

std::optional<EncodeFormat> EncodeFormatNamed(std::string_view name)
{
    for (const FormatName& entry : kFormats)
        if (entry.name == name) return entry.format;
    return std::nullopt;
}

std::string_view EncodeFormatName(EncodeFormat format)
{
    for (const FormatName& entry : kFormats)
        if (entry.format == format) return entry.name;
    return "dxt5";
}

std::int32_t TextureFormatNumber(EncodeFormat format)
{
    for (const FormatName& entry : kFormats)
        if (entry.format == format) return entry.textureFormat;
    return 4;
}

// Nothing for a number without a row, which EncodeTexture reports when the format would come from
// the template.
std::optional<EncodeFormat> EncodeFormatOfTexture(std::int32_t textureFormat)
{
    for (const FormatName& entry : kFormats)
        if (entry.textureFormat == textureFormat) return entry.format;
    return std::nullopt;
}

EncodeOutcome EncodeTexture(PictureFile source, const EncodeSettings& settings)
{
    const bool isDds = source.kind == PictureFile::Kind::Dds;
    if (isDds && source.blocks.levels.empty()) return Fail("DDS picture holds no mipmap");
    const std::int32_t pictureWidth = isDds ? source.blocks.levels.front().width : source.picture.width;
    const std::int32_t pictureHeight = isDds ? source.blocks.levels.front().height : source.picture.height;

    EncodedTexture texture;
    TexHeader& header = texture.header;
    bool lz4 = settings.lz4;
    const TextureTemplate* like = settings.like ? &*settings.like : nullptr;
    if (like != nullptr) {
        if (like->isVideo || like->imageFormat > kLastImageFileFormat || like->imageFormat < -1)
            return Fail("the texture to take after holds no picture", true);
        if (like->container != "TEXB0001" && like->container != "TEXB0002" && like->container != "TEXB0003" &&
            like->container != "TEXB0004")
            return Fail("the texture to take after has an unknown container " + like->container, true);
        texture.container = like->container;
        header.flags = like->flags;
        header.extra5 = like->extra5;
        // The setting can add compression but not switch off the template's.
        lz4 = lz4 || like->lz4;
    }
    // A TEXB0001 record has no field to say its bytes are compressed. Without a template the
    // container is TEXB0003, so the template is the one to name here.
    if (lz4 && texture.container == "TEXB0001")
        return Fail("--lz4: container TEXB0001 cannot hold compressed mipmaps", true);

    // An image-file texture: the picture's bytes as they are.
    if (like != nullptr && like->imageFormat >= 0 && !settings.format) {
        const std::int32_t kind = isDds ? kDdsImageFormat : kPngImageFormat;
        if (like->imageFormat != kind)
            return Fail("the texture to take after embeds an image file of another kind than the picture", true);
        if (source.bytes.size() > kMaxField) return Fail("picture file too large for a texture");
        texture.imageFormat = like->imageFormat;
        header.textureFormat = like->textureFormat;
        header.extra1 = header.extra3 = pictureWidth;
        header.extra2 = header.extra4 = pictureHeight;
        KeepTemplateSizes(like, pictureWidth, pictureHeight, pictureWidth, pictureHeight, header);
        texture.mipmaps.push_back(Mipmap(pictureWidth, pictureHeight, std::move(source.bytes)));
        if (lz4) CompressMipmaps(texture.mipmaps, settings.pool);
        return {std::move(texture), {}, false};
    }

    EncodeFormat format = EncodeFormat::Dxt5;
    if (isDds) {
        format = FormatOfBlocks(source.blocks.format);
        if (settings.format && *settings.format != format)
            return Fail("--format " + std::string(EncodeFormatName(*settings.format)) + ": the DDS picture holds " +
                        std::string(EncodeFormatName(format)) + " blocks, which are kept as they are");
    } else if (settings.format) {
        format = *settings.format;
    } else if (like != nullptr) {
        const std::optional<EncodeFormat> likeFormat = EncodeFormatOfTexture(like->textureFormat);
        if (!likeFormat)
            return Fail("the texture to take after has texture format " + std::to_string(like->textureFormat) +
                            ", which kravel does not encode; give --format",
                        true);
        format = *likeFormat;
    }
    header.textureFormat = TextureFormatNumber(format);
    const std::optional<BlockFormat> blocks = BlocksOf(format);

    if (isDds) {
        std::vector<BlockPicture::Level>& levels = source.blocks.levels;
        if (settings.pow2) return Fail("--pow2: the blocks of a DDS picture are kept as they are");
        if (settings.mipmaps && *settings.mipmaps > static_cast<std::int32_t>(levels.size()))
            return Fail("--mipmaps " + std::to_string(*settings.mipmaps) + ": the DDS picture holds " +
                        std::to_string(levels.size()));
        // Cuts from the end of the list: three levels with --mipmaps 2 keep the first two. The
        // template's count plays no part for a DDS.
        if (settings.mipmaps) levels.resize(static_cast<std::size_t>(*settings.mipmaps));
        header.extra1 = header.extra3 = pictureWidth;
        header.extra2 = header.extra4 = pictureHeight;
        // The DDS of a texture holds its whole first mipmap; the sizes of
        // the picture inside it are the template's when the mipmaps agree.
        if (like != nullptr && like->width == pictureWidth && like->height == pictureHeight) {
            // Unlike KeepTemplateSizes, this does not ask the picture sizes to agree: a 512x512
            // DDS after a 512x512 template naming 500x300 takes 500x300.
            header.extra1 = like->extra1;
            header.extra2 = like->extra2;
            header.extra3 = like->extra3;
            header.extra4 = like->extra4;
        }
        for (BlockPicture::Level& level : levels) {
            if (level.blocks.size() > kMaxField) return Fail("DDS mipmap too large for a texture");
            texture.mipmaps.push_back(Mipmap(level.width, level.height, std::move(level.blocks)));
        }
        if (lz4) CompressMipmaps(texture.mipmaps, settings.pool);
        return {std::move(texture), {}, false};
    }

    // Pixels: every size is checked before any is made.
    std::int64_t width = pictureWidth;
    std::int64_t height = pictureHeight;
    if (blocks) {
        // Both sides of the template must be powers of two, so one of 512x300 does not bring this
        // on. Raw formats ignore pow2 and keep the picture's size.
        const bool powerOfTwo =
            settings.pow2 || (like != nullptr && IsPowerOfTwo(like->width) && IsPowerOfTwo(like->height));
        width = PaddedSide(pictureWidth, powerOfTwo);
        height = PaddedSide(pictureHeight, powerOfTwo);
        if (width == 0 || height == 0)
            return Fail("picture too large to pad for " + std::string(EncodeFormatName(format)) + " (" +
                        Size(pictureWidth, pictureHeight) + ")");
    }
    const std::int32_t chain = FullChainLength(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    std::int32_t count = chain;
    if (settings.mipmaps) {
        if (*settings.mipmaps > chain)
            return Fail("--mipmaps " + std::to_string(*settings.mipmaps) + ": a " + Size(width, height) +
                        " mipmap has a chain of " + std::to_string(chain));
        count = *settings.mipmaps;
    } else if (like != nullptr && like->mipmaps > 0) {
        // A template's longer chain is shortened to fit, where the same count asked for by
        // --mipmaps is refused: 10 against a chain of 7 gives 7.
        count = std::min(like->mipmaps, chain);
    }
    const int channels = ChannelsOf(format);
    // The first mipmap is the largest, so checking it covers the chain. 32768x32768 needs
    // 4294967296 bytes as rgba8888 and is refused, but 536870912 as dxt1, at 8 bytes for 16
    // pixels, which fits.
    if (LevelBytes(blocks, channels, width, height) > kMaxField)
        return Fail("picture too large for a " + std::string(EncodeFormatName(format)) + " mipmap (" +
                    Size(width, height) + ")");

    // Comes before padding and the chain, so both work on the samples that will be stored or
    // encoded.
    if (!ToChannels(source.picture, channels))
        return Fail("picture has colours, and " + std::string(EncodeFormatName(format)) + " holds grey alone");
    header.extra1 = static_cast<std::int32_t>(width);
    header.extra2 = static_cast<std::int32_t>(height);
    header.extra3 = pictureWidth;
    header.extra4 = pictureHeight;
    KeepTemplateSizes(like, width, height, pictureWidth, pictureHeight, header);
    Picture first = Padded(std::move(source.picture), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    std::vector<Picture> levels = MipmapChain(std::move(first), count, settings.pool);
    for (Picture& level : levels) {
        std::vector<std::uint8_t> bytes =
            blocks ? EncodeBlocks(*blocks, settings.quality, level.pixels.data(), level.width, level.height, settings.pool)
                   : std::move(level.pixels);
        // Frees each level once it is encoded, so the pixels of the whole chain are not held until
        // the end beside the encoded bytes.
        level.pixels = {};
        texture.mipmaps.push_back(Mipmap(level.width, level.height, std::move(bytes)));
    }
    if (lz4) CompressMipmaps(texture.mipmaps, settings.pool);
    return {std::move(texture), {}, false};
}

}  // namespace PKG
