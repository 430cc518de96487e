#pragma once

// The platform's half of OutputTree, one source file per platform:
// output_tree_posix.cpp walks with descriptors, output_tree_windows.cpp with
// the file functions' own checks, output_tree_portable.cpp with the standard
// path library's.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/file_identity.h"
#include "io/output_file.h"
#include "io/output_tree.h"

namespace PKG {

// Where a file goes: a root that is followed as it is, the directories below
// it, each one element, and the file's name.
struct Placement {
    std::filesystem::path root;
    std::vector<std::string> directories;
    std::string name;
};

// A file the run reads, recorded while it is read: nothing is written over
// it, whatever name an output reaches it by.
struct RecordedInput {
    int id = 0;
    std::filesystem::path path;
    // As IdentityOf gives it; empty when the file cannot be examined.
    std::optional<FileIdentity> identity;
};

// The inputs recorded now; threads record, forget and look at them at once.
class RecordedInputs {
public:
    // The new input's id, for Remove().
    int Add(std::filesystem::path path, std::optional<FileIdentity> identity)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const int id = nextId_++;
        inputs_.push_back({id, std::move(path), identity});
        return id;
    }
    void Remove(int id)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(inputs_, [id](const RecordedInput& input) { return input.id == id; });
    }
    // Whether test holds for one of the inputs; the list stays as it is
    // while they are tested.
    template <typename Test>
    bool Any(Test&& test) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const RecordedInput& input : inputs_)
            if (test(input)) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedInput> inputs_;
    int nextId_ = 1;
};

// Every member may be called from several threads at once (see OutputTree).
class OutputTree::Native {
public:
    enum class Result {
        Created,         // nothing stood at the path
        Replaced,        // something stood there and was removed
        LinkInTheWay,    // one of the directories is a symbolic link
        IsInput,         // the path names an input of the run
        DirectoryFailed, // a directory on the way cannot be made or opened
        NotADirectory,   // one of the directories exists and is no directory
        FileFailed,      // the file itself cannot be created
    };
    struct Created {
        Result result = Result::FileFailed;
        // Set for Created and Replaced.
        std::unique_ptr<OutputFile> file;
        // For NotADirectory: it is the file's own directory, not one above.
        bool isFilesDirectory = false;
    };

    // inputs: the run's inputs, kept by the tree, as they are now.
    explicit Native(const RecordedInputs& inputs);
    ~Native();

    Created Create(const Placement& placement);

    // What stands at placement's name, walked to as Create walks, without
    // creating anything or following any link below the root: nothing when
    // a directory on the way is missing, is no directory, or is a link
    // (Create refuses the file then).
    OutputTree::Standing Look(const Placement& placement);

    // The bytes of the regular file at placement's name, walked to as Look
    // walks, opened without following a link and read by that open file
    // alone; nothing unless it is a regular file of at most maxSize bytes
    // that reads whole, with the size it had when it was opened. Throws
    // std::bad_alloc when its bytes find no memory.
    std::optional<std::string> Read(const Placement& placement, std::uint64_t maxSize);

    // Renames a file that Create made, complete and closed, to placement's
    // name in the same directory, replacing whatever stands there unless it
    // is a directory (FileFailed) or an input of the run (IsInput): Created
    // when nothing stood there, Replaced when something did, and FileFailed
    // when the rename fails. The file is left where it was unless it gives
    // Created or Replaced. With onlyCheck, nothing is renamed: the result
    // says what the rename would meet.
    Result MoveInto(OutputFile& file, const Placement& placement, bool onlyCheck = false);

    // The key under which a file's path (directories and name joined with
    // '/') is remembered among the files written: two paths have one key
    // exactly when the file system takes them for one file.
    static std::string CollisionKey(const std::string& joined);

private:
    const RecordedInputs& inputs_;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace PKG
