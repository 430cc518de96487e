#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "io/outcome.h"

namespace PKG {

// A regular file opened to be read whole: opened without following a link
// at its path (O_NOFOLLOW; on Windows a reparse point is refused), its size
// taken from the open descriptor, and read by that descriptor alone, so that
// what was checked is what is read.
class SourceFile {
public:
    // The open file; or none, with the outcome "could not open file" or
    // "not a regular file" (the caller adds the path).
    struct Opened {
        std::unique_ptr<SourceFile> file;
        Outcome outcome;
    };
    static Opened Open(const std::filesystem::path& path);

    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The size when the file was opened.
    std::uint64_t Size() const { return size_; }

    // Reads up to count bytes into buffer; the number read, 0 at the end of
    // the file; -1 on a read error.
    std::int64_t Read(char* buffer, std::size_t count);

    // After Size() bytes have been read: whether the file still has that
    // size and nothing more to read.
    bool EndsAtItsSize();

    struct Native;

private:
    explicit SourceFile(std::unique_ptr<Native> native, std::uint64_t size);
    std::unique_ptr<Native> native_;
    std::uint64_t size_ = 0;
};

}  // namespace PKG
