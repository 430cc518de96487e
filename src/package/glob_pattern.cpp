#include "package/glob_pattern.h"

namespace PKG {

GlobPattern::GlobPattern(std::string_view pattern)
{
    std::size_t i = 0;
    while (i < pattern.size()) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*') {
            // A run of stars matches what one star matches.
            if (tokens_.empty() || tokens_.back().kind != Kind::AnyRun) tokens_.push_back({Kind::AnyRun, 0, 0});
            ++i;
        } else if (c == '?') {
            tokens_.push_back({Kind::AnyByte, 0, 0});
            ++i;
        } else if (c == '[') {
            const std::size_t next = CompileSet(pattern, i);
            if (next != 0) {
                i = next;
            } else {
                tokens_.push_back({Kind::Byte, c, 0});
                ++i;
            }
        } else {
            tokens_.push_back({Kind::Byte, c, 0});
            ++i;
        }
    }
}

std::size_t GlobPattern::CompileSet(std::string_view pattern, std::size_t start)
{
    std::size_t i = start + 1;
    const bool negated = i < pattern.size() && pattern[i] == '!';
    if (negated) ++i;
    std::bitset<256> members;
    // A ']' straight after the opening (and its '!') is a member, not the end.
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const auto low = static_cast<unsigned char>(pattern[i]);
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const auto high = static_cast<unsigned char>(pattern[i + 2]);
            // A reversed range such as z-a holds nothing.
            for (unsigned b = low; b <= high; ++b) members.set(b);
            i += 3;
        } else {
            members.set(low);
            ++i;
        }
    }
    if (i >= pattern.size()) return 0;
    if (negated) members.flip();
    tokens_.push_back({Kind::Set, 0, static_cast<std::uint32_t>(sets_.size())});
    sets_.push_back(members);
    return i + 1;
}

bool GlobPattern::TokenMatches(const Token& token, unsigned char byte) const
{
    switch (token.kind) {
    case Kind::Byte:
        return token.byte == byte;
    case Kind::AnyByte:
        return true;
    case Kind::Set:
        return sets_[token.set].test(byte);
    case Kind::AnyRun:
        break;
    }
    return false;
}

// Every token but a star takes exactly one byte, so only the latest star
// ever needs to be retried: when the bytes after it fail to match, it takes
// one byte more and matching resumes behind it. An earlier star never has to
// give up bytes, since the latest one can take whatever it would have.
bool GlobPattern::Matches(std::string_view text) const
{
    constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starToken = kNoStar;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Kind::AnyRun) {
            starToken = p++;
            starText = t;
        } else if (p < tokens_.size() && TokenMatches(tokens_[p], static_cast<unsigned char>(text[t]))) {
            ++p;
            ++t;
        } else if (starToken != kNoStar) {
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < tokens_.size() && tokens_[p].kind == Kind::AnyRun) ++p;
    return p == tokens_.size();
}

}  // namespace PKG
