#include <ios>
#include <new>
#include <string>

#include "app/extractor.h"
#include "io/file_writer.h"
#include "io/path_text.h"
#include "package/entry_name_check.h"
#include "package/package_table.h"

namespace PKG {
namespace {

// A buffer larger than this is given back before a texture is converted, so
// that the entry's bytes and the decoded texture are not held at once.
constexpr std::size_t kKeptBufferLimit = 16u << 20;

}  // namespace

void Extractor::ExtractPackage()
{
    std::optional<PackageTable> table = ReadPackageTable(*reader, console_);
    if (!table) {
        incomplete_ = true;
        return;
    }
    entries = std::move(table->entries);
    for (const PackageEntry& entry : entries) WriteEntry(entry, table->dataStart);
}

void Extractor::WriteEntry(const PackageEntry& entry, std::uint64_t dataStart)
{
    if (IsRefusedEntryName(entry)) {
        console_.Err("refused entry: " + PrintableEntryName(entry));
        incomplete_ = true;
        return;
    }
    const std::filesystem::path outputPath = outDir / entry.path;
    console_.Out("convert file: " + QuotedPath(outputPath));

    // Entry positions wrap at 4 GiB: the data start and the offset are added
    // as unsigned 32-bit numbers.
    const std::uint32_t position = static_cast<std::uint32_t>(dataStart) + static_cast<std::uint32_t>(entry.offset);
    const std::uint32_t size = static_cast<std::uint32_t>(entry.size);
    // A short entry before this one must not turn this one into nothing.
    reader->ClearFailure();
    reader->Seek(position);

    // The memory is set aside before the file is opened, so that an entry too
    // large for it leaves no empty file behind and the run goes on.
    const std::uint64_t available = reader->Remaining();
    const std::size_t wanted = size < available ? size : static_cast<std::size_t>(available);
    if (entryBuffer_.size() < wanted) {
        try {
            entryBuffer_.resize(wanted);
        } catch (const std::bad_alloc&) {
            console_.Err("not enough memory for entry, " + std::to_string(wanted) +
                         " bytes: " + ToNarrow(outputPath));
            incomplete_ = true;
            return;
        }
    }

    FileWriter writer = FileWriter::Open(outputPath, std::ios::binary, console_);
    if (!writer.IsOpen()) {
        incomplete_ = true;
        return;
    }
    const std::size_t got = reader->ReadInto(entryBuffer_.data(), wanted);
    writer.Write(entryBuffer_.data(), got);
    if (!writer.Close()) {
        incomplete_ = true;
        return;
    }
    if (got != size) {
        console_.Err("truncated entry, " + std::to_string(got) + " of " + std::to_string(size) +
                     " bytes written: " + ToNarrow(outputPath));
        incomplete_ = true;
        return;
    }

    if (entry.extension == ".tex") {
        if (entryBuffer_.capacity() > kKeptBufferLimit) std::string().swap(entryBuffer_);
        ConvertTex(outputPath);
    }
}

}  // namespace PKG
