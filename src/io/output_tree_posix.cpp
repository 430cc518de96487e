// Output files on POSIX systems, created without a window between a check and
// its use: every directory below the root is opened relative to the one above
// it with O_NOFOLLOW, and every file is created relative to its directory's
// descriptor with O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing a check has
// seen can be swapped for a link before it is used.
//
// The common case costs what a plain open would: the exclusive create comes
// first, and only when it says that something is there is that looked at and
// removed; and the descriptors of the directories last written to are kept,
// so that the next file in one of them is one system call away.
//
// Threads: only the kept descriptors are shared, under a lock that is held
// to look one up or to keep one, never over a system call; the walk, the
// creation and the writes run side by side. A directory that another thread
// makes at the same moment is as good as one made here.

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "io/output_tree_native.h"
#include "io/path_text.h"

namespace PKG {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// An open directory; shared by the tree's cache and the files created in it,
// which need it to remove themselves.
class Directory {
public:
    explicit Directory(int fd) : fd_(fd) {}
    ~Directory() { close(fd_); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};
using DirectoryRef = std::shared_ptr<const Directory>;

class DescriptorFile final : public OutputFile {
public:
    DescriptorFile(int fd, DirectoryRef directory, std::string name)
        : fd_(fd), directory_(std::move(directory)), name_(std::move(name))
    {
    }
    ~DescriptorFile() override
    {
        if (fd_ >= 0) close(fd_);
    }

    bool Write(const char* bytes, std::size_t count) override
    {
        while (count > 0) {
            const ssize_t wrote = write(fd_, bytes, count);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            bytes += wrote;
            count -= static_cast<std::size_t>(wrote);
        }
        return true;
    }

    bool Close() override
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

    void Remove() override { unlinkat(directory_->fd(), name_.c_str(), 0); }

    int DirectoryFd() const { return directory_->fd(); }
    const std::string& Name() const { return name_; }

private:
    int fd_;
    DirectoryRef directory_;
    std::string name_;
};

using Result = OutputTree::Native::Result;

// A descriptor closed when it goes, for walks that may end early.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() { Reset(-1); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void Reset(int fd)
    {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// What stands at name in the directory, without following it.
bool StatAt(int directory, const std::string& name, struct stat& status)
{
    return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the directory name below parent, making it when it is missing. A
// negative result is -1 with result set to why.
int OpenChild(int parent, const std::string& name, Result& result)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openat(parent, name.c_str(), kDirectoryFlags);
        if (fd >= 0) return fd;
        if (errno != ENOENT || attempt > 0) break;
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            result = Result::DirectoryFailed;
            return -1;
        }
    }
    struct stat status {};
    if (!StatAt(parent, name, status))
        result = Result::DirectoryFailed;
    else if (S_ISLNK(status.st_mode))
        result = Result::LinkInTheWay;
    else
        result = Result::NotADirectory;
    return -1;
}

}  // namespace

struct OutputTree::Native::State {
    // A directory below a root, by the root as given and its directories
    // below it joined with '/' (which no element holds): empty for the root
    // itself.
    struct Kept {
        std::string root;
        std::string key;
        std::size_t depth = 0;
        DirectoryRef directory;
    };
    // Enough for the directories that several writer threads fill at once
    // and for a tree written depth first, few enough to look through.
    static constexpr std::size_t kKeptDirectories = 16;

    // The directory of placement, or the nearest one above it that is kept
    // (the root at least, when it is kept), and its depth; none when nothing
    // on the way is.
    struct Start {
        DirectoryRef directory;
        std::size_t depth = 0;
    };
    Start Nearest(const std::string& rootText, const std::string& key);
    void Keep(Kept kept);

    // The directory placement's file goes in: walked to from the nearest
    // kept one, the directories made on the way with create (and the
    // directory kept), or only opened without. Null, with created's result
    // and isFilesDirectory set, when the walk fails.
    DirectoryRef DirectoryFor(const Placement& placement, Created& created, bool create);

