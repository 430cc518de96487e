#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "io/console.h"
#include "package/package_entry.h"

namespace PKG {

// One run of the program. Construction performs the whole run: it reads the
// command line, opens the input, fixes the output directory and calls Run().
// Afterwards ExitStatus() tells whether everything asked for was done.
class Extractor {
public:
    // How a run waits for a key press before its early endings (the usage
    // text, an input that cannot be opened).
    using KeyWait = std::function<void()>;

    Extractor(int argc, const char* const* argv);
    Extractor(int argc, const char* const* argv, Console& console, KeyWait waitForKey);

    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // 0 when the run did everything it was asked, 1 when it ended early or
    // left something undone.
    int ExitStatus() const { return incomplete_ ? 1 : 0; }

    void Run();
    // Writes every entry of the input package below outDir.
    void ExtractPackage();
    // Converts the texture at texPath; an empty path converts the input itself.
    void ConvertTex(const std::filesystem::path& texPath);

private:
    void Start(int argc, const char* const* argv);
    void WriteEntry(const PackageEntry& entry, std::uint64_t dataStart);

    std::shared_ptr<BinaryReader> reader;
    std::filesystem::path outDir;
    std::vector<PackageEntry> entries;

    Console& console_;
    KeyWait waitForKey_;
    bool incomplete_ = false;
    // Entry bytes pass through this one buffer, which only ever grows.
    std::string entryBuffer_;
};

}  // namespace PKG
