#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kravel::fixtures {

// Writes package files (.pkg / .mpkg), well-formed by default and malformed on
// request. Every integer is int32 little-endian; fields follow each other with
// no padding.
//
// | Field        | Size               | Content                                                    |
// |--------------|--------------------|------------------------------------------------------------|
// | header length| 4                  | number of header bytes (read as unsigned)                  |
// | header       | header length      | must start with "PKG"; the rest is free ("PKGV0001")       |
// | entry count  | 4                  | number of entry records, signed, at least 1                |
// | entry table  | per entry, below   | in table order                                             |
// | data area    | rest of file       | entry bytes, addressed by the records' offsets             |
//
// Entry record:
//
// | Field       | Size        | Content                                                        |
// |-------------|-------------|----------------------------------------------------------------|
// | name length | 4           | number of name bytes (read as unsigned)                        |
// | name        | name length | relative path, '/'-separated, no terminator                    |
// | offset      | 4           | signed, counted from the first byte of the data area           |
// | size        | 4           | number of data bytes (read as unsigned)                        |
//
// A well-formed data area starts at 8 + header length + sum(12 + name length).
// Offsets are computed from where each entry's data lands; a negative stored
// offset points back into the table. The Stored* setters replace what is
// written for one field and change nothing else, so the rest of the file stays
// laid out as if the field were right. Per-entry setters apply to the entry
// added last.
class PackageBuilder {
public:
    PackageBuilder& Header(std::string bytes);
    PackageBuilder& StoredHeaderLength(int32_t value);
    PackageBuilder& StoredEntryCount(int32_t value);

    // Names and data are bytes; duplicate names are written as given.
    PackageBuilder& Entry(std::string name, std::string data);
    PackageBuilder& StoredNameLength(int32_t value);
    PackageBuilder& StoredOffset(int32_t value);
    PackageBuilder& StoredSize(int32_t value);

    // Places the entries' data in this order of entry indices (a permutation
    // of all of them), so that offsets need not grow in table order.
    PackageBuilder& DataOrder(std::vector<std::size_t> entryIndices);
    // Cuts the built file to its first `length` bytes.
    PackageBuilder& TruncateAt(std::size_t length);

    std::string Build() const;

    // Where the data area starts in the built (untruncated) file.
    std::size_t DataStart() const;
    // The offset computed for an entry, relative to the data area.
    int32_t ComputedOffset(std::size_t entryIndex) const;

private:
    struct EntrySpec {
        std::string name;
        std::string data;
        std::optional<int32_t> nameLength;
        std::optional<int32_t> offset;
        std::optional<int32_t> size;
    };

    EntrySpec& Last();
    std::vector<std::size_t> PlacementOrder() const;
    std::vector<int32_t> ComputedOffsets() const;

    std::string header_ = "PKGV0001";
    std::optional<int32_t> headerLength_;
    std::optional<int32_t> entryCount_;
    std::vector<EntrySpec> entries_;
    std::vector<std::size_t> dataOrder_;
    std::optional<std::size_t> truncateAt_;
};

}  // namespace kravel::fixtures
