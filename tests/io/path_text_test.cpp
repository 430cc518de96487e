// Paths as bytes and the quoted form of the "convert file: " lines.

#include <gtest/gtest.h>

#include <string>

#include "io/path_text.h"

namespace {

// Checks that QuotedPath wraps a path in double quotes with a backslash before each backslash and
// double quote, and that narrow paths keep their bytes through conversion.
TEST(QuotedPath, EscapesBackslashesAndDoubleQuotesOnly)
{
    const struct {
        std::string path;
        std::string quoted;
    } cases[] = {
        {"out/a/b.png", R"("out/a/b.png")"},
        {R"(out/back\slash.txt)", R"("out/back\\slash.txt")"},
        {R"(out/say "hi".txt)", R"("out/say \"hi\".txt")"},
        {R"(out/\"\)", R"("out/\\\"\\")"},
        {"out/it's a b.txt", R"("out/it's a b.txt")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(PKG::QuotedPath(c.path), c.quoted) << c.path;
}

TEST(NarrowPaths, BytesPassUnchangedBothWays)
{
    // 0xFF and 0xFE never occur in UTF-8, so a conversion that insisted on valid text would fail
    // here.
    const std::string bytes("dir/\xFF\xFE name\x80.tex", 17);
    EXPECT_EQ(PKG::ToNarrow(PKG::FromNarrow(bytes)), bytes);
    EXPECT_EQ(PKG::QuotedPath(PKG::FromNarrow(bytes)), "\"" + bytes + "\"");
}

}  // namespace
