// Fuzz target: the input bytes, split at NUL bytes, are the words of a
// command line. The option parser reads them, which must never fail but with
// a line that says why; the patterns it accepts must be within the length
// limit and must choose an entry whatever its name's spelling ("a//b",
// "./a/b/").
// Then the first two words are taken as a short pattern and a name, and the
// matcher must agree with a plain dynamic-programming matcher written here
// from the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "package/entry_selection.h"
#include "package/glob_pattern.h"

namespace {

constexpr std::size_t kMaxWords = 24;
constexpr std::size_t kMaxPattern = 48;
constexpr std::size_t kMaxName = 160;

[[noreturn]] void Fail(const char* what, std::string_view a, std::string_view b)
{
    std::fprintf(stderr, "%s\n  pattern (%zu bytes): %.*s\n  name (%zu bytes): %.*s\n", what, a.size(),
                 static_cast<int>(a.size()), a.data(), b.size(), static_cast<int>(b.size()), b.data());
    std::abort();
}

// One pattern element of the reference: a star, or a set of the bytes that
// one place may hold.
struct Element {
    bool star = false;
    bool member[256] = {};
};

// '[' opens a set when a ']' closes it after at least one member (a ']'
// straight after "[" or "[!" is a member); "x-y" with y not the closing
// ']' is a range.
std::vector<Element> ReferenceElements(std::string_view p)
{
    std::vector<Element> elements;
    for (std::size_t i = 0; i < p.size();) {
        Element element;
        if (p[i] == '*') {
            element.star = true;
            ++i;
        } else if (p[i] == '?') {
            for (bool& m : element.member) m = true;
            ++i;
        } else {
            std::size_t close = std::string_view::npos;
            std::size_t begin = i + 1;
            if (p[i] == '[') {
                if (begin < p.size() && p[begin] == '!') ++begin;
                if (begin < p.size()) close = p.find(']', begin + 1);
            }
            if (close == std::string_view::npos) {
                element.member[static_cast<unsigned char>(p[i])] = true;
                ++i;
            } else {
                for (std::size_t m = begin; m < close;) {
                    if (m + 2 < close && p[m + 1] == '-') {
                        for (unsigned b = static_cast<unsigned char>(p[m]); b <= static_cast<unsigned char>(p[m + 2]); ++b)
                            element.member[b] = true;
                        m += 3;
                    } else {
                        element.member[static_cast<unsigned char>(p[m])] = true;
                        ++m;
                    }
                }
                if (p[i + 1] == '!')
                    for (bool& m : element.member) m = !m;
                i = close + 1;
            }
        }
        elements.push_back(element);
    }
    return elements;
}

// matches[e][t]: elements e.. match text t..
bool ReferenceMatches(std::string_view pattern, std::string_view text)
{
    const std::vector<Element> elements = ReferenceElements(pattern);
    const std::size_t width = text.size() + 1;
    std::vector<char> matches((elements.size() + 1) * width, 0);
    matches[elements.size() * width + text.size()] = 1;
    for (std::size_t e = elements.size(); e-- > 0;) {
        for (std::size_t t = width; t-- > 0;) {
            bool result;
            if (elements[e].star)
                result = matches[(e + 1) * width + t] || (t < text.size() && matches[e * width + t + 1]);
            else
                result = t < text.size() && elements[e].member[static_cast<unsigned char>(text[t])] &&
                         matches[(e + 1) * width + t + 1];
            matches[e * width + t] = result ? 1 : 0;
        }
    }
    return matches[0] != 0;
}

// The same name as the output tree sees it, spelt otherwise.
std::string Respelt(std::string_view name)
{
    std::string respelt = "./";
    for (const char c : name) {
        respelt += c;
        if (c == '/') respelt += "./";
    }
    return respelt + "/";
}

void CheckCommandLine(const std::vector<std::string>& words)
{
    std::vector<const char*> argv = {"kravel"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const auto parsed = PKG::ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    if (const auto* error = std::get_if<PKG::CommandLineError>(&parsed)) {
        if (error->message.empty()) Fail("a command-line error without a line", "", "");
        return;
    }
    const PKG::RunOptions& options = std::get<PKG::RunOptions>(parsed);
    for (const auto* patterns : {&options.includes, &options.excludes})
        for (const std::string& pattern : *patterns)
            if (pattern.size() > PKG::GlobPattern::kMaxLength) Fail("a pattern over the limit was taken", pattern, "");
    const PKG::EntrySelection selection(options.includes, options.excludes);
    for (const std::string& word : words)
        if (selection.Selects(word) != selection.Selects(Respelt(word)))
            Fail("a respelt name is chosen otherwise", options.includes.empty() ? "" : options.includes[0], word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= bytes.size() && words.size() < kMaxWords) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string_view::npos) end = bytes.size();
        words.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    CheckCommandLine(words);

    const std::string pattern = words[0].substr(0, kMaxPattern);
    const std::string name = words.size() > 1 ? words[1].substr(0, kMaxName) : std::string();
    if (PKG::GlobPattern(pattern).Matches(name) != ReferenceMatches(pattern, name))
        Fail("the matcher and the reference disagree", pattern, name);
    return 0;
}
