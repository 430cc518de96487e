#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace PKG {

// A shell-style wildcard pattern over bytes, compiled once and matched against
// many names. `*` matches any run of bytes (slashes included), `?` one byte,
// `[abc]`, `[a-z]` and `[!a]` one byte of a set. Everything else, a backslash
// included, is an ordinary byte; so is a `[` that is never closed. No locale
// plays a part: ranges compare unsigned byte values.
//
// Matching takes time proportional to the pattern's length times the name's
// at worst, never more, whatever the pattern: a hostile pattern of many stars
// cannot make it backtrack exponentially.
class GlobPattern {
public:
    explicit GlobPattern(std::string_view pattern);

    bool Matches(std::string_view text) const;

private:
    enum class Kind : std::uint8_t { Byte, AnyByte, AnyRun, Set };
    struct Token {
        Kind kind;
        unsigned char byte;  // for Kind::Byte
        std::uint32_t set;   // for Kind::Set: an index into sets_
    };

    // Reads a set starting at pattern[start] == '['; returns the index just
    // past its closing ']', or 0 when the set is never closed.
    std::size_t CompileSet(std::string_view pattern, std::size_t start);
    bool TokenMatches(const Token& token, unsigned char byte) const;

    std::vector<Token> tokens_;
    std::vector<std::bitset<256>> sets_;
};

}  // namespace PKG
