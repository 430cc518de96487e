/*
 * Compiles a wildcard pattern into tokens and then into star-free runs, and matches names against
 * those runs. The constructor does all the compiling: CompileSet consumes one bracket set at a
 * time, and CompileRuns comes last because it needs the finished token list. Matches only reads
 * the result, pinning the first and last runs to the ends of the name where no star frees them and
 * handing the runs between to FindRun from left to right.
 */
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
            // A result of 0 cannot be a real end, since even the shortest set, "[a]", ends three
            // bytes past its start. Only the bracket then becomes an ordinary byte, and reading
            // goes on right after it: "[ab" compiles to '[', 'a' and 'b'.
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
    CompileRuns();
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
        // A '-' makes a range only when a byte other than ']' follows it: "[a-c]" holds a, b and
        // c, while "[a-]" holds a and '-'.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            // The loop counter is wider than a byte, so a range that ends at 255 still terminates.
            const auto high = static_cast<unsigned char>(pattern[i + 2]);
            // A reversed range such as z-a holds nothing.
            for (unsigned b = low; b <= high; ++b) members.set(b);
            i += 3;
        } else {
            members.set(low);
            ++i;
        }
    }
    // Nothing has been added to tokens_ or sets_ yet, so an unclosed set leaves no trace.
    if (i >= pattern.size()) return 0;
    if (negated) members.flip();
    tokens_.push_back({Kind::Set, 0, static_cast<std::uint32_t>(sets_.size())});
    sets_.push_back(members);
    return i + 1;
}

void GlobPattern::CompileRuns()
{
    leadingStar_ = !tokens_.empty() && tokens_.front().kind == Kind::AnyRun;
    trailingStar_ = !tokens_.empty() && tokens_.back().kind == Kind::AnyRun;
    std::size_t i = 0;
    // The bound lets an empty pattern through once: it gets one run of length 0, which matches
    // only the empty name. "a*b" gives runs starting at tokens 0 and 2, and "*" alone gives none.
    while (i <= tokens_.size()) {
        Run run;
        run.first = i;
        while (i < tokens_.size() && tokens_[i].kind != Kind::AnyRun) {
            if (tokens_[i].kind != Kind::Byte) run.literal = false;
            ++i;
        }
        run.length = i - run.first;
        ++i;  // past the star, or past the end
        // Stars stand only between runs, never two in a row, so an empty
        // run is the one before a leading star or after a trailing one.
        if (run.length == 0 && !runs_.empty()) continue;
        if (run.length == 0 && leadingStar_) continue;
        if (run.literal) {
            run.failure.assign(run.length, 0);
            // k is the length of the prefix matched so far; on a mismatch it falls back to the
            // next shorter one that still fits. For "abab" the table is 0, 0, 1, 2.
            std::size_t k = 0;
            for (std::size_t j = 1; j < run.length; ++j) {
                while (k > 0 && tokens_[run.first + j].byte != tokens_[run.first + k].byte) k = run.failure[k - 1];
                if (tokens_[run.first + j].byte == tokens_[run.first + k].byte) ++k;
                run.failure[j] = k;
            }
        }
        runs_.push_back(std::move(run));
    }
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

bool GlobPattern::RunMatchesAt(const Run& run, std::string_view text, std::size_t at) const
{
    // The first test keeps the subtraction from wrapping.
    if (at > text.size() || text.size() - at < run.length) return false;
    for (std::size_t j = 0; j < run.length; ++j)
        if (!TokenMatches(tokens_[run.first + j], static_cast<unsigned char>(text[at + j]))) return false;
    return true;
}

std::size_t GlobPattern::FindRun(const Run& run, std::string_view text, std::size_t from, std::size_t to) const
{
    if (to < from || to - from < run.length) return std::string_view::npos;
    if (run.length == 0) return from;
    if (!run.literal) {
        for (std::size_t at = from; at + run.length <= to; ++at)
            if (RunMatchesAt(run, text, at)) return at;
        return std::string_view::npos;
    }
    // Searching "aaab" for "aab", matched goes 1, 2, falls back to 1 and rises to 2 on the third
    // a, then reaches 3, which gives place 1.
    std::size_t matched = 0;
    for (std::size_t t = from; t < to; ++t) {
        const auto byte = static_cast<unsigned char>(text[t]);
        while (matched > 0 && tokens_[run.first + matched].byte != byte) matched = run.failure[matched - 1];
        if (tokens_[run.first + matched].byte == byte) ++matched;
        // Returning at once keeps matched below run.length, so the lookups above stay inside the
        // run.
        if (matched == run.length) return t + 1 - run.length;
    }
    return std::string_view::npos;
}

bool GlobPattern::Matches(std::string_view text) const
{
    // Without a star the one run is the whole name.
    if (runs_.size() == 1 && !leadingStar_ && !trailingStar_)
        return text.size() == runs_.front().length && RunMatchesAt(runs_.front(), text, 0);

    std::size_t first = 0;
    std::size_t last = runs_.size();
    std::size_t from = 0;
    std::size_t to = text.size();
    // Without a star at either end, the early return has taken the single-run case, so head and
    // tail are different runs.
    if (!leadingStar_) {
        const Run& head = runs_[first++];
        if (!RunMatchesAt(head, text, 0)) return false;
        from = head.length;
    }
    if (!trailingStar_) {
        const Run& tail = runs_[--last];
        // The tail must fit in what the head left, or both would claim the same bytes: "ab*ba"
        // does not match "aba", where only one byte remains after "ab".
        if (to - from < tail.length || !RunMatchesAt(tail, text, to - tail.length)) return false;
        to -= tail.length;
    }
    for (std::size_t r = first; r < last; ++r) {
        const std::size_t at = FindRun(runs_[r], text, from, to);
        if (at == std::string_view::npos) return false;
        from = at + runs_[r].length;
    }
    return true;
}

}  // namespace PKG
