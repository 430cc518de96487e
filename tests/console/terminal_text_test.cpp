// What a line looks like on a terminal: the C0 controls, DEL and the C1
// controls of UTF-8 escaped, and on a terminal that reads bytes the bytes
// 0x80 to 0x9F outside UTF-8 too; every other byte as it is.

#include <gtest/gtest.h>

#include <string>

#include "console/terminal_text.h"

namespace {

TEST(EscapeForTerminal, ControlsBecomeHexAndEverythingElseStays)
{
    std::string everyC0;
    std::string everyC0Escaped;
    for (int byte = 0; byte < 0x20; ++byte) {
        everyC0 += static_cast<char>(byte);
        everyC0Escaped += "\\x" + std::string(byte < 0x10 ? "0" : "1") + "0123456789abcdef"[byte & 0x0F];
    }
    const struct {
        const char* what;
        std::string line;
        std::string shown;
    } cases[] = {
        {"every C0 control", everyC0, everyC0Escaped},
        {"DEL", "a\x7f" "b", "a\\x7fb"},
        {"C1 controls as UTF-8, first and last", "\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f"},
        {"CSI as UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"the first letter after the C1 range", "\xc2\xa0", "\xc2\xa0"},
        {"letters of UTF-8", "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
        {"a lead byte at the end", "a\xc2", "a\xc2"},
        {"quotes and backslashes", "\"a\\b\"", "\"a\\b\""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PKG::EscapeForTerminal(c.line, PKG::StrayC1::Control), c.shown) << c.what;
        EXPECT_EQ(PKG::EscapeForTerminal(c.line, PKG::StrayC1::Letter), c.shown) << c.what;
    }
}

// 0x9B is CSI to a terminal in an 8-bit mode; a Windows console shows such
// bytes as letters of its code page.
TEST(EscapeForTerminal, StrayBytes0x80To0x9FAreEscapedWhereTheyAreControls)
{
    const struct {
        const char* what;
        std::string line;
        std::string onBytes;  // StrayC1::Control
    } cases[] = {
        {"CSI alone", "\x9b" "2J", "\\x9b2J"},
        {"first and last of the range", "\x80\x9f", "\\x80\\x9f"},
        {"the byte after the range", "\xa0", "\xa0"},
        {"after a lead byte that needs two more", "\xe9\x80", "\xe9\\x80"},
        {"the second continuation of a letter", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"inside a three-byte letter", "\xe2\x80\x9b", "\xe2\x80\x9b"},
        {"after an overlong lead", "\xc0\x9b", "\xc0\\x9b"},
        {"after a surrogate's lead", "\xed\xa0\x80", "\xed\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"a four-byte letter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"one cut short", "\xf0\x9f\x98", "\xf0\\x9f\\x98"},
        {"after a lone 0xff", "\xff\x9b", "\xff\\x9b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PKG::EscapeForTerminal(c.line, PKG::StrayC1::Control), c.onBytes) << c.what;
        EXPECT_EQ(PKG::EscapeForTerminal(c.line, PKG::StrayC1::Letter), c.line) << c.what;
    }
}

}  // namespace
