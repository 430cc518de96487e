// Output files on POSIX systems, created without a window between a check and
// its use: every directory below the root is opened relative to the one above
// it with O_NOFOLLOW, and every file is created relative to its directory's
// descriptor with O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing a check has
// seen can be swapped for a link before it is used.
//
// The common case costs what a plain open would: the exclusive create comes
// first, and only when it says that something is there is that looked at and
// removed; and the descriptor of the directory last written to is kept, so
// that the next file in it is one system call away.

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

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
    std::string rootText;
    DirectoryRef root;
    // The directory last written to, by its directories below the root
    // joined with '/' (which no element holds).
    DirectoryRef last;
    std::string lastKey;
    std::size_t lastDepth = 0;
    DirectoryRef OpenRoot(const Placement& placement, Created& created);
    DirectoryRef DirectoryFor(const Placement& placement, Created& created);
};

OutputTree::Native::Native(const std::vector<RecordedInput>& inputs)
    : inputs_(inputs), state_(std::make_unique<State>())
{
}
OutputTree::Native::~Native() = default;

DirectoryRef OutputTree::Native::State::OpenRoot(const Placement& placement, Created& created)
{
    const std::string text = ToNarrow(placement.root);
    if (root && text == rootText) return root;
    root.reset();
    last.reset();
    rootText = text;
    const char* const name = text.empty() ? "." : text.c_str();
    // The root itself is followed: it is the user's choice.
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(placement.root, error);
        fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        struct stat status {};
        const bool exists = stat(name, &status) == 0;
        created.result = exists ? Result::NotADirectory : Result::DirectoryFailed;
        created.isFilesDirectory = placement.directories.empty();
        return nullptr;
    }
    root = std::make_shared<Directory>(fd);
    return root;
}

DirectoryRef OutputTree::Native::State::DirectoryFor(const Placement& placement, Created& created)
{
    if (!OpenRoot(placement, created)) return nullptr;
    const std::vector<std::string>& directories = placement.directories;
    if (directories.empty()) return root;

    std::string key;
    for (const std::string& directory : directories) {
        if (!key.empty()) key += '/';
        key += directory;
    }
    if (last && key == lastKey) return last;

    // Walk on from the last directory when the new one lies below it, from
    // the root otherwise.
    DirectoryRef start = root;
    std::size_t depth = 0;
    if (last && key.size() > lastKey.size() && key.compare(0, lastKey.size(), lastKey) == 0 &&
        key[lastKey.size()] == '/') {
        start = last;
        depth = lastDepth;
    }
    int current = start->fd();
    int owned = -1;
    for (; depth < directories.size(); ++depth) {
        const int next = OpenChild(current, directories[depth], created.result);
        if (owned >= 0) close(owned);
        if (next < 0) {
            created.isFilesDirectory = depth + 1 == directories.size();
            return nullptr;
        }
        current = owned = next;
    }
    if (owned >= 0) {
        last = std::make_shared<Directory>(owned);
        lastKey = std::move(key);
        lastDepth = directories.size();
    }
    return last;
}

namespace {

bool IsInput(const std::vector<RecordedInput>& inputs, const struct stat& status)
{
    const FileIdentity standing{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    for (const RecordedInput& input : inputs)
        if (input.identity == standing) return true;
    return false;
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
    const DirectoryRef directory = state_->DirectoryFor(placement, created);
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
    const std::string rootText = ToNarrow(placement.root);
    // The root is followed, as by Create; it is opened again only when
    // Create has not opened it yet.
    DirectoryRef directory = state_->root && rootText == state_->rootText ? state_->root : nullptr;
    if (!directory) {
        const int fd = open(rootText.empty() ? "." : rootText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return standing;
        directory = std::make_shared<Directory>(fd);
    }
    for (const std::string& name : placement.directories) {
        const int fd = openat(directory->fd(), name.c_str(), kDirectoryFlags);
        if (fd < 0) return standing;
        directory = std::make_shared<Directory>(fd);
    }
    struct stat status {};
    if (!StatAt(directory->fd(), placement.name, status) || S_ISDIR(status.st_mode)) return standing;
    standing.present = true;
    standing.regular = S_ISREG(status.st_mode);
    if (standing.regular) standing.size = static_cast<std::uint64_t>(status.st_size);
    return standing;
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
