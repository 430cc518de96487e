#pragma once

#include <bitset>
#include <cstddef>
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
// The stars cut the pattern into runs that each match a fixed number of
// bytes. The run before the first star must match at the start of the name,
// the run after the last star at its end, and every run between is taken at
// the leftmost place where it matches after the one before: a later place
// never helps, since the stars around it can take any bytes. A run of
// ordinary bytes is found with the Knuth-Morris-Pratt search, so such a
// pattern matches a name of n bytes in O(n); a run with `?` or sets is tried
// at each place, so no pattern takes more than O(n x its length).
class GlobPattern {
public:
    // Patterns longer than this are refused on the command line: matching
    // time grows with the pattern's length.
    static constexpr std::size_t kMaxLength = 4096;

    explicit GlobPattern(std::string_view pattern);

    bool Matches(std::string_view text) const;

private:
    enum class Kind : std::uint8_t { Byte, AnyByte, AnyRun, Set };
    struct Token {
        Kind kind;
        unsigned char byte;  // for Kind::Byte
        std::uint32_t set;   // for Kind::Set: an index into sets_
    };
    // Tokens [first, first + length) of tokens_, none of them a star.
    struct Run {
        std::size_t first = 0;
        std::size_t length = 0;
        // Ordinary bytes only: found by its failure table.
        bool literal = true;
        // For a literal run: the length of the longest proper prefix of
        // the run's first i + 1 bytes that is also a suffix of them.
        std::vector<std::size_t> failure;
    };

    // Reads a set starting at pattern[start] == '['; returns the index just
    // past its closing ']', or 0 when the set is never closed.
    std::size_t CompileSet(std::string_view pattern, std::size_t start);
    void CompileRuns();
    bool TokenMatches(const Token& token, unsigned char byte) const;
    bool RunMatchesAt(const Run& run, std::string_view text, std::size_t at) const;
    // The leftmost place in text[from, to) where run matches wholly, or npos.
    std::size_t FindRun(const Run& run, std::string_view text, std::size_t from, std::size_t to) const;

    std::vector<Token> tokens_;
    std::vector<std::bitset<256>> sets_;
    std::vector<Run> runs_;
    bool leadingStar_ = false;
    bool trailingStar_ = false;
};

}  // namespace PKG
