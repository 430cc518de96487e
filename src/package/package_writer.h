#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/outcome.h"

namespace PKG {

// One file as a package will hold it: its stored name and its size.
struct PackedEntry {
    std::string name;
    std::uint64_t size = 0;
};

// The start of a package file, everything before the data area (the layout
// is in package_table.h): the header length and header, the entry count, and
// one record per entry whose offsets put the entries' bytes one after the
// other in the order given, from offset 0.
//
// Refused, before anything is written, with the outcome's problem:
//   "no files to pack"                                 (no entry)
//   "too many files for a package (<n>)"               (count past 2^31 - 1)
//   "files too large for a package (<n> bytes)"        (data past 2^31 - 1)
//   "package table too large (<n> bytes)"              (data start at 4 GiB)
// since the reader takes the count and the offsets as signed 32-bit values,
// and the data start as a 32-bit position.
struct PackageStart {
    std::string bytes;
    Outcome outcome;
};
PackageStart WritePackageStart(std::string_view header, const std::vector<PackedEntry>& entries);

}  // namespace PKG
