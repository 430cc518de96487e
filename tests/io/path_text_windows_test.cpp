// On Windows, names convert through the code page of the file functions: the
// ANSI code page, or the OEM one once the process switches them. These tests
// run with Windows-1252 as the ANSI code page and 437 as the OEM one (Wine
// takes them from the locale that scripts/test-windows sets).

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "io/path_text.h"

namespace {

TEST(FileNameCodePage, TheFileFunctionsCodePageIsUsedBothWays)
{
    if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "needs code pages 1252 and 437";
    EXPECT_EQ(PKG::FromNarrow("\xE9.txt").wstring(), L"\u00E9.txt");
    EXPECT_EQ(PKG::ToNarrow(std::filesystem::path(L"\u00E9.txt")), "\xE9.txt");

    SetFileApisToOEM();
    const std::wstring oem = PKG::FromNarrow("\xE9.txt").wstring();
    const std::string back = PKG::ToNarrow(std::filesystem::path(L"\u0398.txt"));
    SetFileApisToANSI();
    EXPECT_EQ(oem, L"\u0398.txt") << "0xE9 is theta in code page 437";
    EXPECT_EQ(back, "\xE9.txt");
}

TEST(FileNameCodePage, ACharacterTheCodePageLacksIsAnErrorNotAStandIn)
{
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252";
    // Neither "L" (a best fit) nor "?" may stand for it: that would be
    // another file's name.
    EXPECT_THROW(PKG::ToNarrow(std::filesystem::path(L"\u0141ukasz")), PKG::UnrepresentableName);
}

}  // namespace
