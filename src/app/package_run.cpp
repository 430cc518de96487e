#include "app/package_run.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/entry_pipeline.h"
#include "app/output_claims.h"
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

// The buffers as pieces of a file, after those in `pieces`.
void AppendPieces(std::vector<OutputTree::Piece>& pieces, const std::vector<std::vector<std::uint8_t>>& buffers)
{
    for (const std::vector<std::uint8_t>& buffer : buffers)
        pieces.push_back({reinterpret_cast<const char*>(buffer.data()), buffer.size()});
}

}  // namespace

void PackageRun::Extract(const std::shared_ptr<BinaryReader>& package, const std::filesystem::path& outDir,
                         std::vector<PackageEntry>& entries)
{
    PackageTableRead read = ReadPackageTable(*package);
    run_.pipeline->Say(read.outcome, package->GetPath());
    if (!read.outcome.Ok()) return;
    entries = std::move(read.table.entries);

    // A directory run has fixed the root at its output directory already.
    if (!run_.outputs.HasRoot()) run_.outputs.SetRoot(outDir);
    auto extraction = std::make_shared<EntryExtraction>(
        *package, read.table.dataStart, outDir, run_.outputs,
        EntryExtraction::Settings{!run_.options.quiet, run_.options.keepExisting});
    // The package counts as an input while any of its entries is at work.
    auto packageRecord = std::make_shared<OutputTree::InputRecord>(run_.outputs.RecordInput(package->File()));
    for (const PackageEntry& entry : entries) {
        if (!run_.selection.Selects(entry.name)) continue;
        const std::uint64_t size = static_cast<std::uint32_t>(entry.size);
        run_.pipeline->MakeRoom(static_cast<std::size_t>(std::min(size, package->Size())));
        std::shared_ptr<HeldBytes> bytes = run_.pipeline->TakeBuffer();
        EntryExtraction::EntryBytes got = extraction->Read(entry, bytes->buffer);
        if (got.outOfMemory && !run_.pipeline->Idle()) {
            // What the entries and conversions at work hold may be what it
            // lacks: once they are done it is read again, as on one thread.
            run_.pipeline->Finish();
            got = extraction->Read(entry, bytes->buffer);
        }
        bytes->size = got.got;
        auto task = std::make_unique<EntryTask>();
        // A refused name touches nothing.
        if (!got.refused) task->claims = ClaimsOf(extraction->OutputPath(entry));
        task->held = bytes->size;
        task->urgent = Converts(entry);
        task->textureName = ToDisplay(extraction->OutputPath(entry));
        // The task holds the only reference to the bytes, so that they go
        // as soon as it is done with them.
        task->write = [this, package, extraction, packageRecord, entry, got,
                       bytes = std::shared_ptr<const HeldBytes>(std::move(bytes))](EntryTask& step) mutable {
            WriteEntry(step, *extraction, entry, got, std::move(bytes));
        };
        run_.pipeline->Add(std::move(task));
    }
}

bool PackageRun::Converts(const PackageEntry& entry) const
{
    return entry.extension == ".tex" && !run_.options.noConvert;
}

void PackageRun::WriteEntry(EntryTask& task, const EntryExtraction& extraction, const PackageEntry& entry,
                            const EntryExtraction::EntryBytes& got, std::shared_ptr<const HeldBytes> bytes)
{
    const std::filesystem::path path = extraction.OutputPath(entry);
    const Outcome written = extraction.Write(entry, got, bytes->data());
    task.notes.Note(written, ToDisplay(path));
    if (!Converts(entry)) return;
    if (written.status == Outcome::Status::Kept) {
        // A texture kept from an earlier run is converted from that file when
        // its converted file is missing, so that a second run finishes the
        // job of an interrupted one. It is read through the walk that
        // creation makes, never through a link.
        if (!run_.outputs.Existing(path).regular) return;
        Said<std::string> kept = run_.outputs.ReadExisting(path, got.size);
        if (!kept.outcome.Ok()) {
            task.notes.Note(kept.outcome, ToDisplay(path));
            return;
        }
        auto keptBytes = std::make_shared<HeldBytes>();
        keptBytes->size = kept.value.size();
        keptBytes->buffer = std::move(kept.value);
        const std::shared_ptr<BinaryReader> keptReader =
            BinaryReader::OverMemory({}, keptBytes->data(), keptBytes->size);
        if (run_.options.keepExisting && ConvertedFileExists(*keptReader, path, {})) return;
        bytes = std::move(keptBytes);
    } else if (!written.Ok() || got.got != got.size || !got.problem.Ok()) {
        // An entry not written whole is never converted.
        return;
    }
    // A texture written in this run always gets its converted file: one
    // standing there was made from another texture file.
    task.texture = std::move(bytes);
    task.converted = [this, path](EntryTask& step, const TextureConversion& conversion) {
        step.notes.Note(conversion.outcome, step.textureName);
        step.notes.Note(conversion.shortfall, step.textureName);
        if (!conversion.HasOutput()) return;
        const OutputTree::InputRecord readingTexture = run_.outputs.RecordInput(path);
        WriteConverted(step.notes, path, conversion);
    };
}

