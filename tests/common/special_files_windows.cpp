#include "special_files.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kravel::testing {
namespace {

using UnixFileName = char*(CDECL*)(LPCWSTR);

// Wine's own export that names the Unix file behind a Windows path; null
// outside Wine.
UnixFileName WineUnixFileName()
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
}

std::string UnixPath(const std::filesystem::path& path)
{
    char* const name = WineUnixFileName()(std::filesystem::absolute(path).c_str());
    if (!name) throw std::runtime_error("no Unix name for " + path.string());
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command as a Unix program under Wine and waits until `done`
// exists (the program runs detached, with no handle to wait on).
void RunUnixCommand(const std::string& command, const std::filesystem::path& done, bool untilGone)
{
    std::wstring line = L"/bin/sh -c \"" + std::filesystem::path(command).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        throw std::runtime_error("could not start /bin/sh under Wine");
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::exists(std::filesystem::symlink_status(done, error)) == untilGone) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out: " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Wine 8 makes no links itself (CreateSymbolicLinkW does nothing, and
// FSCTL_SET_REPARSE_POINT is not supported), but it starts Unix programs and
// shows the Unix links they make as reparse points. Such a program runs
// detached: the link is there once the marker made after it is.
void MakeUnixLink(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::string targetText = target.is_absolute() ? UnixPath(target) : target.generic_string();
    const std::string linkText = UnixPath(link);
    const std::filesystem::path marker = link.native() + L".made";
    RunUnixCommand("ln -s " + ShellQuoted(targetText) + " " + ShellQuoted(linkText) + " && touch " +
                       ShellQuoted(linkText + ".made"),
                   marker, false);
    std::filesystem::remove(marker);
}

bool RealLinksWork()
{
    static const bool work = [] {
        wchar_t directory[MAX_PATH + 1];
        if (!GetTempPathW(MAX_PATH, directory)) return false;
        const std::filesystem::path probe =
            std::filesystem::path(directory) / ("kravel-link-probe-" + std::to_string(GetCurrentProcessId()));
        const bool made = CreateSymbolicLinkW(probe.c_str(), L"nowhere", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        const bool there = GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (made) DeleteFileW(probe.c_str());
        return made && there;
    }();
    return work;
}

}  // namespace

const char* const kNoLinks = "symbolic links cannot be made here: it needs developer mode or the privilege";

std::string DirectoryLinksUnavailable()
{
    if (RealLinksWork() || WineUnixFileName()) return {};
    return kNoLinks;
}

// Wine shows a Unix link to a file as the file itself, not as a reparse
// point, and its DeleteFileW removes the file linked to: no program can tell
// such a link from a file there.
std::string FileLinksUnavailable()
{
    if (RealLinksWork()) return {};
    if (WineUnixFileName())
        return "Wine shows a link to a file (or to nothing) as that file, not as a reparse point, and removes the "
               "file linked to when the link is deleted";
    return kNoLinks;
}

void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link)
{
    if (!RealLinksWork()) return MakeUnixLink(target, link);
    const std::filesystem::path resolved = target.is_absolute() ? target : link.parent_path() / target;
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (std::filesystem::is_directory(resolved)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
        throw std::runtime_error("CreateSymbolicLink failed for " + link.string());
}

// Whether Wine shows a reparse point (a Unix link to a directory) below path,
// or the walk fails.
bool HoldsLinks(const std::filesystem::path& path)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const DWORD attributes = GetFileAttributesW(it->path().c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    }
    return error.value() != 0;
}

// Under Wine the tree may hold Unix links, which Windows' calls follow when
// removing a tree (and cannot remove once dangling): Unix removes such a tree.
void RemoveTree(const std::filesystem::path& path)
{
    std::error_code ignored;
    if (!WineUnixFileName() || !HoldsLinks(path)) {
        std::filesystem::remove_all(path, ignored);
        return;
    }
    RunUnixCommand("rm -rf " + ShellQuoted(UnixPath(path)), path, true);
}

std::string FifosUnavailable()
{
    return "Windows file systems hold no FIFOs (its named pipes live outside them)";
}

void MakeFifo(const std::filesystem::path&)
{
    throw std::logic_error("MakeFifo: " + FifosUnavailable());
}

}  // namespace kravel::testing
