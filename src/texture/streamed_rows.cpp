#include "texture/streamed_rows.h"

#include <algorithm>

namespace PKG {

RowSpan StreamedRows::Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const
{
    // The caller has checked that the data holds every row of the picture,
    // so this is at most the block's size.
    const std::size_t needed = std::min(block_.Size(), Units(end) * unitBytes_);
    if (!block_.WaitFor(needed)) throw StreamedBlockFailed{};
    return rows_.Load(first, end, scratch);
}

std::size_t StreamedRows::RowsReady() const
{
    return block_.Decoded() / unitBytes_ * unitRows_;
}

void StreamedRows::Done(std::size_t end) const
{
    // A later load starts at `end` or below it, in the unit that row is in.
    block_.Release(end >= height_ ? block_.Size() : end / unitRows_ * unitBytes_);
}

}  // namespace PKG
