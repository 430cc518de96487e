// Staged files on POSIX systems: the final path's directory is opened once,
// and the temporary file is created, renamed and removed relative to its
// descriptor, so that the three steps act on the same directory even when a
// name above it changes meanwhile.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "io/staged_file.h"

namespace PKG {
namespace {

constexpr std::size_t kKeptNameBytes = 128;
// Bounds the tries in one Create() call when the names it draws are already taken.
constexpr unsigned kAttempts = 1000;
// Shared by all staged files of the process. The atomic increment gives two threads different
// numbers even when both write to the same final name.
std::atomic<unsigned> nextSequence{0};

}  // namespace

struct StagedFile::Native {
    int directory = -1;
    int fd = -1;
    std::string temporaryName;
    std::string finalName;

    // Runs after the StagedFile destructor's body, so the directory descriptor is still open when
    // Remove() needs it there.
    ~Native()
    {
        if (fd >= 0) close(fd);
        if (directory >= 0) close(directory);
    }
};

std::filesystem::path StagedFile::TemporaryName(const std::filesystem::path& finalName, unsigned sequence)
{
    // Final name "a.png" in process 42 with sequence 7 gives ".a.png.kravel-42-7.tmp"; a 300-byte
    // name contributes only its first 128 bytes.
    const std::string name = finalName.native().substr(0, kKeptNameBytes);
    return "." + name + ".kravel-" + std::to_string(getpid()) + "-" + std::to_string(sequence) + ".tmp";
}

StagedFile::StagedFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}

StagedFile::Created StagedFile::Create(const std::filesystem::path& finalPath)
{
    Created created{nullptr, Outcome::Failed("cound not create file")};
    const std::filesystem::path finalName = finalPath.filename();
    // A path ending in a slash has an empty filename, so it is turned down here along with the dot
    // names.
    if (finalName.empty() || finalName == "." || finalName == "..") return created;
    std::filesystem::path parent = finalPath.parent_path();
    // A bare "a.png" has no parent path, and open() fails on an empty string.
    if (parent.empty()) parent = ".";

    auto native = std::make_unique<Native>();
    native->finalName = finalName.native();
    native->directory = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (native->directory < 0) return created;

    std::unique_ptr<StagedFile> file(new StagedFile(std::move(native)));
    file->finalPath_ = finalPath;
    // A creation in progress: no interruption can come between
    // the file's creation and its registration.
    Interruption::Creating creating;
    Native& state = *file->native_;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = TemporaryName(finalName, nextSequence.fetch_add(1)).native();
        // Stored before the file exists, so that Remove() has the right name from the moment of
        // registration.
        state.temporaryName = name;
        state.fd = openat(state.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (state.fd >= 0) {
            file->temporaryPath_ = finalPath.parent_path() / name;
            file->registered_ = creating.Created(*file);
            created.file = std::move(file);
            created.outcome = Outcome::Done();
            return created;
        }
        // Only a taken name is worth another number; an error such as a missing permission would
        // come back for each one.
        if (errno != EEXIST) break;
    }
    // Nothing was made: the name registered is not ours to remove.
    file->done_ = true;
    return created;
}

StagedFile::~StagedFile()
{
    if (!done_) Remove();
}

bool StagedFile::Write(const char* bytes, std::size_t count)
{
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. A call
    // interrupted before writing anything is repeated, and a result of 0 counts as failure, since
    // retrying it might never end. The failure sticks: later writes do nothing and Commit()
    // refuses the file.
    while (!failed_ && count > 0) {
        const ssize_t wrote = write(native_->fd, bytes, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failed_ = true;
        else {
            bytes += wrote;
            count -= static_cast<std::size_t>(wrote);
        }
    }
    return !failed_;
}

bool StagedFile::Close()
{
    if (native_->fd < 0) return !failed_;
    const int fd = native_->fd;
    // Cleared before close(), so that neither a second Close() nor the destructor of Native closes
    // a descriptor number that may by then belong to another file.
    native_->fd = -1;
    if (close(fd) != 0) failed_ = true;
    return !failed_;
}

void StagedFile::Remove()
{
    if (done_) return;
    unlinkat(native_->directory, native_->temporaryName.c_str(), 0);
    done_ = true;
}

Outcome StagedFile::Commit()
{
    if (done_) return Outcome::Failed("could not write file");
    const bool written = Close();
    if (written && renameat(native_->directory, native_->temporaryName.c_str(), native_->directory,
                            native_->finalName.c_str()) == 0) {
        // Set before the registration is released: an interruption in between finds nothing left
        // to remove. One that comes just after the rename finds the temporary name gone, and its
        // unlinkat() does no harm.
        done_ = true;
        registered_.Release();
        return Outcome::Done();
    }
    Remove();
    registered_.Release();
    return Outcome::Failed("could not write file");
}

}  // namespace PKG