    std::mutex mutex;
    // Most recently used first.
    std::vector<Kept> kept;
};

OutputTree::Native::Native(const RecordedInputs& inputs) : inputs_(inputs), state_(std::make_unique<State>()) {}
OutputTree::Native::~Native() = default;

namespace {

std::string JoinedDirectories(const std::vector<std::string>& directories)
{
    std::string key;
    for (const std::string& directory : directories) {
        if (!key.empty()) key += '/';
        key += directory;
    }
    return key;
}

// Whether the directory at above lies on the way to the one at key, or is
// it.
bool IsOnTheWay(const std::string& above, const std::string& key)
{
    if (above.empty() || above == key) return true;
    return key.size() > above.size() && key.compare(0, above.size(), above) == 0 && key[above.size()] == '/';
}

// Opens the root, which is followed as it is: it is the user's choice. With
// create, it is made when missing.
int OpenRootDirectory(const std::filesystem::path& root, const std::string& rootText, bool create)
{
    const char* const name = rootText.empty() ? "." : rootText.c_str();
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // Another thread may make it at the same moment: only the second
        // open says whether it is there.
        std::error_code error;
        std::filesystem::create_directories(root, error);
        fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

}  // namespace

OutputTree::Native::State::Start OutputTree::Native::State::Nearest(const std::string& rootText,
                                                                    const std::string& key)
{
    const std::lock_guard<std::mutex> lock(mutex);
    auto best = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->root == rootText && (best == kept.end() || it->depth > best->depth) && IsOnTheWay(it->key, key))
            best = it;
    if (best == kept.end()) return {};
    // The most recently used stays longest.
    std::rotate(kept.begin(), best, best + 1);
    return {kept.front().directory, kept.front().depth};
}

void OutputTree::Native::State::Keep(Kept directory)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have walked to the same directory meanwhile: one
    // descriptor of it is enough.
    for (const Kept& present : kept)
        if (present.root == directory.root && present.key == directory.key) return;
    kept.insert(kept.begin(), std::move(directory));
    if (kept.size() > kKeptDirectories) kept.pop_back();
}

DirectoryRef OutputTree::Native::State::DirectoryFor(const Placement& placement, Created& created, bool create)
{
    const std::string rootText = ToNarrow(placement.root);
    const std::vector<std::string>& directories = placement.directories;
    std::string key = JoinedDirectories(directories);

    Start start = Nearest(rootText, key);
    if (!start.directory) {
        const int fd = OpenRootDirectory(placement.root, rootText, create);
        if (fd < 0) {
            struct stat status {};
            const bool exists = stat(rootText.empty() ? "." : rootText.c_str(), &status) == 0;
            created.result = exists ? Result::NotADirectory : Result::DirectoryFailed;
            created.isFilesDirectory = directories.empty();
            return nullptr;
        }
        start = {std::make_shared<Directory>(fd), 0};
        if (create) Keep(Kept{rootText, std::string(), 0, start.directory});
    }
    if (start.depth == directories.size()) return start.directory;

    int current = start.directory->fd();
    OwnedFd owned;
    for (std::size_t depth = start.depth; depth < directories.size(); ++depth) {
        int next = -1;
        if (create) {
            next = OpenChild(current, directories[depth], created.result);
        } else {
            next = openat(current, directories[depth].c_str(), kDirectoryFlags);
            if (next < 0) created.result = Result::DirectoryFailed;
        }
        if (next < 0) {
            created.isFilesDirectory = depth + 1 == directories.size();
            return nullptr;
        }
        owned.Reset(next);
        current = next;
    }
    auto directory = std::make_shared<const Directory>(owned.release());
    if (create) Keep(Kept{rootText, std::move(key), directories.size(), directory});
    return directory;
}

