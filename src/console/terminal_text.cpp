/*
 * Turns a line into text that a terminal shows and does not act on, walking it one UTF-8 sequence
 * at a time. SequenceLength() sets each step: a valid sequence is taken whole, so that its
 * continuation bytes are not mistaken for stray C1 controls, and a byte that starts none is taken
 * alone.
 */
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

bool InRange(std::string_view line, std::size_t i, unsigned char low, unsigned char high)
{
    if (i >= line.size()) return false;
    const auto byte = static_cast<unsigned char>(line[i]);
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at line[i] (no overlong form,
// no surrogate, nothing beyond U+10FFFF), or 0 when there is none.
std::size_t SequenceLength(std::string_view line, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead < 0x80) return 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // The second byte's range excludes overlong forms and surrogates.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be the surrogate U+D800, so the second byte stops at 0x9F here; after 0xF4 it
    // stops at 0x8F, as F4 90 80 80 would be U+110000.
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (!InRange(line, i + 1, low, high)) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!InRange(line, i + k, 0x80, 0xBF)) return 0;
    return length;
}

void AppendEscaped(std::string& text, unsigned char byte)
{
    constexpr char kDigits[] = "0123456789abcdef";
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

}  // namespace

std::string EscapeForTerminal(std::string_view line, StrayC1 stray)
{
    std::string text;
    text.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (IsControl(byte)) {
            AppendEscaped(text, byte);
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(line, i);
        // A length of 2 proves that line[i + 1] exists. The bytes C2 9B become the eight
        // characters \xc2\x9b.
        if (length == 2 && byte == 0xC2 && IsC1Continuation(static_cast<unsigned char>(line[i + 1]))) {
            AppendEscaped(text, byte);
            AppendEscaped(text, static_cast<unsigned char>(line[i + 1]));
        } else if (length == 0 && stray == StrayC1::Control && IsC1Continuation(byte)) {
            AppendEscaped(text, byte);
        } else {
            // A stray byte that is not escaped goes out unchanged, such as a lone 0xE9.
            text.append(line.substr(i, length == 0 ? 1 : length));
        }
        i += length == 0 ? 1 : length;
    }
    return text;
}

}  // namespace PKG
