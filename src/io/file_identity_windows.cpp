#include "io/file_identity.h"

#include <windows.h>

namespace PKG {

namespace {

// The volume's serial number and the file's index on it: what NTFS keeps
// for every file, shared by its hard links. Directories are opened too
// (FILE_FLAG_BACKUP_SEMANTICS), without any access to their content.
std::optional<FileIdentity> IdentityOpened(const std::filesystem::path& path, DWORD flags)
{
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    return IdentityOpened(path, 0);
}

std::optional<FileIdentity> IdentityOfEntry(const std::filesystem::path& path)
{
    return IdentityOpened(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace PKG
