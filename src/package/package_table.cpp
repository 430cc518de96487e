#include "package/package_table.h"

#include <algorithm>

#include "io/path_text.h"

namespace PKG {
namespace {

constexpr std::uint64_t kMinimumRecordSize = 12;  // name length, offset, size

void ReportTruncated(const BinaryReader& reader, Console& console)
{
    console.Err("truncated package: " + reader.GetPath());
}

std::filesystem::path EntryPath(const std::string& name)
{
    std::string text = name;
    const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
    if (preferred != '/') std::replace(text.begin(), text.end(), '/', preferred);
    // A name that the file-name code page cannot represent gets no path, and
    // the entry is refused; the other entries go on.
    try {
        return FromNarrow(text);
    } catch (const UnrepresentableName&) {
        return {};
    }
}

}  // namespace

std::string ExtensionOf(const std::filesystem::path& path)
{
    return ToNarrow(path.extension());
}

std::optional<PackageTable> ReadPackageTable(BinaryReader& reader, Console& console)
{
    const std::uint32_t headerLength = static_cast<std::uint32_t>(reader.ReadInt32());
    if (reader.Failed() || headerLength > reader.Remaining()) {
        ReportTruncated(reader, console);
        return std::nullopt;
    }
    const std::string header = reader.ReadString(headerLength);
    if (header.compare(0, 3, "PKG") != 0) {
        console.Err("unknown header: " + reader.GetPath());
        console.Err("not a pkg file ");
        return std::nullopt;
    }

    const std::int32_t count = reader.ReadInt32();
    if (reader.Failed()) {
        ReportTruncated(reader, console);
        return std::nullopt;
    }
    if (count <= 0) {
        console.Err("could not get resource: " + reader.GetPath());
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(count) > reader.Remaining() / kMinimumRecordSize) {
        ReportTruncated(reader, console);
        return std::nullopt;
    }

    PackageTable table;
    // The count is bounded by the file already; reserving is only a head start.
    table.entries.reserve(static_cast<std::size_t>(std::min<std::int32_t>(count, 4096)));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t nameLength = static_cast<std::uint32_t>(reader.ReadInt32());
        if (reader.Failed() || nameLength > reader.Remaining()) {
            ReportTruncated(reader, console);
            return std::nullopt;
        }
        PackageEntry entry;
        entry.name = reader.ReadString(nameLength);
        entry.path = EntryPath(entry.name);
        entry.offset = reader.ReadInt32();
        entry.size = reader.ReadInt32();
        if (reader.Failed()) {
            ReportTruncated(reader, console);
            return std::nullopt;
        }
        entry.extension = ExtensionOf(entry.path);
        table.entries.push_back(std::move(entry));
    }
    table.dataStart = static_cast<std::uint64_t>(reader.Tell());
    return table;
}

}  // namespace PKG
