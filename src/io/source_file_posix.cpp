#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/source_file.h"

namespace PKG {

struct SourceFile::Native {
    int fd = -1;
    ~Native()
    {
        if (fd >= 0) close(fd);
    }
};

SourceFile::SourceFile(std::unique_ptr<Native> native, std::uint64_t size) : native_(std::move(native)), size_(size) {}

SourceFile::~SourceFile() = default;

SourceFile::Opened SourceFile::Open(const std::filesystem::path& path)
{
    auto native = std::make_unique<Native>();
    // O_NONBLOCK: a FIFO put in the file's place does not hang the open.
    native->fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (native->fd < 0) {
        if (errno == ELOOP) return {nullptr, Outcome::Failed("not a regular file")};
        return {nullptr, Outcome::Failed("could not open file")};
    }
    struct stat status {};
    if (fstat(native->fd, &status) != 0) return {nullptr, Outcome::Failed("could not open file")};
    if (!S_ISREG(status.st_mode)) return {nullptr, Outcome::Failed("not a regular file")};
    const int flags = fcntl(native->fd, F_GETFL);
    if (flags >= 0) fcntl(native->fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    return {std::unique_ptr<SourceFile>(new SourceFile(std::move(native), size)), Outcome::Done()};
}

std::int64_t SourceFile::Read(char* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t got = read(native_->fd, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

bool SourceFile::EndsAtItsSize()
{
    char probe = 0;
    if (Read(&probe, 1) != 0) return false;
    struct stat status {};
    return fstat(native_->fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size_;
}

}  // namespace PKG
