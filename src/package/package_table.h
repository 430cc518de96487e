#pragma once

#include <cstdint>
#include <vector>

#include "io/binary_reader.h"
#include "io/outcome.h"
#include "package/package_entry.h"

namespace PKG {

// A package (.pkg, .mpkg) is a header, an entry table and a data area.
// Integers are 32-bit little-endian; fields follow each other without gaps.
//
//   field          width          meaning
//   header length  4              unsigned byte count of the header
//   header         header length  must begin with "PKG"; the rest is ignored
//   entry count    4, signed      at least 1
//   entry table    count records  see below, in table order
//   data area      rest of file   entries' bytes, addressed by offset
//
// Entry record:
//   name length    4              unsigned byte count of the name
//   name           name length    relative path, '/' between elements
//   offset         4, signed      first data byte, from the data area's start
//   size           4              unsigned byte count of the data
//
// The data area begins right after the last record: for the header "PKG" and
// one entry 'a.png' that is byte 28. Entry positions are 32-bit, so a data
// area that would begin at 4 GiB or later cannot be addressed.
struct PackageTable {
    std::vector<PackageEntry> entries;
    std::uint64_t dataStart = 0;
};

struct PackageTableRead {
    // Rejected, with what is wrong, for a package that is not one, whose
    // table does not fit in the file, or whose data area begins at 4 GiB or
    // later; the table is empty then.
    Outcome outcome;
    PackageTable table;
};

// Reads the header, the count and the whole table. Of the header only its
// first three bytes are read. Lengths and counts are checked against the
// bytes left before anything is set aside.
PackageTableRead ReadPackageTable(BinaryReader& reader);

// The extension of a path's file name as the path library defines it, as bytes.
std::string ExtensionOf(const std::filesystem::path& path);

}  // namespace PKG
