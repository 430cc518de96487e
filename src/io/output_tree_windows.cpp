// Output files on Windows, with the file functions' own checks: a reparse
// point (a symbolic link, a junction, a mount point) met as a directory below
// the root refuses the file, and whatever stands at the file's own path is
// never opened: the new file is created with CREATE_NEW, and when something
// is there it is removed first (a link itself, never its target; a read-only
// file too). Like the portable form this leaves a short window between a
// check and its use.
//
// Every path below the root is used in its "\\?\" form, so that neither the
// 260-character limit of the plain form nor its rewriting of names applies.

#include <windows.h>

#include <cwctype>
#include <system_error>

#include "io/output_tree_native.h"
#include "io/path_text.h"

namespace PKG {
namespace {

namespace fs = std::filesystem;
using Result = OutputTree::Native::Result;

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

class HandleFile final : public OutputFile {
public:
    HandleFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
    ~HandleFile() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    bool Write(const char* bytes, std::size_t count) override
    {
        while (count > 0) {
            const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
            DWORD wrote = 0;
            if (!WriteFile(handle_, bytes, chunk, &wrote, nullptr) || wrote == 0) return false;
            bytes += wrote;
            count -= wrote;
        }
        return true;
    }
    bool Close() override
    {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }
    // Only the file made here is removed: a link that took its name since
    // stays.
    void Remove() override
    {
        const DWORD attributes = GetFileAttributesW(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            DeleteFileW(path_.c_str());
    }

    const std::wstring& Path() const { return path_; }

private:
    HANDLE handle_;
    std::wstring path_;
};

// Shared for deletion, so that an interruption can remove the file while it
// is open: it goes when the process ends and its handle is closed.
HANDLE CreateNew(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes what stands at path, which is no directory of its own: a link to a
// directory (or a junction) is removed as a directory entry, the link alone.
bool RemoveInTheWay(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
}

bool IsInput(const std::vector<RecordedInput>& inputs, const std::wstring& path)
{
    // The file at the path itself, not what a link there names.
    const std::optional<FileIdentity> standing = IdentityOfEntry(std::filesystem::path(path));
    if (!standing) return false;
    for (const RecordedInput& input : inputs)
        if (input.identity == standing) return true;
    return false;
}

}  // namespace

struct OutputTree::Native::State {};

OutputTree::Native::Native(const std::vector<RecordedInput>& inputs)
    : inputs_(inputs), state_(std::make_unique<State>())
{
}
OutputTree::Native::~Native() = default;

OutputTree::Native::Created OutputTree::Native::Create(const Placement& placement)
{
    Created created;
    std::error_code error;
    const fs::path root = placement.root.empty() ? fs::path(".") : placement.root;
    std::wstring path = ExtendedForm(root);
    // The root itself is followed: it is the user's choice.
    if (!fs::exists(path, error)) fs::create_directories(path, error);
    if (!fs::is_directory(path, error)) {
        created.result = fs::exists(path, error) ? Result::NotADirectory : Result::DirectoryFailed;
        created.isFilesDirectory = placement.directories.empty();
        return created;
    }
    for (std::size_t i = 0; i < placement.directories.size(); ++i) {
        if (!path.ends_with(L'\\')) path += L'\\';
        path += FromNarrow(placement.directories[i]).native();
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && IsMissing(GetLastError())) {
            if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
                attributes = GetFileAttributesW(path.c_str());
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            created.result = Result::DirectoryFailed;
            return created;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            created.result = Result::LinkInTheWay;
            return created;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            created.result = Result::NotADirectory;
            created.isFilesDirectory = i + 1 == placement.directories.size();
            return created;
        }
    }

    if (placement.name.empty() || placement.name == "." || placement.name == "..") return created;
    if (!path.ends_with(L'\\')) path += L'\\';
    path += FromNarrow(placement.name).native();
    created.result = Result::Created;
    HANDLE handle = CreateNew(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) {
            created.result = Result::FileFailed;
            return created;
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                 !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (attributes == INVALID_FILE_ATTRIBUTES || isDirectory) {
            created.result = Result::FileFailed;
            return created;
        }
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsInput(inputs_, path)) {
            created.result = Result::IsInput;
            return created;
        }
        created.result = Result::Replaced;
        if (RemoveInTheWay(path, attributes)) handle = CreateNew(path);
        if (handle == INVALID_HANDLE_VALUE) {
            created.result = Result::FileFailed;
            return created;
        }
    }
    created.file = std::make_unique<HandleFile>(handle, std::move(path));
    return created;
}

OutputTree::Standing OutputTree::Native::Look(const Placement& placement)
{
    OutputTree::Standing standing;
    std::wstring path = ExtendedForm(placement.root.empty() ? fs::path(".") : placement.root);
    std::error_code error;
    if (!fs::is_directory(path, error)) return standing;
    for (const std::string& directory : placement.directories) {
        if (!path.ends_with(L'\\')) path += L'\\';
        path += FromNarrow(directory).native();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return standing;
    }
    if (placement.name.empty() || placement.name == "." || placement.name == "..") return standing;
    if (!path.ends_with(L'\\')) path += L'\\';
    path += FromNarrow(placement.name).native();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return standing;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return standing;
    standing.present = true;
    standing.regular = !link && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (standing.regular)
        standing.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return standing;
}

OutputTree::Native::Result OutputTree::Native::MoveInto(OutputFile& file, const Placement& placement, bool onlyCheck)
{
    const std::wstring& from = static_cast<const HandleFile&>(file).Path();
    const std::wstring to = from.substr(0, from.rfind(L'\\') + 1) + FromNarrow(placement.name).native();
    Result result = Result::Created;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return Result::FileFailed;
        if (!link && IsInput(inputs_, to)) return Result::IsInput;
        result = Result::Replaced;
        if (onlyCheck) return result;
        // MoveFileExW replaces neither a read-only file nor a link to a
        // directory: those go first, the link alone.
        if ((link || (attributes & FILE_ATTRIBUTE_READONLY)) && !RemoveInTheWay(to, attributes))
            return Result::FileFailed;
    } else if (!IsMissing(GetLastError())) {
        return Result::FileFailed;
    }
    if (onlyCheck) return result;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Result::FileFailed;
    return result;
}

std::string OutputTree::Native::CollisionKey(const std::string& joined)
{
    // Windows' file systems take "A.png" and "a.png" for one file: the key is
    // the name in upper case, as they compare names.
    const std::optional<std::filesystem::path> path = TryFromNarrow(joined);
    if (!path) return joined;
    const std::wstring& wide = path->native();
    if (wide.empty()) return joined;
    std::wstring upper(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(), static_cast<int>(upper.size()),
                                     nullptr, nullptr, 0);
    if (length <= 0) return joined;
    upper.resize(static_cast<std::size_t>(length));
    return std::string(reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t));
}

}  // namespace PKG
