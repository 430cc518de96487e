#include "app/package_run.h"

#include <algorithm>
#include <ios>
#include <string_view>

#include "io/path_text.h"
#include "package/entry_extraction.h"
#include "package/package_table.h"
#include "texture/texture_conversion.h"
#include "texture/texture_description.h"

namespace PKG {
namespace {

// A texture's converted file: beside the texture, its extension replaced; or
// convertedStem with "." and the extension appended (appended, since the stem
// may hold dots of its own). extension comes with or without its dot.
std::filesystem::path ConvertedPath(const std::filesystem::path& texFile, std::string_view extension,
                                    const std::filesystem::path& convertedStem)
{
    if (convertedStem.empty()) return std::filesystem::path(texFile).replace_extension(FromNarrow(std::string(extension)));
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string suffix(1, '.');
    suffix += extension;
    std::filesystem::path converted = convertedStem;
    converted += FromNarrow(suffix);
    return converted;
}

}  // namespace

void PackageRun::Extract(const std::shared_ptr<BinaryReader>& package, const std::filesystem::path& outDir,
                         std::vector<PackageEntry>& entries)
{
    PackageTableRead read = ReadPackageTable(*package);
    run_.Note(read.outcome, package->GetPath());
    if (!read.outcome.Ok()) return;
    entries = std::move(read.table.entries);

    // A directory run has fixed the root at its output directory already.
    if (!run_.outputs.HasRoot()) run_.outputs.SetRoot(outDir);
    auto extraction = std::make_shared<EntryExtraction>(
        *package, read.table.dataStart, outDir, run_.outputs,
        EntryExtraction::Settings{!run_.options.quiet, run_.options.keepExisting});
    if (run_.pipeline) {
        QueueEntries(package, entries, extraction);
        return;
    }
    const OutputTree::InputRecord readingPackage = run_.outputs.RecordInput(package->File());
    for (const PackageEntry& entry : entries) {
        if (!run_.selection.Selects(entry.name)) continue;
        const Outcome written = extraction->Extract(entry);
        run_.Note(written, ToDisplay(extraction->OutputPath(entry)));
        if (!Converts(entry)) continue;
        const std::filesystem::path texPath = extraction->OutputPath(entry);
        // A texture kept from an earlier run is converted from that file when
        // its converted file is missing, so that a second run finishes the
        // job of an interrupted one.
        const bool keptTexture = written.status == Outcome::Status::Kept && run_.outputs.Existing(texPath).regular;
        if (!written.Ok() && !keptTexture) continue;
        extraction->ReleaseLargeBuffer();
        // A texture written in this run always gets its converted file: one
        // standing there was made from another texture file.
        ConvertTex(package, texPath, {}, keptTexture);
    }
}

bool PackageRun::Converts(const PackageEntry& entry) const
{
    return entry.extension == ".tex" && !run_.options.noConvert;
}

void PackageRun::QueueEntries(const std::shared_ptr<BinaryReader>& package, const std::vector<PackageEntry>& entries,
                              const std::shared_ptr<EntryExtraction>& extraction)
{
    auto packageRecord = std::make_shared<OutputTree::InputRecord>(run_.outputs.RecordInput(package->File()));
    for (const PackageEntry& entry : entries) {
        if (!run_.selection.Selects(entry.name)) continue;
        const std::uint64_t size = static_cast<std::uint32_t>(entry.size);
        run_.pipeline->MakeRoom(static_cast<std::size_t>(std::min(size, package->Size())), Converts(entry));
        PendingEntry pending{package, extraction, packageRecord, entry, {}, {}, {}};
        auto bytes = std::make_shared<std::string>();
        pending.read = extraction->Read(entry, *bytes);
        bytes->resize(pending.read.got);
        pending.bytes = std::move(bytes);
        const bool whole = pending.read.problem.Ok() && pending.read.got == pending.read.size;
        if (whole && Converts(entry)) {
            pending.texture = std::make_shared<TextureJob>();
            pending.texture->texPath = ToDisplay(extraction->OutputPath(entry));
            pending.texture->bytes = pending.bytes;
        }
        run_.pipeline->Add(std::move(pending));
    }
}

void PackageRun::WritePending(PendingEntry& pending)
{
    const PackageEntry& entry = pending.entry;
    const std::filesystem::path path = pending.extraction->OutputPath(entry);
    const Outcome written =
        pending.extraction->Write(entry, pending.read, pending.bytes ? pending.bytes->data() : nullptr);
    run_.Note(written, ToDisplay(path));
    pending.bytes.reset();
    if (!Converts(entry)) return;
    if (written.status == Outcome::Status::Kept && run_.outputs.Existing(path).regular) {
        ConvertTex(pending.package, path);
        return;
    }
    // Written in this run: its converted file is written whatever stands
    // there.
    if (!written.Ok() || !pending.texture) return;
    const TextureJob& job = *pending.texture;
    run_.Note(job.conversion.outcome, job.texPath);
    run_.Note(job.conversion.shortfall, job.texPath);
    if (!job.conversion.HasOutput()) return;
    const OutputTree::InputRecord readingTexture = run_.outputs.RecordInput(path);
    WriteConverted(path, job.conversion);
}

bool PackageRun::ConvertedFileExists(const BinaryReader& texReader, const std::filesystem::path& convertedStem) const
{
    const TextureDescription description = DescribeTexture(*texReader.Section(0, texReader.Size()));
    const std::string extension = OutputExtension(description, run_.options.decode, run_.options.dds);
    if (extension.empty()) return false;
    return run_.outputs.Existing(ConvertedPath(texReader.File(), extension, convertedStem)).present;
}

void PackageRun::ConvertTex(const std::shared_ptr<BinaryReader>& input, const std::filesystem::path& texPath,
                            const std::filesystem::path& convertedStem, bool fromBeforeTheRun)
{
    // A texture named on the command line is the one thing to convert.
    if (run_.options.noConvert) return;
    std::shared_ptr<BinaryReader> texReader = input;
    if (!texPath.empty()) {
        Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(texPath);
        if (!opened.value) {
            run_.Note(opened.outcome, ToDisplay(texPath));
            return;
        }
        texReader = std::move(opened.value);
    }
    const OutputTree::InputRecord readingTexture = run_.outputs.RecordInput(texReader->File());
    if (run_.options.keepExisting && fromBeforeTheRun && ConvertedFileExists(*texReader, convertedStem)) return;
    const TextureConversion converted =
        ConvertTexture(*texReader, {run_.options.decode, run_.options.dds, run_.pool, true, run_.options.pngLevel});
    run_.Note(converted.outcome, texReader->GetPath());
    run_.Note(converted.shortfall, texReader->GetPath());
    if (converted.HasOutput()) WriteConverted(texReader->File(), converted, convertedStem, texReader.get());
}

void PackageRun::WriteConverted(const std::filesystem::path& texFile, const TextureConversion& converted,
                                const std::filesystem::path& convertedStem, BinaryReader* texReader)
{
    const std::filesystem::path outputPath = ConvertedPath(texFile, converted.extension, convertedStem);
    if (!run_.options.quiet) run_.console.Out("convert file: " + QuotedPath(outputPath));
    std::vector<OutputTree::Piece> pieces = {{converted.Data(), converted.HeadSize()}};
    for (const std::vector<std::uint8_t>& piece : converted.tail)
        pieces.push_back({reinterpret_cast<const char*>(piece.data()), piece.size()});
    if (converted.ranges.empty() || !texReader) {
        run_.Note(run_.outputs.WriteWhole(outputPath, pieces), ToDisplay(outputPath));
        return;
    }
    // The rest comes from the texture file, through one small buffer.
    OpenedFile opened = run_.outputs.Open(outputPath);
    if (!opened.outcome.Ok()) {
        run_.Note(opened.outcome, ToDisplay(outputPath));
        return;
    }
    for (const OutputTree::Piece& piece : pieces) opened.writer.Write(piece.data, piece.size);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (const DdsConversion::Range& range : converted.ranges) {
        texReader->Seek(range.offset);
        for (std::uint64_t left = range.size; left > 0;) {
            const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
            if (texReader->ReadInto(buffer.data(), want) != want) {
                opened.writer.Fail();
                break;
            }
            opened.writer.Write(buffer.data(), want);
            left -= want;
        }
    }
    opened.outcome.Then(opened.writer.Close());
    run_.Note(opened.outcome, ToDisplay(outputPath));
}

}  // namespace PKG
