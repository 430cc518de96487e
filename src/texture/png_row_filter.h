#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PKG {

// Chooses and applies the PNG filter of one row of 8-bit samples. Of the five
// filters (None, Sub, Up, Average, Paeth) it takes the one whose output has
// the smallest sum of absolute values, reading each byte as signed, with
// ties going to the lower filter type: libpng's heuristic. The choice
// depends on the row and the row above alone, so a row filters to the same
// bytes whoever filters it.
class PngRowFilter {
public:
    // rowBytes: samples per row; bytesPerPixel: channels (1 to 4).
    PngRowFilter(std::size_t rowBytes, int bytesPerPixel);

    // Writes rowBytes + 1 bytes to out: the filter type, then the filtered
    // row. `above` is the row before, or nullptr for the first row of the
    // picture (filters then see a row of zeros there).
    void Filter(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out);

private:
    std::size_t rowBytes_;
    std::size_t bpp_;
    std::vector<std::uint8_t> zeroRow_;
    // Sub, Up, Average and Paeth outputs side by side, rowBytes_ each.
    std::vector<std::uint8_t> candidates_;
};

}  // namespace PKG
