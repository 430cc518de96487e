/*
 * Collects a header, entries and per-field overrides through chained setters and serialises them
 * on request. The setters only record; Build takes the data order from PlacementOrder and the
 * offsets from ComputedOffsets, and writes an override wherever one is set. Since Build is const,
 * a builder can be built, changed and built again.
 */
#include "support/package_builder.h"

#include <algorithm>
#include <stdexcept>

#include "support/byte_builder.h"

namespace kravel::fixtures {

PackageBuilder& PackageBuilder::Header(std::string bytes) {
    header_ = std::move(bytes);
    return *this;
}

PackageBuilder& PackageBuilder::StoredHeaderLength(int32_t value) {
    headerLength_ = value;
    return *this;
}

PackageBuilder& PackageBuilder::StoredEntryCount(int32_t value) {
    entryCount_ = value;
    return *this;
}

PackageBuilder& PackageBuilder::Entry(std::string name, std::string data) {
    // The three empty optionals leave name length, offset and size to be derived in Build.
    entries_.push_back(EntrySpec{std::move(name), std::move(data), {}, {}, {}});
    return *this;
}

PackageBuilder& PackageBuilder::StoredNameLength(int32_t value) {
    Last().nameLength = value;
    return *this;
}

PackageBuilder& PackageBuilder::StoredOffset(int32_t value) {
    Last().offset = value;
    return *this;
}

PackageBuilder& PackageBuilder::StoredSize(int32_t value) {
    Last().size = value;
    return *this;
}

PackageBuilder& PackageBuilder::DataOrder(std::vector<std::size_t> entryIndices) {
    dataOrder_ = std::move(entryIndices);
    return *this;
}

PackageBuilder& PackageBuilder::TruncateAt(std::size_t length) {
    truncateAt_ = length;
    return *this;
}

// The reference points into entries_, so a later Entry() can invalidate it; use it at once.
PackageBuilder::EntrySpec& PackageBuilder::Last() {
    if (entries_.empty()) {
        throw std::logic_error("PackageBuilder: per-entry setter before any Entry()");
    }
    return entries_.back();
}

// An empty dataOrder_ means table order. Sorting a copy and comparing it with 0, 1, 2 and so on
// proves a permutation: {2, 0, 1} passes, {0, 0, 1} throws at index 1. The check waits until now
// so that DataOrder may be called before the entries exist.
std::vector<std::size_t> PackageBuilder::PlacementOrder() const {
    std::vector<std::size_t> order = dataOrder_;
    if (order.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) order.push_back(i);
    }
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted.size() != entries_.size() || sorted[i] != i) {
            throw std::logic_error("PackageBuilder: DataOrder must list every entry once");
        }
    }
    return order;
}

std::size_t PackageBuilder::DataStart() const {
    // Counts real sizes, not overrides: an 8-byte header and one 5-byte name give 16 + 17 = 33.
    std::size_t start = 4 + header_.size() + 4;
    for (const EntrySpec& entry : entries_) start += 12 + entry.name.size();
    return start;
}

std::vector<int32_t> PackageBuilder::ComputedOffsets() const {
    std::vector<int32_t> offsets(entries_.size());
    std::size_t position = 0;
    // Walks in placement order but files results by table index: sizes 10, 20, 5 placed as {2, 0,
    // 1} get offsets 5, 15, 0.
    for (std::size_t placed : PlacementOrder()) {
        offsets[placed] = static_cast<int32_t>(position);
        position += entries_[placed].data.size();
    }
    return offsets;
}

int32_t PackageBuilder::ComputedOffset(std::size_t entryIndex) const {
    return ComputedOffsets().at(entryIndex);
}

std::string PackageBuilder::Build() const {
    const std::vector<std::size_t> order = PlacementOrder();
    const std::vector<int32_t> offsets = ComputedOffsets();
    ByteBuilder out;
    out.Int32(headerLength_.value_or(static_cast<int32_t>(header_.size())));
    out.Bytes(header_);
    out.Int32(entryCount_.value_or(static_cast<int32_t>(entries_.size())));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const EntrySpec& entry = entries_[i];
        out.Int32(entry.nameLength.value_or(static_cast<int32_t>(entry.name.size())));
        out.Bytes(entry.name);
        out.Int32(entry.offset.value_or(offsets[i]));
        out.Int32(entry.size.value_or(static_cast<int32_t>(entry.data.size())));
    }
    for (std::size_t placed : order) out.Bytes(entries_[placed].data);

    std::string bytes = out.Str();
    // A length beyond the end is ignored, because resize would otherwise pad the file with zeros.
    if (truncateAt_ && *truncateAt_ < bytes.size()) bytes.resize(*truncateAt_);
    return bytes;
}

}  // namespace kravel::fixtures
