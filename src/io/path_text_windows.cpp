#include <windows.h>

#include <climits>

#include "io/path_text.h"

namespace PKG {
namespace {

// The code page the file functions take narrow names in: the ANSI code page
// (65001 when the process runs with UTF-8 as its ANSI code page), or the OEM
// one once the process has switched its file functions to OEM. The C
// runtime's locale plays no part: MinGW's msvcrt has no UTF-8 locale.
UINT FileNameCodePage()
{
    return AreFileApisANSI() ? GetACP() : GetOEMCP();
}

}  // namespace

std::optional<std::string> TryToNarrow(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX) return std::nullopt;
    const UINT codePage = FileNameCodePage();
    const int length = static_cast<int>(wide.size());
    // Neither a best fit ("a" for "ā") nor a default character may stand in
    // for a character that the code page lacks: the name would then be
    // another file's.
    // UTF-8 has every character, and rejects lone surrogates instead.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const defaultUsed = utf8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, defaultUsed);
    if (size <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string ToDisplay(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const UINT codePage = FileNameCodePage();
    const int length = static_cast<int>(wide.size());
    // No best fit here either: "Lukasz" for "\u0141ukasz" would look like a
    // name that exists.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::optional<std::filesystem::path> TryFromNarrow(std::string_view bytes)
{
    if (bytes.empty()) return std::filesystem::path();
    if (bytes.size() > INT_MAX) return std::nullopt;
    const UINT codePage = FileNameCodePage();
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), size);
    return std::filesystem::path(std::move(wide));
}

std::wstring ExtendedForm(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::wstring text = absolute.make_preferred().native();
    if (text.starts_with(L"\\\\?\\")) return text;
    if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
    return L"\\\\?\\" + text;
}

}  // namespace PKG
