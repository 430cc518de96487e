#include <windows.h>

#include "io/source_file.h"

namespace PKG {

struct SourceFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Native()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

SourceFile::SourceFile(std::unique_ptr<Native> native, std::uint64_t size) : native_(std::move(native)), size_(size) {}

SourceFile::~SourceFile() = default;

SourceFile::Opened SourceFile::Open(const std::filesystem::path& path)
{
    auto native = std::make_unique<Native>();
    // The reparse point itself is opened, never what it names.
    native->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr);
    if (native->handle == INVALID_HANDLE_VALUE) {
        // A directory is not opened without FILE_FLAG_BACKUP_SEMANTICS.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {nullptr, Outcome::Failed("not a regular file")};
        return {nullptr, Outcome::Failed("could not open file")};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(native->handle, &information)) return {nullptr, Outcome::Failed("could not open file")};
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(native->handle) != FILE_TYPE_DISK)
        return {nullptr, Outcome::Failed("not a regular file")};
    const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return {std::unique_ptr<SourceFile>(new SourceFile(std::move(native), size)), Outcome::Done()};
}

std::int64_t SourceFile::Read(char* buffer, std::size_t count)
{
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(native_->handle, buffer, chunk, &got, nullptr)) return -1;
    return got;
}

bool SourceFile::EndsAtItsSize()
{
    char probe = 0;
    if (Read(&probe, 1) != 0) return false;
    LARGE_INTEGER size{};
    return GetFileSizeEx(native_->handle, &size) && static_cast<std::uint64_t>(size.QuadPart) == size_;
}

}  // namespace PKG
