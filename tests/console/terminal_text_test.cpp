// What a line looks like on a terminal: the C0 controls, DEL and the C1
// controls of UTF-8 escaped, every other byte as it is.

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
        {"a lone continuation byte", "\x9b", "\x9b"},
        {"a lead byte at the end", "a\xc2", "a\xc2"},
        {"quotes and backslashes", "\"a\\b\"", "\"a\\b\""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PKG::EscapeForTerminal(c.line), c.shown) << c.what;
}

}  // namespace
