#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/entry_pipeline.h"
#include "app/run_context.h"
#include "io/binary_reader.h"
#include "package/entry_extraction.h"
#include "package/package_entry.h"
#include "texture/texture_conversion.h"

namespace PKG {

// Unpacks packages and converts textures for one run: the package and
// texture libraries do the work, this strings it together and notes every
// outcome in the run's summary. It keeps nothing of a package between two
// calls; what it works on comes as parameters.
class PackageRun {
public:
    explicit PackageRun(const RunContext& run) : run_(run) {}

    // Reads the package's entry table into entries and hands every chosen
    // entry to the run's pipeline (entry_pipeline.h), which writes it below
    // outDir and converts its texture.
    void Extract(const std::shared_ptr<BinaryReader>& package, const std::filesystem::path& outDir,
                 std::vector<PackageEntry>& entries);

    // Converts the texture at texPath, an input of the run; an empty path
    // converts input itself. The converted file goes beside the texture, or,
    // when convertedStem is given, to convertedStem with "." and the
    // extension appended. With --keep-existing, a texture whose converted
    // file stands there already is left alone.
    void ConvertTex(const std::shared_ptr<BinaryReader>& input, const std::filesystem::path& texPath,
                    const std::filesystem::path& convertedStem = {});

private:
    // Whether an entry is a texture this run converts.
    bool Converts(const PackageEntry& entry) const;
    // The pipeline's first step for an entry: writes it, and sets the
    // task's texture when it is to be converted.
    void WriteEntry(EntryTask& task, const EntryExtraction& extraction, const PackageEntry& entry,
                    const EntryExtraction::EntryBytes& got, std::shared_ptr<const HeldBytes> bytes);
    // Whether the file the texture read by texReader converts to, beside
    // texFile or at convertedStem, stands there from before the run (for
    // --keep-existing).
    bool ConvertedFileExists(const BinaryReader& texReader, const std::filesystem::path& texFile,
                             const std::filesystem::path& convertedStem) const;
    // Writes a texture's converted file beside it, or at convertedStem (see
    // ConvertTex), saying its lines into notes; texFile is the texture's
    // file, and texReader, when the conversion names ranges of it, the
    // reader they are copied from.
    void WriteConverted(Notes& notes, const std::filesystem::path& texFile, const TextureConversion& converted,
                        const std::filesystem::path& convertedStem = {}, BinaryReader* texReader = nullptr);
    // The line that says a converted file is written, unless the run is quiet.
    void SayConverted(Notes& notes, const std::filesystem::path& outputPath) const;

    const RunContext& run_;
};

}  // namespace PKG
