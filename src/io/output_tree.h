#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/file_writer.h"
#include "io/outcome.h"

namespace PKG {

// Where a file goes: its directories below a root, and its name.
struct Placement;
// The inputs of the run, which no output may land on.
class RecordedInputs;

struct OpenedFile {
    // Done when the writer holds a new, empty regular file; Replaced when a
    // file this run had written before stood at the path and is gone (part of
    // what the run was asked to write is lost), with its line. Failed, with
    // its line, when something in the way must not be written through, or
    // the file or a directory on the way cannot be made; the writer is
    // closed then.
    Outcome outcome = Outcome::Failed();
    FileWriter writer;
};

// Creates the run's output files, below an output directory that may already
// hold anything, someone else's links included.
//
// The output directory (the root) and what lies above it are the user's
// choice and are followed as they are; the root is created when it is
// missing. Below it nothing is followed:
//   - a symbolic link met as a directory on the way to a file refuses that
//     file: "refused entry, a symbolic link is in the way: <path>";
//   - whatever stands at the file's own path and is not a directory (a file,
//     a hard link, a symbolic link, a FIFO, a device) is removed, never
//     opened, and a new regular file is created in its place, exclusively;
//   - a file that is one of the run's inputs (same file, compared before
//     anything is removed) is refused: "refused entry, it is the input file:
//     <path>";
//   - replacing a file this run wrote before is said, "replacing a file
//     written earlier in this run: <path>", and the outcome is Replaced.
// Failures keep their lines: "cound not create file: <path>" and "could not
// create directory: <directory of the file>". Missing directories are made
// one by one, at any depth.
//
// A path that does not lie below the root (a texture converted on its own)
// is created in its own directory, which is then taken as the root.
//
// Threads: once the root is set, several threads may use one tree at once
// (Open, WriteWhole, Existing, ReadExisting, RecordInput and the records'
// end, BytesWritten, and the writers Open hands out), as long as no two of
// them work on the same path at the same time; that order is the caller's.
// They may create files in one directory, and the same missing directories,
// at the same moment: each directory is made once, and nothing is refused
// that one thread alone would have made. SetRoot and WhenFileCreated are
// called while no other thread uses the tree (WhenFileCreated may also be
// called at any time to change the hook, see there).
class OutputTree {
public:
    OutputTree();
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Paths below root are created by walking down from it.
    void SetRoot(const std::filesystem::path& root);
    bool HasRoot() const { return hasRoot_; }

    // While it lives, the file at `input` counts as an input of the run.
    class InputRecord {
    public:
        InputRecord(RecordedInputs& inputs, int id) : inputs_(&inputs), id_(id) {}
        InputRecord(InputRecord&& other) noexcept : inputs_(other.inputs_), id_(other.id_) { other.inputs_ = nullptr; }
        InputRecord& operator=(InputRecord&&) = delete;
        ~InputRecord();

    private:
        RecordedInputs* inputs_;
        int id_;
    };
    [[nodiscard]] InputRecord RecordInput(const std::filesystem::path& input);

    // Opens a new file at path; the result says what happened, with the
    // lines to print for it.
    OpenedFile Open(const std::filesystem::path& path);

    // Writes size bytes to a file at path that is there whole or not at
    // all: written under a temporary name in the same directory,
    // ".<name>.kravel.tmp", which is created as Open() creates a file
    // (whatever stands there, a leftover of a killed run, is removed), and
    // renamed over path once complete and closed, with the checks Open()
    // makes of path: a directory stays ("cound not create file: <path>"), an
    // input of the run is refused, anything else is replaced. Failed, with
    // its line, when the file was not written, and the temporary file is
    // gone then; Replaced, with its line, as for Open().
    Outcome WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size);
    // The same for a file written in pieces, one after the other.
    struct Piece {
        const char* data;
        std::size_t size;
    };
    Outcome WriteWhole(const std::filesystem::path& path, const std::vector<Piece>& pieces);

