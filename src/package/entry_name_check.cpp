#include "package/entry_name_check.h"

#include "package/windows_name_rules.h"

namespace PKG {
namespace {

// Where paths are Windows paths, a name must also keep to Windows' rules.
constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';

}  // namespace

bool IsRefusedEntryName(const PackageEntry& entry)
{
    if (entry.name.empty() || entry.name.find('\0') != std::string::npos) return true;
    // No path: the file-name code page cannot represent the name.
    if (entry.path.empty()) return true;
    if (entry.path.has_root_name() || entry.path.has_root_directory()) return true;
    if (kWindowsPaths && BreaksWindowsNameRules(entry.name)) return true;
    // A name of nothing but "." elements is the output directory itself: it
    // would be opened as a file in its place.
    bool onlyDots = true;
    for (const std::filesystem::path& element : entry.path) {
        if (element == "..") return true;
        if (!element.empty() && element != ".") onlyDots = false;
    }
    return onlyDots;
}

std::string PrintableEntryName(const PackageEntry& entry)
{
    std::string printable;
    printable.reserve(entry.name.size());
    for (char c : entry.name) {
        if (c == '\0')
            printable += "\\0";
        else
            printable.push_back(c);
    }
    return printable;
}

}  // namespace PKG
