/*
 * Decides which entries are chosen, from include and exclude patterns. The constructor turns each
 * pattern into a rule once, and Selects() tests an entry's name against those rules. Patterns and
 * names pass through the same normalisation, so differences in separators or "." elements don't
 * affect a match.
 */
#include "package/entry_selection.h"

#include <filesystem>

namespace PKG {
namespace {

// Where paths are Windows paths, a backslash separates elements too.
constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';

bool IsSeparator(char c)
{
    return c == '/' || (kWindowsPaths && c == '\\');
}

std::string_view FileName(std::string_view name)
{
    // Expects a normalised name, where '/' is the only separator.
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string EntrySelection::NormalisedName(std::string_view name)
{
    std::string normalised;
    normalised.reserve(name.size());
    std::size_t start = 0;
    // "./a//b/" becomes "a/b". A start equal to the size yields one last empty element, which is
    // skipped; ".." is kept as it is.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string_view element = name.substr(start, end - start);
        if (!element.empty() && element != ".") {
            if (!normalised.empty()) normalised += '/';
            normalised += element;
        }
        start = end + 1;
    }
    return normalised;
}

EntrySelection::EntrySelection(const std::vector<std::string>& includes, const std::vector<std::string>& excludes)
{
    includes_.reserve(includes.size());
    for (const std::string& pattern : includes) includes_.push_back(MakeRule(pattern));
    excludes_.reserve(excludes.size());
    for (const std::string& pattern : excludes) excludes_.push_back(MakeRule(pattern));
}

EntrySelection::Rule EntrySelection::MakeRule(std::string_view pattern)
{
    bool wholeName = false;
    // Looked up in the raw pattern, because normalising drops a leading slash: "/a.png" is tested
    // against the whole name, "a.png" against the last element only.
    for (const char c : pattern) wholeName = wholeName || IsSeparator(c);
    return {GlobPattern(NormalisedName(pattern)), wholeName};
}

bool EntrySelection::AnyMatches(const std::vector<Rule>& rules, const std::string& name)
{
    for (const Rule& rule : rules)
        if (rule.pattern.Matches(rule.wholeName ? std::string_view(name) : FileName(name))) return true;
    return false;
}

bool EntrySelection::Selects(std::string_view storedName) const
{
    if (includes_.empty() && excludes_.empty()) return true;
    const std::string name = NormalisedName(storedName);
    // Without includes every name passes this step; an exclude that matches wins over any include.
    if (!includes_.empty() && !AnyMatches(includes_, name)) return false;
    return !AnyMatches(excludes_, name);
}

}  // namespace PKG
