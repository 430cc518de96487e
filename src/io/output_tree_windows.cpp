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

bool IsInput(const RecordedInputs& inputs, const std::wstring& path)
{
    // The file at the path itself, not what a link there names.
    const std::optional<FileIdentity> standing = IdentityOfEntry(std::filesystem::path(path));
    if (!standing) return false;
    return inputs.Any([&](const RecordedInput& input) { return input.identity == standing; });
}

// A handle closed when it goes.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

// Nothing is kept between calls: each one walks with the file functions,
// which several threads may call at once.
struct OutputTree::Native::State {};

OutputTree::Native::Native(const RecordedInputs& inputs) : inputs_(inputs), state_(std::make_unique<State>()) {}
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

namespace {

// The "\\?\" path of placement's file, walked to without making anything:
// nothing when a directory on the way is missing, is no directory, or is a
// reparse point, or when the name names no file.
std::optional<std::wstring> WalkTo(const Placement& placement)
{
    std::wstring path = ExtendedForm(placement.root.empty() ? fs::path(".") : placement.root);
    std::error_code error;
    if (!fs::is_directory(path, error)) return std::nullopt;
    for (const std::string& directory : placement.directories) {
        if (!path.ends_with(L'\\')) path += L'\\';
        path += FromNarrow(directory).native();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return std::nullopt;
    }
    if (placement.name.empty() || placement.name == "." || placement.name == "..") return std::nullopt;
    if (!path.ends_with(L'\\')) path += L'\\';
    path += FromNarrow(placement.name).native();
    return path;
}

}  // namespace

OutputTree::Standing OutputTree::Native::Look(const Placement& placement)
{
    OutputTree::Standing standing;
    const std::optional<std::wstring> path = WalkTo(placement);
    if (!path) return standing;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path->c_str(), GetFileExInfoStandard, &data)) return standing;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return standing;
    standing.present = true;
    standing.regular = !link && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (standing.regular)
        standing.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return standing;
}

std::optional<std::string> OutputTree::Native::Read(const Placement& placement, std::uint64_t maxSize)
{
    const std::optional<std::wstring> path = WalkTo(placement);
    if (!path) return std::nullopt;
    // The reparse point itself is opened, never what it names, and then
    // refused; so is anything that is no file on a disk.
    const OwnedHandle file(CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                       nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    if (size > maxSize || size > std::string().max_size()) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        // Shorter than it was when opened: not the file that was checked.
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr) || got == 0) return std::nullopt;
        done += got;
    }
    // Nor one that grew meanwhile.
    char probe = 0;
    DWORD more = 0;
    if (!ReadFile(file.get(), &probe, 1, &more, nullptr) || more != 0) return std::nullopt;
    return bytes;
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