    // The same file begun before its pieces are all there: they are written
    // as they come, and the file is at its path, whole, once Finish() says
    // so. Until then it lies under its temporary name, which an interruption
    // removes, as does the end of a WholeFile left unfinished.
    class WholeFile;
    // What WriteWhole does before it writes: the file begun; or none, and
    // `failure` the outcome WriteWhole gives then.
    std::unique_ptr<WholeFile> BeginWhole(const std::filesystem::path& path, Outcome& failure);

    // What stands at path, unless this run wrote it, looked up with the walk
    // that creation makes: no link below the root is followed, so that a
    // file behind a link in the way is not present (creation refuses it),
    // and a link at path is present itself. A directory, or nothing, is not
    // present.
    struct Standing {
        bool present = false;
        bool regular = false;
        std::uint64_t size = 0;
    };
    Standing Existing(const std::filesystem::path& path) const;

    // The key by which the file system tells one name of a directory from
    // another: the name itself, or on Windows its upper case. Two elements
    // with one key are one file or directory.
    static std::string NameKey(const std::string& name);

    // The whole regular file standing at path, of at most maxSize bytes,
    // walked to as Existing() walks (no link below the root is followed)
    // and read by the descriptor that was checked, never by its name. A file
    // this run wrote is read as well. Anything else (a link at the path or on
    // the way, no regular file, one larger than maxSize, a read error, a
    // file that changes its size while it is read, too little memory) gives
    // no value and the outcome Failed with the line "Failed to open file
    // <path>".
    Said<std::string> ReadExisting(const std::filesystem::path& path, std::uint64_t maxSize) const;

    // Bytes written so far to the files this tree created.
    std::uint64_t BytesWritten() const { return bytesWritten_->load(std::memory_order_relaxed); }
    // Called each time a file has been created, before it is written: a run
    // that shows how far it has come looks at BytesWritten() then. The hook
    // runs on whatever thread created the file, one call at a time; once
    // WhenFileCreated returns, no call of the hook it replaced is running,
    // so the hook must not call WhenFileCreated itself.
    void WhenFileCreated(std::function<void()> hook);

    // The platform's half: descriptors or paths.
    class Native;

private:
    // Remembers a file made at key: Replaced, with its line, when something
    // stood there that this run had written; Done otherwise.
    Outcome NoteWritten(const std::string& key, bool replacedSomething, const std::string& narrow);
    // Where a path is created, and its key among the files written.
    std::optional<std::pair<Placement, std::string>> Locate(const std::filesystem::path& path) const;
    // Marks key as being created now, once no other thread is creating a
    // file under it; Release() gives it back.
    void Claim(const std::string& key);
    void Release(const std::string& key);
    class ClaimHeld;
    void FileCreated();

    std::filesystem::path root_;
    bool hasRoot_ = false;
    // The inputs recorded now, by identity (io/file_identity.h).
    std::unique_ptr<RecordedInputs> inputs_;
    std::unique_ptr<Native> native_;
    mutable std::mutex writtenMutex_;
    // Every file this run has created, by its path relative to the root.
    std::unordered_set<std::string> written_;
    // The keys of the files being created right now: a temporary name that
    // another thread writes under is not taken again, nor replaced by a file
    // that happens to bear it until that thread is done with it.
    std::unordered_set<std::string> claimed_;
    std::condition_variable released_;
    std::shared_ptr<std::atomic<std::uint64_t>> bytesWritten_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::mutex hookMutex_;
    std::function<void()> fileCreated_;
};

class OutputTree::WholeFile {
public:
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Writes the pieces after those before; one call at a time, on any
    // thread.
    void Append(const std::vector<Piece>& pieces);
    // Closes the file and moves it to its path: WriteWhole's outcome. Once.
    Outcome Finish();

private:
    friend class OutputTree;
    struct State;
    explicit WholeFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace PKG
