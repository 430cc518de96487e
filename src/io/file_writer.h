#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/interruption.h"
#include "io/outcome.h"
#include "io/output_file.h"

namespace PKG {

// Writes one output file that OutputTree has opened (see output_tree.h for
// how files are created). A writer without a file is closed: writes do
// nothing and Close() fails.
//
// A write or close that fails comes out once, when the writer is closed: the
// outcome of Close() is Failed with the line "could not write file: <path>",
// and the incomplete file is removed. A writer destroyed while open closes
// its file the same way, and nobody hears of a failure.
class FileWriter {
public:
    FileWriter() = default;
    // bytesWritten, when given, grows by every byte written successfully;
    // it is shared, since a writer may outlive the tree that opened it, and
    // counts for every writer of the tree, on any thread.
    // registered: the file on the interruption's registry, taken off once
    // the file is complete or removed.
    FileWriter(std::unique_ptr<OutputFile> file, Interruption::Registered registered, std::string narrowPath,
               std::shared_ptr<std::atomic<std::uint64_t>> bytesWritten = nullptr);

    FileWriter(FileWriter&&) noexcept = default;
    // Closes the file held before, if any.
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    bool IsOpen() const { return file_ != nullptr; }

    // Writes count bytes of the string in one write; a count of 0 writes all.
    void Write(const std::string& bytes, std::size_t count = 0);
    void Write(const char* bytes, std::size_t count);

    // Marks the file as not complete: Close() then fails and removes it.
    void Fail() { failed_ = true; }

    // Closes the file. Done when it was open and every byte reached it;
    // otherwise Failed and, if the file had been opened, it is gone (with the
    // line "could not write file: <path>" then).
    Outcome Close();

    // A file closed complete and still on the interruption's registry, to
    // be moved into place by its owner.
    struct Closed {
        std::unique_ptr<OutputFile> file;
        Interruption::Registered registered;
    };
    // Closes the file as Close() does, but hands it over still registered:
    // an interruption removes it until the registration goes. No file when
    // Close() would fail; the outcome says why then.
    Said<std::optional<Closed>> CloseForMove();

    // For tests: called between two writes of one file (large writes go to
    // the system in pieces of kWritePiece bytes), so that a test can interrupt a run in the middle of a
    // file without relying on timing. Null for none.
    using BetweenWrites = void (*)();
    static constexpr std::size_t kWritePiece = 1u << 20;
    static void SetBetweenWritesHook(BetweenWrites hook);

private:
    std::unique_ptr<OutputFile> file_;
    // An interruption removes the file while it is being written.
    Interruption::Registered registered_;
    std::string narrowPath_;
    std::shared_ptr<std::atomic<std::uint64_t>> bytesWritten_;
    bool failed_ = false;
};

}  // namespace PKG
