/*
 * Works out how many of an image's mipmaps form an unbroken DDS chain, then gives the header for
 * that many and their blocks. The expected sizes come from DdsLevels, and both the header and the
 * cut of each level follow from the same list. Depending on the read mode, the blocks are moved
 * out of the mipmaps or described as ranges in the reader. No usable first mipmap is a failure; a
 * later break just shortens the chain and is noted as a shortfall.
 */
#include "texture/dds_conversion.h"

#include <string>

#include "texture/dds_format.h"
#include "texture/mipmap_size_text.h"

namespace PKG {
namespace {

// An image read with Skip has no bytes in memory to count, so the length recorded for the stored
// mipmap stands in.
std::uint64_t StoredBytes(const TexMipmap& mipmap, MipmapBytes read)
{
    return read == MipmapBytes::Skip ? mipmap.storedLength : mipmap.ByteCount();
}

std::string SizeText(const TexMipmap& mipmap, MipmapBytes read)
{
    return MipmapSizeText(mipmap, StoredBytes(mipmap, read));
}

}  // namespace

// The image must have at least one mipmap, since the first is read without a check.
DdsConversion ConvertToDds(TexImage& image, BlockFormat format, MipmapBytes read)
{
    DdsConversion result;
    std::vector<TexMipmap>& mipmaps = image.mipmaps;
    const TexMipmap& first = mipmaps.front();
    DdsSurface surface{format, 0, 0, 0};
    // A side that is not positive leaves the surface at 0 x 0. The chain is then empty, nothing is
    // kept and the failure below is returned.
    if (first.width > 0 && first.height > 0) {
        surface.width = static_cast<std::uint32_t>(first.width);
        surface.height = static_cast<std::uint32_t>(first.height);
    }
    const std::uint32_t fullChain = surface.width > 0 ? DdsFullChainLength(surface.width, surface.height) : 0;

    // The levels that form the chain, checked against the sizes DdsLevels
    // gives for it.
    surface.mipmapCount = fullChain;
    const std::vector<DdsLevel> levels = fullChain > 0 ? DdsLevels(surface) : std::vector<DdsLevel>{};
    std::size_t kept = 0;
    // For DXT1 at 8 x 4 the levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1, needing 16, 8, 8 and 8
    // bytes. A third mipmap stored as 2 x 2 stops the count at 2.
    while (kept < mipmaps.size() && kept < levels.size()) {
        const TexMipmap& mipmap = mipmaps[kept];
        const DdsLevel& level = levels[kept];
        if (static_cast<std::int64_t>(mipmap.width) != level.width ||
            static_cast<std::int64_t>(mipmap.height) != level.height || StoredBytes(mipmap, read) < level.size)
            break;
        ++kept;
    }
    if (kept == 0) {
        result.outcome = Outcome::Failed(std::string("could not write mipmap as DDS ") + BlockFormatName(format) + " " +
                                         SizeText(first, read));
        return result;
    }
    // As an index, kept points at the first mipmap left out, hence the + 1 in the text. Mipmaps
    // that follow a complete chain are reported here too.
    if (kept < mipmaps.size()) {
        result.shortfall = Outcome::Failed("DDS holds " + std::to_string(kept) + " of " +
                                           std::to_string(mipmaps.size()) + " mipmaps, mipmap " +
                                           std::to_string(kept + 1) + " breaks the chain " + SizeText(mipmaps[kept], read));
    }

    // Replaces the full length used for checking, so that the header announces just the levels
    // that follow it.
    surface.mipmapCount = static_cast<std::uint32_t>(kept);
    const std::array<std::uint8_t, kDdsHeaderBytes> header = WriteDdsHeader(surface);
    result.header.assign(header.begin(), header.end());
    if (read == MipmapBytes::Skip) {
        for (std::size_t i = 0; i < kept; ++i) result.ranges.push_back({mipmaps[i].storedAt, levels[i].size});
        return result;
    }
    // Moved where they were read into memory, not copied again: a large
    // texture's chain is tens of megabytes.
    for (std::size_t i = 0; i < kept; ++i)
        result.levels.push_back(mipmaps[i].TakeBytes(static_cast<std::size_t>(levels[i].size)));
    return result;
}

}  // namespace PKG