namespace {

bool IsInput(const RecordedInputs& inputs, const struct stat& status)
{
    const FileIdentity standing{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return inputs.Any([&](const RecordedInput& input) { return input.identity == standing; });
}

}  // namespace

namespace {

// The walk could go on below any depth; a path that the system would not
// take whole fails at the file, as it would by its name, so that the tree
// holds nothing that cannot be named.
bool FitsInAPath(const Placement& placement)
{
    std::size_t length = ToNarrow(placement.root).size() + 1 + placement.name.size();
    for (const std::string& directory : placement.directories) length += directory.size() + 1;
    return length < PATH_MAX;
}

}  // namespace

OutputTree::Native::Created OutputTree::Native::Create(const Placement& placement)
{
    Created created;
    if (!FitsInAPath(placement)) return created;
    const DirectoryRef directory = state_->DirectoryFor(placement, created, true);
    if (!directory) return created;
    const int dirFd = directory->fd();
    const char* const name = placement.name.c_str();

    created.result = Result::Created;
    int fd = openat(dirFd, name, kNewFileFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat status {};
        if (!StatAt(dirFd, placement.name, status) || S_ISDIR(status.st_mode)) {
            created.result = Result::FileFailed;
            return created;
        }
        if (IsInput(inputs_, status)) {
            created.result = Result::IsInput;
            return created;
        }
        created.result = Result::Replaced;
        if (unlinkat(dirFd, name, 0) == 0) fd = openat(dirFd, name, kNewFileFlags, 0666);
    }
    if (fd < 0) {
        created.result = Result::FileFailed;
        return created;
    }
    created.file = std::make_unique<DescriptorFile>(fd, directory, placement.name);
    return created;
}

OutputTree::Standing OutputTree::Native::Look(const Placement& placement)
{
    OutputTree::Standing standing;
    Created ignored;
    const DirectoryRef directory = state_->DirectoryFor(placement, ignored, false);
    if (!directory) return standing;
    struct stat status {};
    if (!StatAt(directory->fd(), placement.name, status) || S_ISDIR(status.st_mode)) return standing;
    standing.present = true;
    standing.regular = S_ISREG(status.st_mode);
    if (standing.regular) standing.size = static_cast<std::uint64_t>(status.st_size);
    return standing;
}

std::optional<std::string> OutputTree::Native::Read(const Placement& placement, std::uint64_t maxSize)
{
    Created ignored;
    const DirectoryRef directory = state_->DirectoryFor(placement, ignored, false);
    if (!directory) return std::nullopt;
    // Looked at before it is opened, so that no device is ever opened; and
    // O_NONBLOCK, so that a FIFO put in its place meanwhile does not hang
    // the open. What is read is what the descriptor says it is.
    struct stat status {};
    if (!StatAt(directory->fd(), placement.name, status) || !S_ISREG(status.st_mode)) return std::nullopt;
    const OwnedFd file(openat(directory->fd(), placement.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > maxSize || size > std::string().max_size()) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Shorter than it was when opened: not the file that was checked.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    // Nor one that grew meanwhile.
    char probe = 0;
    ssize_t more = 0;
    do more = read(file.get(), &probe, 1);
    while (more < 0 && errno == EINTR);
    if (more != 0) return std::nullopt;
    return bytes;
}

OutputTree::Native::Result OutputTree::Native::MoveInto(OutputFile& file, const Placement& placement, bool onlyCheck)
{
    const auto& made = static_cast<const DescriptorFile&>(file);
    const int dirFd = made.DirectoryFd();
    Result result = Result::Created;
    struct stat status {};
    if (StatAt(dirFd, placement.name, status)) {
        if (S_ISDIR(status.st_mode)) return Result::FileFailed;
        // What a link names is not looked at: the rename replaces the link.
        if (IsInput(inputs_, status)) return Result::IsInput;
        result = Result::Replaced;
    } else if (errno != ENOENT || !FitsInAPath(placement)) {
        return Result::FileFailed;
    }
    if (onlyCheck) return result;
    if (renameat(dirFd, made.Name().c_str(), dirFd, placement.name.c_str()) != 0) return Result::FileFailed;
    return result;
}

// Names are compared byte for byte, as the file system does.
std::string OutputTree::Native::CollisionKey(const std::string& joined)
{
    return joined;
}

}  // namespace PKG
