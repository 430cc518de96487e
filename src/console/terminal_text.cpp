#include "console/terminal_text.h"

namespace PKG {
namespace {

bool IsControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool IsC1Continuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F;
}

void AppendEscaped(std::string& text, unsigned char byte)
{
    constexpr char kDigits[] = "0123456789abcdef";
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

}  // namespace

std::string EscapeForTerminal(std::string_view line)
{
    std::string text;
    text.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (IsControl(byte)) {
            AppendEscaped(text, byte);
        } else if (byte == 0xC2 && i + 1 < line.size() && IsC1Continuation(static_cast<unsigned char>(line[i + 1]))) {
            AppendEscaped(text, byte);
            AppendEscaped(text, static_cast<unsigned char>(line[++i]));
        } else {
            text += line[i];
        }
    }
    return text;
}

}  // namespace PKG
