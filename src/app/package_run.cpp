// The members of the run object that unpack a package and convert its
// textures: the package and texture libraries do the work, the run object
// strings it together and keeps the summary.

#include <ios>

#include "app/extractor.h"
#include "io/path_text.h"
#include "package/entry_extraction.h"
#include "package/package_table.h"
#include "texture/texture_conversion.h"
#include "texture/texture_description.h"

namespace PKG {

void Extractor::ExtractPackage()
{
    if (!reader) return;
    PackageTableRead read = ReadPackageTable(*reader);
    Note(read.outcome, reader->GetPath());
    if (!read.outcome.Ok()) return;
    entries = std::move(read.table.entries);

    outputs_.SetRoot(outDir);
    const OutputTree::InputRecord readingPackage = outputs_.RecordInput(FromNarrow(reader->GetPath()));
    EntryExtraction extraction(*reader, read.table.dataStart, outDir, outputs_, console_, {!options_.quiet, options_.keepExisting});
    for (const PackageEntry& entry : entries) {
        if (!selection_.Selects(entry.name)) continue;
        const Outcome written = extraction.Extract(entry);
        Note(written, ToNarrow(extraction.OutputPath(entry)));
        if (entry.extension != ".tex" || options_.noConvert) continue;
        const std::filesystem::path texPath = extraction.OutputPath(entry);
        // A texture kept from an earlier run is converted from that file when
        // its converted file is missing, so that a second run finishes the
        // job of an interrupted one.
        const bool keptTexture = written.status == Outcome::Status::Kept && outputs_.Existing(texPath).regular;
        if (!written.Ok() && !keptTexture) continue;
        extraction.ReleaseLargeBuffer();
        ConvertTex(texPath);
    }
    // Each replaced file has been named; what it held is missing.
    if (outputs_.ReplacedEarlierFiles() > 0) summary_.Add(Outcome::Failed());
}

bool Extractor::ConvertedFileExists(const BinaryReader& texReader) const
{
    const TextureDescription description = DescribeTexture(*texReader.Section(0, texReader.Size()));
    const std::string extension = OutputExtension(description, options_.decode);
    if (extension.empty()) return false;
    std::filesystem::path outputPath = FromNarrow(texReader.GetPath());
    outputPath.replace_extension(extension);
    return outputs_.Existing(outputPath).present;
}

void Extractor::ConvertTex(const std::filesystem::path& texPath)
{
    // A texture named on the command line is the one thing to convert.
    if (options_.noConvert) return;
    const std::shared_ptr<BinaryReader> texReader = texPath.empty() ? reader : BinaryReader::Open(texPath, console_);
    if (!texReader) {
        summary_.AddUndone();
        return;
    }
    const OutputTree::InputRecord readingTexture = outputs_.RecordInput(FromNarrow(texReader->GetPath()));
    if (options_.keepExisting && ConvertedFileExists(*texReader)) return;
    const TextureConversion converted = ConvertTexture(*texReader, console_, {options_.decode});
    Note(converted.outcome, texReader->GetPath());
    if (!converted.HasOutput()) return;

    std::filesystem::path outputPath = FromNarrow(texReader->GetPath());
    outputPath.replace_extension(converted.extension);
    if (!options_.quiet) console_.Out("convert file: " + QuotedPath(outputPath));
    Note(outputs_.WriteWhole(outputPath, converted.Data(), converted.Size()), ToNarrow(outputPath));
}

}  // namespace PKG
