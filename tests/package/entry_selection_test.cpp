// Choosing entries by include and exclude patterns: the wildcard matcher
// byte by byte, and which part of a stored name a pattern is matched against.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
        // Runs between stars, found at their leftmost place.
        {"*aab", "aaab", true},
        {"*abab*aab", "abaabababaab", true},
        {"*abab*aab", "ababaa", false},
        {"a*aa*a", "aaa", false},
        {"a*aa*a", "aaaa", true},
        {"*a?c*c", "abcabc", true},
        {"*[ab]b*", "xab", true},
        {"?*?", "a", false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("a?b", 3), std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlobPattern(c.pattern).Matches(c.text), c.matches) << '"' << c.pattern << "\" on \"" << c.text << '"';
    }
}

// A pattern whose runs between stars are ordinary bytes takes time linear in
// the name: a matcher that retries the run at every place would take
// 200 000 x 4 096 steps here, tens of seconds.
TEST(GlobPattern, ALongNameMatchesInLinearTime)
{
    const std::string name(200000, 'a');
    const std::string pattern = "*" + std::string(4094, 'a') + "b";
    ASSERT_EQ(pattern.size(), GlobPattern::kMaxLength);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GlobPattern(pattern).Matches(name));
    EXPECT_TRUE(GlobPattern(pattern).Matches(name + "b"));
    EXPECT_FALSE(GlobPattern("*" + std::string(2000, 'a') + "*" + std::string(2000, 'a') + "b*").Matches(name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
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
        {{"dir"}, {}, "dir/", true},  // an empty last element counts for nothing
        {{""}, {}, "dir/", false},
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

// Names and patterns spelt otherwise than the output path they make still
// meet: a file is taken, or left out, whatever its spelling in the package.
TEST(EntrySelection, EverySpellingOfAPathIsChosenAlike)
{
    constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';
    const std::vector<std::string> names = {
        "cfg/settings.json", "cfg//settings.json", "cfg/./settings.json", "./cfg/settings.json",
        "cfg/settings.json/", "//cfg///settings.json", "./././cfg/././/settings.json",
    };
    const std::vector<std::string> patterns = {
        "cfg/settings.json", "cfg//settings.json", "./cfg/./settings.json", "/cfg/settings.json",
        "settings.json", "cfg/*.json", "*/settings.json",
    };
    for (const std::string& pattern : patterns) {
        const EntrySelection excluding({}, {pattern});
        const EntrySelection including({pattern}, {});
        for (const std::string& name : names) {
            EXPECT_FALSE(excluding.Selects(name)) << "-x '" << pattern << "' lets '" << name << "' through";
            EXPECT_TRUE(including.Selects(name)) << "-i '" << pattern << "' misses '" << name << "'";
        }
    }
    // A backslash separates elements where paths are Windows paths, and is
    // an ordinary byte elsewhere.
    const struct {
        std::string pattern;
        std::string name;
    } backslashes[] = {
        {"cfg/settings.json", "cfg\\settings.json"},
        {"cfg\\settings.json", "cfg/settings.json"},
        {"cfg\\.\\settings.json", ".\\cfg\\\\settings.json"},
        {"settings.json", "cfg\\settings.json"},
    };
    for (const auto& c : backslashes)
        EXPECT_EQ(EntrySelection({c.pattern}, {}).Selects(c.name), kWindowsPaths) << c.pattern << " on " << c.name;
}

}  // namespace