bool PackageRun::ConvertedFileExists(const BinaryReader& texReader, const std::filesystem::path& texFile,
                                    const std::filesystem::path& convertedStem) const
{
    const TextureDescription description = DescribeTexture(*texReader.Section(0, texReader.Size()));
    const std::string extension = OutputExtension(description, run_.options.decode, run_.options.dds);
    if (extension.empty()) return false;
    return run_.outputs.Existing(ConvertedPath(texFile, extension, convertedStem)).present;
}

void PackageRun::ConvertTex(const std::shared_ptr<BinaryReader>& input, const std::filesystem::path& texPath,
                            const std::filesystem::path& convertedStem)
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
    if (run_.options.keepExisting && ConvertedFileExists(*texReader, texReader->File(), convertedStem)) return;
    ConversionSettings settings{run_.options.decode, run_.options.dds, run_.pool, true, run_.options.pngLevel};
    // A PNG made in bands is written while it is made, as WriteWhole would
    // write it once made: the same file and the same lines, and its writing
    // no longer waits for the last band.
    const std::filesystem::path pngPath = ConvertedPath(texReader->File(), "png", convertedStem);
    std::unique_ptr<OutputTree::WholeFile> pngFile;
    std::optional<Outcome> pngNotBegun;
    settings.sendPieces = [&](std::vector<std::vector<std::uint8_t>>& pieces) {
        if (!pngFile && !pngNotBegun) {
            Outcome failure;
            pngFile = run_.outputs.BeginWhole(pngPath, failure);
            if (!pngFile) pngNotBegun = std::move(failure);
        }
        if (!pngFile) return;
        std::vector<OutputTree::Piece> sent;
        AppendPieces(sent, pieces);
        pngFile->Append(sent);
    };
    const TextureConversion converted = ConvertTexture(*texReader, settings);
    run_.Note(converted.outcome, texReader->GetPath());
    run_.Note(converted.shortfall, texReader->GetPath());
    // A file begun for a conversion that failed goes with pngFile.
    if (!converted.HasOutput()) return;
    Notes notes;
    if (converted.sent) {
        // The sink was called, so the file was begun or could not be.
        SayConverted(notes, pngPath);
        notes.Note(pngFile ? pngFile->Finish() : std::move(pngNotBegun).value_or(Outcome::Failed()),
                   ToDisplay(pngPath));
    } else {
        WriteConverted(notes, texReader->File(), converted, convertedStem, texReader.get());
    }
    for (const Notes::Item& item : notes.items) run_.Note(item.outcome, item.file);
}

void PackageRun::SayConverted(Notes& notes, const std::filesystem::path& outputPath) const
{
    if (run_.options.quiet) return;
    Outcome line;
    line.SayOut("convert file: " + QuotedPath(outputPath));
    notes.Note(std::move(line), {});
}

void PackageRun::WriteConverted(Notes& notes, const std::filesystem::path& texFile, const TextureConversion& converted,
                                const std::filesystem::path& convertedStem, BinaryReader* texReader)
{
    const std::filesystem::path outputPath = ConvertedPath(texFile, converted.extension, convertedStem);
    SayConverted(notes, outputPath);
    std::vector<OutputTree::Piece> pieces = {{converted.Data(), converted.HeadSize()}};
    AppendPieces(pieces, converted.tail);
    if (converted.ranges.empty() || !texReader) {
        notes.Note(run_.outputs.WriteWhole(outputPath, pieces), ToDisplay(outputPath));
        return;
    }
    // The rest comes from the texture file, through one small buffer.
    OpenedFile opened = run_.outputs.Open(outputPath);
    if (!opened.outcome.Ok()) {
        notes.Note(opened.outcome, ToDisplay(outputPath));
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
    notes.Note(opened.outcome, ToDisplay(outputPath));
}

}  // namespace PKG
