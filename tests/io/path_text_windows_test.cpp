// On Windows, names convert through the code page of the file functions: the
// ANSI code page, or the OEM one once the process switches them. These tests
// run with Windows-1252 as the ANSI code page and 437 as the OEM one (Wine
// takes them from the locale that scripts/test-windows sets).

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "child_process.h"
#include "io/path_text.h"
#include "platform_text.h"
#include "support/package_builder.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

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
    EXPECT_FALSE(PKG::TryToNarrow(std::filesystem::path(L"\u0141ukasz")).has_value());
}

// Name bytes survive from the package to the file's name and back to the
// console line: 0x80 is the euro sign in code page 1252, not U+0080.
TEST(FileNameCodePage, NameBytesRoundTripFromThePackageToTheConsoleLine)
{
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252";
    const std::string name = "d\xFF/\xE9\x80.txt";
    const kravel::testing::TempDir dir;
    kravel::testing::WriteFile(dir / "in.pkg", kravel::fixtures::PackageBuilder().Entry(name, "bytes").Build());
    const kravel::testing::ChildResult run = kravel::testing::RunKravel({"in.pkg"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kravel::testing::WithLineEnds(kravel::testing::ConvertFileLine("out/" + name) + "\n"));
    EXPECT_EQ(kravel::testing::ReadFile(dir.path() / L"out" / L"d\u00FF" / L"\u00E9\u20AC.txt"), "bytes");
}

// Directories named outside the code page (C:\Users\Łukasz) reach the run
// in UTF-16 as INPUT and OUTPUT: the package is read, its entries and its
// texture's converted file land in the output directory, and only the lines
// show the name in the code page's default character.
TEST(FileNameCodePage, InputAndOutputNamedOutsideTheCodePageAreUsedAsGiven)
{
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252";
    kravel::fixtures::TextureBuilder texture;
    texture.TextureFormat(0);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Mipmap(1, 1, "\x10\x20\x30\x40");
    const kravel::testing::TempDir dir;
    const std::filesystem::path input = dir.path() / L"\u0141ukasz";
    std::filesystem::create_directory(input);
    kravel::testing::WriteFile(input / L"in.pkg", kravel::fixtures::PackageBuilder()
                                                      .Entry("d/a.txt", "bytes")
                                                      .Entry("pic.tex", texture.Build())
                                                      .Build());
    const kravel::testing::ChildResult run =
        kravel::testing::RunKravelWide({L"\u0141ukasz\\in.pkg", L"out\u0141"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kravel::testing::WithLineEnds(kravel::testing::ConvertFileLine("out?/d/a.txt") + "\n" +
                                                     kravel::testing::ConvertFileLine("out?/pic.tex") + "\n" +
                                                     kravel::testing::ConvertFileLine("out?/pic.png") + "\n"));
    const std::filesystem::path output = dir.path() / L"out\u0141";
    EXPECT_EQ(kravel::testing::ReadFile(output / L"d" / L"a.txt"), "bytes");
    EXPECT_TRUE(std::filesystem::is_regular_file(output / L"pic.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / L"out?"));
}

// A pattern is bytes to match stored names against: one the code page
// cannot hold is refused, not matched as "?".
TEST(FileNameCodePage, AnOptionValueOutsideTheCodePageIsRefused)
{
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252";
    const kravel::testing::TempDir dir;
    kravel::testing::WriteFile(dir / "in.pkg", kravel::fixtures::PackageBuilder().Entry("a.txt", "bytes").Build());
    const kravel::testing::ChildResult run = kravel::testing::RunKravelWide({L"-i", L"\u0141*", L"in.pkg"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              kravel::testing::WithLineEnds("argument not representable in the file-name code page: ?*\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
