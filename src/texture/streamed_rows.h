#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "texture/picture_rows.h"
#include "texture/streamed_lz4_block.h"

namespace PKG {

// Thrown by StreamedRows::Load when the block under the rows does not
// decode: the rows will never be there, and the work that needs them stops.
struct StreamedBlockFailed {};

// The `height` rows of a picture whose data is a StreamedLz4Block still
// being decoded: a load waits until the data of the rows asked for is
// decoded (every `unitRows` rows take the next `unitBytes` bytes of it: 4
// and a row of blocks for DXT, 1 and a stride for pixels), then loads them
// from `rows`, which reads the same data. The thread that decodes the block
// runs `afterwards` next, if given: other serial work that then overlaps
// the loads as well. The block's memory goes back as the rows are done
// with; the data below the picture is checked but never stored.
class StreamedRows : public PictureRows {
public:
    StreamedRows(const PictureRows& rows, StreamedLz4Block& block, std::size_t height, std::size_t unitRows,
                 std::size_t unitBytes, std::function<void()> afterwards = nullptr)
        : rows_(rows),
          block_(block),
          height_(height),
          unitRows_(unitRows),
          unitBytes_(unitBytes),
          afterwards_(std::move(afterwards))
    {
        block_.KeepOnly(Units(height_) * unitBytes_);
    }

    RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const override;
    bool ArriveTopDown() const override { return true; }
    void Arrive() const override
    {
        block_.Decode();
        if (afterwards_) afterwards_();
    }
    // The fault-in of the block's output ahead of its decoding.
    std::size_t ArrivalHelps() const override { return block_.PiecesToFaultIn(); }
    void HelpArrival(std::size_t part) const override { block_.FaultInPiece(part); }
    std::size_t RowsReady() const override;
    void Done(std::size_t end) const override;

private:
    // The units that hold the first `rows` rows.
    std::size_t Units(std::size_t rows) const { return (rows + unitRows_ - 1) / unitRows_; }

    const PictureRows& rows_;
    StreamedLz4Block& block_;
    std::size_t height_;
    std::size_t unitRows_;
    std::size_t unitBytes_;
    std::function<void()> afterwards_;
};

}  // namespace PKG
