/*
 * Reads a DDS file held in memory into a BlockPicture by parsing its header, checking that the
 * data covers all levels, and copying each level's blocks out.
 */
#include "texture/dds_reader.h"

#include <cstring>
#include <span>

#include "texture/dds_format.h"

namespace PKG {

bool LooksLikeDds(const std::uint8_t* data, std::size_t size)
{
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

DdsReadOutcome ReadDds(const std::uint8_t* data, std::size_t size)
{
    DdsReadOutcome outcome;
    const DdsHeaderOutcome header = ParseDdsHeader(std::span<const std::uint8_t>(data, size));
    if (!header.surface) {
        outcome.failure = header.problem;
        return outcome;
    }
    const std::vector<DdsLevel> levels = DdsLevels(*header.surface);
    // The parser sets a count of at least 1, so there is a last level, and its end is the total
    // needed.
    const std::uint64_t needed = levels.back().offset + levels.back().size;
    // The subtraction cannot wrap, as the parser refuses fewer than 128 bytes. One 4 x 4 DXT1
    // level needs 8 more, so 136 bytes pass.
    if (needed > size - kDdsHeaderBytes) {
        outcome.failure = "DDS data cut short (" + std::to_string(size - kDdsHeaderBytes) + " of " +
                          std::to_string(needed) + " bytes)";
        return outcome;
    }
    outcome.picture.format = header.surface->format;
    const std::uint8_t* blocks = data + kDdsHeaderBytes;
    for (const DdsLevel& level : levels) {
        BlockPicture::Level stored;
        stored.width = static_cast<std::int32_t>(level.width);
        stored.height = static_cast<std::int32_t>(level.height);
        stored.blocks.assign(blocks + level.offset, blocks + level.offset + level.size);
        outcome.picture.levels.push_back(std::move(stored));
    }
    return outcome;
}

}  // namespace PKG
