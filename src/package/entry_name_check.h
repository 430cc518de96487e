#pragma once

#include "package/package_entry.h"

namespace PKG {

// An entry may only name a file below the output directory: its name must be
// non-empty and free of NUL bytes, and its path must have no root name, no
// root directory, no ".." element, and not consist of "." elements alone (the
// output directory itself). Such a name is refused, not repaired.
bool IsRefusedEntryName(const PackageEntry& entry);

// The entry's stored name for a message, with NUL bytes shown as "\0".
std::string PrintableEntryName(const PackageEntry& entry);

}  // namespace PKG
