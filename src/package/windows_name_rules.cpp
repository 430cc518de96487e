#include "package/windows_name_rules.h"

#include <array>

namespace PKG {
namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != upper[i]) return false;
    return true;
}

// Windows opens the device whatever extension follows the name, and
// ignores blanks between the name and the extension.
bool IsDeviceName(std::string_view element)
{
    std::string_view base = element.substr(0, element.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view name : kNames)
        if (EqualsIgnoringCase(base, name)) return true;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        return EqualsIgnoringCase(base.substr(0, 3), "COM") || EqualsIgnoringCase(base.substr(0, 3), "LPT");
    return false;
}

bool BreaksElementRules(std::string_view element)
{
    if (element.empty() || element == ".") return false;
    if (element == "..") return true;
    if (element.back() == '.' || element.back() == ' ') return true;
    return IsDeviceName(element);
}

}  // namespace

bool BreaksWindowsNameRules(std::string_view name)
{
    // A root (and with it a UNC prefix) or a drive letter: the name would not
    // be relative to the output directory.
    if (!name.empty() && IsSeparator(name.front())) return true;
    if (name.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (BreaksElementRules(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace PKG
