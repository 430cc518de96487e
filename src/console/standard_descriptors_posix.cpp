#include "console/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace PKG {
namespace {

bool IsClosed(int fd)
{
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

// The lowest free number is taken by open; that is fd itself when the lower
// ones are open already, as they are when this runs from 0 up.
void OpenNullOn(int fd, int flags)
{
    const int opened = open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

}  // namespace

ClosedStandardStreams OpenNullOnClosedStandardStreams()
{
    ClosedStandardStreams closed;
    closed.input = IsClosed(STDIN_FILENO);
    if (closed.input) OpenNullOn(STDIN_FILENO, O_RDONLY);
    closed.output = IsClosed(STDOUT_FILENO);
    if (closed.output) OpenNullOn(STDOUT_FILENO, O_WRONLY);
    closed.error = IsClosed(STDERR_FILENO);
    if (closed.error) OpenNullOn(STDERR_FILENO, O_WRONLY);
    return closed;
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

}  // namespace PKG
