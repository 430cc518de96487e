#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PKG {

// Where a run of a picture's rows lies: row `first` of the request at
// `pixels`, each later row `stride` bytes after the one before.
struct RowSpan {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
};

// A picture's 8-bit rows as the PNG writer reads them: a few rows at a time,
// by the task that filters and compresses them, on whichever thread runs it.
// The rows may be in memory already or be made on request (decoded from
// blocks), so that a picture is never held whole unless it is stored whole.
class PictureRows {
public:
    virtual ~PictureRows() = default;

    // Rows [first, end) of the picture (first < end, end at most its height),
    // row-major samples, top row first. `scratch` belongs to the caller and
    // outlives its reading of the rows; rows that are made on request are
    // made in it. Safe to call from several threads at once with different
    // scratch buffers. Throws std::bad_alloc when the rows do not fit.
    virtual RowSpan Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const = 0;

    // Whether the rows become ready from the top down while they are being
    // loaded (a mipmap still being decoded), so that a load of late rows
    // waits; the writer then asks for them in that order, and calls Arrive
    // on one of its threads, beside the loads, to make them arrive.
    virtual bool ArriveTopDown() const { return false; }
    virtual void Arrive() const {}
    // Work that makes the rows arrive sooner when other threads do it beside
    // Arrive, in this many parts that need nothing of each other; the
    // writer runs them before its first loads when it has threads to spare.
    virtual std::size_t ArrivalHelps() const { return 0; }
    virtual void HelpArrival(std::size_t part) const { (void)part; }
    // How many rows from the top are there now, without waiting; a loaded
    // picture has all of them.
    virtual std::size_t RowsReady() const { return SIZE_MAX; }
    // Rows [0, end) will not be loaded again: memory that holds them for
    // these loads alone may go back before the picture is done.
    virtual void Done(std::size_t end) const { (void)end; }
};

// Rows that are in memory already, each `stride` bytes after the one
// before: loading them copies nothing.
class MemoryRows : public PictureRows {
public:
    MemoryRows(const std::uint8_t* pixels, std::size_t stride) : pixels_(pixels), stride_(stride) {}

    RowSpan Load(std::size_t first, std::size_t, std::vector<std::uint8_t>&) const override
    {
        return RowSpan{pixels_ + first * stride_, stride_};
    }

private:
    const std::uint8_t* pixels_;
    std::size_t stride_;
};

}  // namespace PKG
