/*
 * Turns expectations written with '/' and "\n" into the platform's form, and splits real output
 * into lines for comparison.
 */
#include "platform_text.h"

#include <filesystem>

namespace kravel::testing {

bool OnWindows()
{
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

std::string_view LineEnd()
{
#if defined(_WIN32)
    return "\r\n";
#else
    return "\n";
#endif
}

std::string WithLineEnds(std::string_view portable)
{
    std::string text;
    for (const char c : portable) {
        if (c == '\n')
            text += LineEnd();
        else
            text += c;
    }
    return text;
}

std::string NativePath(std::string_view portable)
{
    std::string text(portable);
    const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& c : text)
        if (c == '/') c = preferred;
    return text;
}

std::string Quoted(std::string_view text)
{
    // For example, the five characters a"b\c become "a\"b\\c", outer quotes included.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string ConvertFileLine(std::string_view portablePath)
{
    // Separators are converted before quoting, so on Windows a/b first becomes a\b and is then
    // shown as "a\\b".
    return "convert file: " + Quoted(NativePath(portablePath));
}

std::vector<std::string> OutputLines(const std::string& output)
{
    std::vector<std::string> lines;
    const std::string_view end = LineEnd();
    std::size_t start = 0;
    // A line end at the very end adds no empty line, but one in the middle does: with "\n",
    // "a\n\nb\n" gives "a", "" and "b".
    while (start < output.size()) {
        const std::size_t found = output.find(end, start);
        if (found == std::string::npos) {
            lines.push_back(output.substr(start));
            break;
        }
        lines.push_back(output.substr(start, found - start));
        start = found + end.size();
    }
    return lines;
}

}  // namespace kravel::testing
