#include "console/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace PKG {
namespace {

// The C runtime gives -1 for a number that is not open and -2 for a standard
// stream that has no handle (a program started without a console).
bool IsClosed(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    return handle == -1 || handle == -2;
}

void OpenNullOn(int fd, int flags)
{
    const int opened = _open("NUL", flags);
    if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
    }
}

}  // namespace

ClosedStandardStreams OpenNullOnClosedStandardStreams()
{
    ClosedStandardStreams closed;
    closed.input = IsClosed(0);
    if (closed.input) OpenNullOn(0, _O_RDONLY);
    closed.output = IsClosed(1);
    if (closed.output) OpenNullOn(1, _O_WRONLY);
    closed.error = IsClosed(2);
    if (closed.error) OpenNullOn(2, _O_WRONLY);
    return closed;
}

// The C runtime calls every character device a terminal, the null device
// too; only a console is one.
bool IsTerminal(std::FILE* stream)
{
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    return handle != -1 && handle != -2 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode);
}

}  // namespace PKG
