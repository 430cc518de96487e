/*
 * Builds in memory the part of a package that stands before its data area. WritePackageStart first
 * totals the sizes and checks them against the limits, and appends bytes only afterwards, so a
 * refusal carries none. The offsets hold only if the caller then writes the entries' data in the
 * same order and with the same sizes.
 */
#include "package/package_writer.h"

#include <limits>

namespace PKG {
namespace {

constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int32_t>::max();

// Shifting gives little-endian order on any host: 258 becomes 2, 1, 0, 0.
void PutInt32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

PackageStart WritePackageStart(std::string_view header, const std::vector<PackedEntry>& entries)
{
    if (entries.empty()) return {{}, Outcome::Failed("no files to pack")};
    if (entries.size() > kMaxSigned)
        return {{}, Outcome::Failed("too many files for a package (" + std::to_string(entries.size()) + ")")};
    std::uint64_t data = 0;
    // The header "PKG" and one entry "a.png" give 8 + 3 + 12 + 5 = 28 bytes.
    std::uint64_t tableBytes = 8 + header.size();
    for (const PackedEntry& entry : entries) {
        data += entry.size;
        tableBytes += 12 + entry.name.size();
    }
    if (data > kMaxSigned)
        return {{}, Outcome::Failed("files too large for a package (" + std::to_string(data) + " bytes)")};
    // This total is also the position where the data area begins.
    if (tableBytes > std::numeric_limits<std::uint32_t>::max())
        return {{}, Outcome::Failed("package table too large (" + std::to_string(tableBytes) + " bytes)")};

    PackageStart start;
    start.bytes.reserve(tableBytes);
    PutInt32(start.bytes, static_cast<std::uint32_t>(header.size()));
    start.bytes.append(header);
    PutInt32(start.bytes, static_cast<std::uint32_t>(entries.size()));
    std::uint64_t offset = 0;
    for (const PackedEntry& entry : entries) {
        PutInt32(start.bytes, static_cast<std::uint32_t>(entry.name.size()));
        start.bytes.append(entry.name);
        PutInt32(start.bytes, static_cast<std::uint32_t>(offset));
        PutInt32(start.bytes, static_cast<std::uint32_t>(entry.size));
        offset += entry.size;
    }
    return start;
}

}  // namespace PKG
