#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace PKG {

// One row of a package's entry table (see package_table.h for the layout).
struct PackageEntry {
    // The stored name as a path, '/' turned into the preferred separator.
    std::filesystem::path path;
    // From the first byte of the data area.
    std::int32_t offset = 0;
    // Used as an unsigned 32-bit count.
    std::int32_t size = 0;
    // Extension of path, dot included ("" when the file name has none).
    std::string extension;
    // The name exactly as stored, for checks and messages.
    std::string name;
};

}  // namespace PKG
