#include "console/standard_streams_native.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <string>

namespace PKG {

std::optional<int> WriteToConsole(std::FILE* stream, std::string_view line)
{
    const intptr_t osHandle = _get_osfhandle(_fileno(stream));
    if (osHandle == -1 || osHandle == -2) return std::nullopt;
    const HANDLE console = reinterpret_cast<HANDLE>(osHandle);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return std::nullopt;
    if (line.size() > INT_MAX / 2) return EINVAL;

    // The code page the file functions read names in, as io/path_text does.
    // No byte is refused: a line is shown whatever it holds.
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    std::wstring wide;
    if (!line.empty()) {
        const int length = static_cast<int>(line.size());
        const int size = MultiByteToWideChar(codePage, 0, line.data(), length, nullptr, 0);
        if (size <= 0) return EILSEQ;
        wide.resize(static_cast<std::size_t>(size));
        MultiByteToWideChar(codePage, 0, line.data(), length, wide.data(), size);
    }
    wide += L"\r\n";
    // Whatever went through the C runtime's buffer comes first.
    std::fflush(stream);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return EIO;
        next += written;
        left -= written;
    }
    return 0;
}

}  // namespace PKG
