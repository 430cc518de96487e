#include "package/entry_extraction.h"

#include <new>

#include "io/path_text.h"
#include "package/entry_name_check.h"

namespace PKG {
namespace {

// A buffer larger than this is given back before a texture is converted.
constexpr std::size_t kKeptBufferLimit = 16u << 20;

}  // namespace

EntryExtraction::EntryExtraction(BinaryReader& reader, std::uint64_t dataStart, std::filesystem::path outDir,
                                 OutputTree& outputs, Settings settings)
    : reader_(reader),
      dataStart_(dataStart),
      outDir_(std::move(outDir)),
      outputs_(outputs),
      settings_(settings)
{
}

Outcome EntryExtraction::Extract(const PackageEntry& entry)
{
    const EntryBytes bytes = Read(entry, buffer_);
    return Write(entry, bytes, buffer_.data());
}

EntryExtraction::EntryBytes EntryExtraction::Read(const PackageEntry& entry, std::string& buffer)
{
    EntryBytes bytes;
    if (IsRefusedEntryName(entry)) {
        bytes.refused = true;
        bytes.problem = Outcome::Failed("refused entry: " + PrintableEntryName(entry), Line::Naming::Whole);
        return bytes;
    }
    // Entry positions wrap at 4 GiB: the data start and the offset are added
    // as unsigned 32-bit numbers.
    const std::uint32_t position = static_cast<std::uint32_t>(dataStart_) + static_cast<std::uint32_t>(entry.offset);
    bytes.size = static_cast<std::uint32_t>(entry.size);
    // A short entry before this one must not turn this one into nothing.
    reader_.ClearFailure();
    reader_.Seek(position);

    // The memory is set aside before the file is opened, so that an entry too
    // large for it leaves no empty file behind and the run goes on.
    const std::uint64_t available = reader_.Remaining();
    const std::size_t wanted = bytes.size < available ? bytes.size : static_cast<std::size_t>(available);
    if (buffer.size() < wanted) {
        try {
            buffer.resize(wanted);
        } catch (const std::bad_alloc&) {
            bytes.problem = Outcome::Failed("not enough memory for entry, " + std::to_string(wanted) + " bytes");
            bytes.outOfMemory = true;
            return bytes;
        }
    }
    bytes.got = reader_.ReadInto(buffer.data(), wanted);
    return bytes;
}

Outcome EntryExtraction::Write(const PackageEntry& entry, const EntryBytes& bytes, const char* data) const
{
    if (bytes.refused) return bytes.problem;
    const std::filesystem::path outputPath = OutputPath(entry);
    if (settings_.keepExisting) {
        const OutputTree::Standing standing = outputs_.Existing(outputPath);
        const bool leftover = standing.regular && standing.size != bytes.size;
        if (standing.present && !leftover) return Outcome::Kept();
    }
    Outcome outcome;
    if (settings_.convertLines) outcome.SayOut("convert file: " + QuotedPath(outputPath));
    if (!bytes.problem.Ok()) {
        outcome.Then(bytes.problem);
        return outcome;
    }

    OpenedFile opened = outputs_.Open(outputPath);
    outcome.Then(std::move(opened.outcome));
    if (!outcome.Ok()) return outcome;
    FileWriter& writer = opened.writer;
    writer.Write(data, bytes.got);
    outcome.Then(writer.Close());
    if (!outcome.Ok()) return outcome;
    if (bytes.got != bytes.size)
        outcome.Fail("truncated entry, " + std::to_string(bytes.got) + " of " + std::to_string(bytes.size) +
                     " bytes written");
    return outcome;
}

void EntryExtraction::ReleaseLargeBuffer()
{
    if (buffer_.capacity() > kKeptBufferLimit) std::string().swap(buffer_);
}

}  // namespace PKG
