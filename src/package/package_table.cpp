#include "package/package_table.h"

#include <algorithm>

#include "io/path_text.h"

namespace PKG {
namespace {

constexpr std::uint64_t kMinimumRecordSize = 12;  // name length, offset, size

PackageTableRead Truncated()
{
    return {Outcome::Rejected("truncated package"), {}};
}

// Entry positions are 32-bit: data that starts at 4 GiB or later cannot be
// reached by any entry.
constexpr std::uint64_t kAddressableSize = std::uint64_t{1} << 32;

PackageTableRead BeyondAddressable()
{
    return {Outcome::Rejected("package data lies beyond 4 GiB"), {}};
}

// A name that the file-name code page cannot represent gets no path, and the
// entry is refused; the other entries go on.
std::filesystem::path EntryPath(std::string_view name)
{
    return TryFromSlashSeparated(name).value_or(std::filesystem::path());
}

}  // namespace

std::string ExtensionOf(const std::filesystem::path& path)
{
    return ToNarrow(path.extension());
}

PackageTableRead ReadPackageTable(BinaryReader& reader)
{
    const std::uint32_t headerLength = static_cast<std::uint32_t>(reader.ReadInt32());
    if (reader.Failed() || headerLength > reader.Remaining()) {
        return Truncated();
    }
    // Only the first three bytes of the header are compared; the rest is
    // passed over, however long it says it is.
    const std::uint64_t headerEnd = static_cast<std::uint64_t>(reader.Tell()) + headerLength;
    const std::string header = reader.ReadString(std::min<std::uint32_t>(headerLength, 3));
    if (header.compare(0, 3, "PKG") != 0) {
        return {Outcome::Rejected("unknown header", "not a pkg file "), {}};
    }
    reader.Seek(headerEnd);
    if (headerEnd >= kAddressableSize) return BeyondAddressable();

    const std::int32_t count = reader.ReadInt32();
    if (reader.Failed()) {
        return Truncated();
    }
    if (count <= 0) {
        return {Outcome::Rejected("could not get resource"), {}};
    }
    if (static_cast<std::uint64_t>(count) > reader.Remaining() / kMinimumRecordSize) {
        return Truncated();
    }

    PackageTableRead read;
    PackageTable& table = read.table;
    // The count is bounded by the file already; reserving is only a head start.
    table.entries.reserve(static_cast<std::size_t>(std::min<std::int32_t>(count, 4096)));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t nameLength = static_cast<std::uint32_t>(reader.ReadInt32());
        if (reader.Failed() || nameLength > reader.Remaining()) {
            return Truncated();
        }
        PackageEntry entry;
        entry.name = reader.ReadString(nameLength);
        entry.path = EntryPath(entry.name);
        entry.offset = reader.ReadInt32();
        entry.size = reader.ReadInt32();
        if (reader.Failed()) {
            return Truncated();
        }
        entry.extension = ExtensionOf(entry.path);
        table.entries.push_back(std::move(entry));
    }
    table.dataStart = static_cast<std::uint64_t>(reader.Tell());
    if (table.dataStart >= kAddressableSize) return BeyondAddressable();
    return read;
}

}  // namespace PKG
