#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "texture/texture_encoder.h"

namespace PKG {

struct DdsReadOutcome {
    BlockPicture picture;
    // Empty on success; otherwise what is wrong, without the file.
    std::string failure;

    bool Succeeded() const { return failure.empty(); }
};

// The levels of a DDS file of DXT1, DXT3 or DXT5 blocks (dds_format.h), as
// stored. A header that does not check out, a mipmap count beyond the
// chain, or data shorter than the levels need fails, before anything is
// allocated for the levels; bytes after the last level are ignored.
DdsReadOutcome ReadDds(const std::uint8_t* data, std::size_t size);

// Whether the bytes begin with the DDS magic.
bool LooksLikeDds(const std::uint8_t* data, std::size_t size);

}  // namespace PKG
