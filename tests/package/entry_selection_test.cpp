// Choosing entries by include and exclude patterns: the wildcard matcher
// byte by byte, and which part of a stored name a pattern is matched against.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/entry_selection.h"
#include "package/glob_pattern.h"

namespace {

using PKG::EntrySelection;
using PKG::GlobPattern;

TEST(GlobPattern, MatchesByteByByte)
{
    const struct {
        std::string pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"*", "", true},
        {"*", "any/thing", true},
        {"*.tex", "sky.tex", true},
        {"*.tex", ".tex", true},
        {"*.tex", "sky.tex.bak", false},
        {"*.tex", "a/b.tex", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"a*c", "acbc", true},
        {"a**c", "ac", true},
        {"*a", "aaaa", true},
        {"?", "x", true},
        {"?", "", false},
        {"?", "/", true},
        {"??", "\xc3\xa9", true},  // one character, two bytes
        {"?.tex", "ab.tex", false},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-z]x", "mx", true},
        {"[a-z]", "M", false},
        {"[!a]", "a", false},
        {"[!a]", "b", true},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[]a]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[z-a]", "m", false},
        {"[^a]", "^", true},  // only '!' negates
        {"[\x80-\xff]", "\xe9", true},
        {"[\x80-\xff]", "e", false},
        {"[abc", "[abc", true},  // never closed: ordinary bytes
        {"[abc", "a", false},
        {"[", "[", true},
        {"a\\*b", "a\\xyzb", true},  // a backslash escapes nothing
        {"a\\*b", "a*b", false},
        {"\\?", "\\x", true},
        {"[\\]", "\\", true},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("a?b", 3), std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlobPattern(c.pattern).Matches(c.text), c.matches) << '"' << c.pattern << "\" on \"" << c.text << '"';
    }
}

// Each further star would multiply the work of a matcher that retries every
// earlier star; this one finishes at once.
TEST(GlobPattern, ManyStarsOnALongNameDoNotBlowUp)
{
    const std::string name(20000, 'a');
    EXPECT_FALSE(GlobPattern("*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(name));
    EXPECT_TRUE(GlobPattern("*a*a*a*a*a*a*a*a*a*a*a*a*").Matches(name));
    EXPECT_FALSE(GlobPattern(std::string(5000, '*') + "b").Matches(name));
}

TEST(EntrySelection, IncludesAndExcludesChooseByFileNameOrWholeName)
{
    using Patterns = std::vector<std::string>;
    const struct {
        Patterns includes;
        Patterns excludes;
        std::string name;
        bool selected;
    } cases[] = {
        {{}, {}, "anything/at/all", true},
        {{}, {}, "", true},
        // Without a '/', the file name alone.
        {{"*.tex"}, {}, "materials/sky.tex", true},
        {{"*.tex"}, {}, "sky.tex", true},
        {{"*.tex"}, {}, "materials/sky.json", false},
        {{"sky*"}, {}, "sky/readme.txt", false},
        {{"mat*"}, {}, "materials/sky.tex", false},
        {{"?*"}, {}, "dir/", false},  // a name ending in '/' has an empty file name
        {{""}, {}, "dir/", true},
        // With a '/', the whole name, '*' running across folders.
        {{"materials/*"}, {}, "materials/a/b/sky.tex", true},
        {{"materials/*"}, {}, "other/materials/sky.tex", false},
        {{"*/sky.tex"}, {}, "a/b/sky.tex", true},
        {{"*/sky.tex"}, {}, "sky.tex", false},
        {{"materials/?ky.tex"}, {}, "materials/sky.tex", true},
        // Several includes: any one suffices.
        {{"*.json", "*.tex"}, {}, "a/b.tex", true},
        {{"*.json", "*.tex"}, {}, "a/b.png", false},
        // Excludes win over includes.
        {{"*.tex"}, {"shaders/*"}, "shaders/a.tex", false},
        {{"*.tex"}, {"shaders/*"}, "models/a.tex", true},
        {{}, {"*.tex"}, "a.tex", false},
        {{}, {"*.tex"}, "a.png", true},
        {{}, {"a.tex", "b.tex"}, "x/b.tex", false},
        // A leading "./" counts for nothing, in patterns and in names.
        {{"./*.tex"}, {}, "a.tex", true},
        {{"./sky.tex"}, {}, "./sky.tex", true},
        {{"sky.tex"}, {}, "./sky.tex", true},
        {{"./sky.tex"}, {}, "sky.tex", true},
        {{"./sky.tex"}, {}, "materials/sky.tex", false},  // still a whole-name pattern
        {{"materials/*"}, {}, "./materials/sky.tex", true},
        {{"./materials/*"}, {}, "././materials/sky.tex", true},
        {{"*/x"}, {}, "./x", false},
        // Bytes that are not UTF-8 are matched as they are.
        {{"\xff*"}, {}, "dir/\xff\xfe.bin", true},
        {{"dir/[\x80-\xff]*"}, {}, "dir/\xfe.bin", true},
    };
    for (const auto& c : cases) {
        const EntrySelection selection(c.includes, c.excludes);
        EXPECT_EQ(selection.Selects(c.name), c.selected)
            << "name \"" << c.name << "\", includes " << ::testing::PrintToString(c.includes) << ", excludes "
            << ::testing::PrintToString(c.excludes);
    }
    EXPECT_TRUE(EntrySelection().Selects("a/b"));
}

}  // namespace
