// Staged files on Windows: the temporary file is created with CREATE_NEW
// (which fails on anything at its name, a link too) and shares deletion, so
// that an interruption can remove it while it is still open; the rename is
// MoveFileExW with MOVEFILE_REPLACE_EXISTING, which refuses a read-only file
// in the way until its attribute is cleared. Paths are used in their "\\?\"
// form, so that the 260-character limit does not apply.

#include <windows.h>

#include <atomic>

#include "io/path_text.h"
#include "io/staged_file.h"

namespace PKG {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeptNameUnits = 64;
constexpr unsigned kAttempts = 1000;
std::atomic<unsigned> nextSequence{0};

// Moves from over to; a read-only file at to, or a link there, is taken
// out of the way first.
bool ReplaceWith(const std::wstring& from, const std::wstring& to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!DeleteFileW(to.c_str())) return false;
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        if (!SetFileAttributesW(to.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
    } else {
        return false;
    }
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

struct StagedFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    std::wstring final;

    ~Native()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::filesystem::path StagedFile::TemporaryName(const std::filesystem::path& finalName, unsigned sequence)
{
    std::wstring name = finalName.native().substr(0, kKeptNameUnits);
    // A surrogate pair is not cut in two.
    if (!name.empty() && name.size() < finalName.native().size() && name.back() >= 0xD800 && name.back() <= 0xDBFF)
        name.pop_back();
    return L"." + name + L".kravel-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(sequence) +
           L".tmp";
}

StagedFile::StagedFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}

StagedFile::Created StagedFile::Create(const std::filesystem::path& finalPath)
{
    Created created{nullptr, Outcome::Failed("cound not create file")};
    const fs::path finalName = finalPath.filename();
    if (finalName.empty() || finalName == "." || finalName == "..") return created;

    auto native = std::make_unique<Native>();
    native->final = ExtendedForm(finalPath);
    std::unique_ptr<StagedFile> file(new StagedFile(std::move(native)));
    file->finalPath_ = finalPath;
    Interruption::Creating creating;
    Native& state = *file->native_;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        const fs::path name = TemporaryName(finalName, nextSequence.fetch_add(1));
        const fs::path temporary = finalPath.parent_path() / name;
        state.temporary = ExtendedForm(temporary);
        state.handle = CreateFileW(state.temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (state.handle != INVALID_HANDLE_VALUE) {
            file->temporaryPath_ = temporary;
            file->registered_ = creating.Created(*file);
            created.file = std::move(file);
            created.outcome = Outcome::Done();
            return created;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    file->done_ = true;
    return created;
}

StagedFile::~StagedFile()
{
    if (!done_) Remove();
}

bool StagedFile::Write(const char* bytes, std::size_t count)
{
    while (!failed_ && count > 0) {
        const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD wrote = 0;
        if (!WriteFile(native_->handle, bytes, chunk, &wrote, nullptr) || wrote == 0) failed_ = true;
        bytes += wrote;
        count -= wrote;
    }
    return !failed_;
}

bool StagedFile::Close()
{
    if (native_->handle == INVALID_HANDLE_VALUE) return !failed_;
    const HANDLE handle = native_->handle;
    native_->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) failed_ = true;
    return !failed_;
}

void StagedFile::Remove()
{
    if (done_) return;
    // Shared for deletion: the file goes when its last handle is closed.
    DeleteFileW(native_->temporary.c_str());
    done_ = true;
}

Outcome StagedFile::Commit()
{
    if (done_) return Outcome::Failed("could not write file");
    const bool written = Close();
    if (written && ReplaceWith(native_->temporary, native_->final)) {
        done_ = true;
        registered_.Release();
        return Outcome::Done();
    }
    Remove();
    registered_.Release();
    return Outcome::Failed("could not write file");
}

}  // namespace PKG
