#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/conversion_pipeline.h"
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

    // Reads the package's entry table into entries and writes every chosen
    // entry below outDir, converting its textures (on the pool, through the
    // run's pipeline, with -j N).
    void Extract(const std::shared_ptr<BinaryReader>& package, const std::filesystem::path& outDir,
                 std::vector<PackageEntry>& entries);

    // Converts the texture at texPath; an empty path converts input itself.
    // The converted file goes beside the texture, or, when convertedStem is
    // given, to convertedStem with "." and the extension appended. With
    // --keep-existing, a texture from before the run (fromBeforeTheRun) whose
    // converted file stands there already is left alone.
    void ConvertTex(const std::shared_ptr<BinaryReader>& input, const std::filesystem::path& texPath,
                    const std::filesystem::path& convertedStem = {}, bool fromBeforeTheRun = true);

    // For the pipeline of -j N: writes an entry read ahead, and its texture's
    // converted file, once everything before it is written.
    void WritePending(PendingEntry& pending);

private:
    // Whether an entry is a texture this run converts.
    bool Converts(const PackageEntry& entry) const;
    // With -j N: the entries are read into the pipeline, which converts their
    // textures on the pool and hands each entry back to WritePending in
    // table order.
    void QueueEntries(const std::shared_ptr<BinaryReader>& package, const std::vector<PackageEntry>& entries,
                      const std::shared_ptr<EntryExtraction>& extraction);
    // Whether the file a texture converts to stands there from before the
    // run (for --keep-existing).
    bool ConvertedFileExists(const BinaryReader& texReader, const std::filesystem::path& convertedStem) const;
    // Writes a texture's converted file beside it, or at convertedStem (see
    // ConvertTex); texFile is the texture's file, and texReader, when the
    // conversion names ranges of it, the reader they are copied from.
    void WriteConverted(const std::filesystem::path& texFile, const TextureConversion& converted,
                        const std::filesystem::path& convertedStem = {}, BinaryReader* texReader = nullptr);

    const RunContext& run_;
};

}  // namespace PKG
