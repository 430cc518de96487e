#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "io/interruption.h"
#include "io/outcome.h"
#include "io/output_file.h"

namespace PKG {

// A file that appears under its final path complete or not at all. It is
// written under a temporary name in the final path's own directory,
//
//     .<final name>.kravel-<process id>-<sequence>.tmp
//
// (the final name cut to its first 128 bytes, or 64 UTF-16 units on
// Windows, so that long names stay within the system's limit; <sequence>
// counts up within the process, and the next one is tried while a name is
// taken), created exclusively and without following a link (O_CREAT |
// O_EXCL | O_NOFOLLOW; CREATE_NEW on Windows), and renamed over the final
// path once it is complete: rename() replaces whatever stands there, a link
// itself rather than what it names; on Windows MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, after clearing the read-only attribute of a
// file in the way. The directory that holds the final path, and what lies
// above it, are the caller's choice and are followed as they are.
//
// A staged file that is not committed is removed: on failure, when it is
// destroyed, and by an interruption (while it is open it is the file that
// Interruption removes). Writes go straight to the system.
class StagedFile final : public OutputFile {
public:
    // The temporary file, created beside finalPath; or, with no file, the
    // outcome "cound not create file" (the caller adds the final path).
    struct Created {
        std::unique_ptr<StagedFile> file;
        Outcome outcome;
    };
    static Created Create(const std::filesystem::path& finalPath);

    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool Write(const char* bytes, std::size_t count) override;
    // Closes the temporary file; Commit() does it too.
    bool Close() override;
    // Removes the temporary file. Safe in a signal handler on POSIX systems.
    void Remove() override;

    // Closes the file and renames it into place. On failure (a write or the
    // close failed before, or the rename fails) the temporary file is
    // removed and the outcome is "could not write file" (the caller adds the
    // final path).
    Outcome Commit();

    const std::filesystem::path& FinalPath() const { return finalPath_; }
    const std::filesystem::path& TemporaryPath() const { return temporaryPath_; }

    // The temporary name for a final name and a sequence number, as above.
    static std::filesystem::path TemporaryName(const std::filesystem::path& finalName, unsigned sequence);

    struct Native;

private:
    explicit StagedFile(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
    std::filesystem::path finalPath_;
    std::filesystem::path temporaryPath_;
    // Taken off once the file is committed or removed.
    Interruption::Registered registered_;
    bool failed_ = false;
    // Committed or removed; an interruption's Remove() may set it too.
    std::atomic<bool> done_{false};
};

}  // namespace PKG
