#include "package/entry_selection.h"

namespace PKG {
namespace {

std::string_view WithoutLeadingDotSlash(std::string_view text)
{
    while (text.size() >= 2 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
    return text;
}

std::string_view FileName(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

EntrySelection::EntrySelection(const std::vector<std::string>& includes, const std::vector<std::string>& excludes)
{
    includes_.reserve(includes.size());
    for (const std::string& pattern : includes) includes_.push_back(MakeRule(pattern));
    excludes_.reserve(excludes.size());
    for (const std::string& pattern : excludes) excludes_.push_back(MakeRule(pattern));
}

EntrySelection::Rule EntrySelection::MakeRule(std::string_view pattern)
{
    const bool wholeName = pattern.find('/') != std::string_view::npos;
    return {GlobPattern(WithoutLeadingDotSlash(pattern)), wholeName};
}

bool EntrySelection::AnyMatches(const std::vector<Rule>& rules, std::string_view name)
{
    for (const Rule& rule : rules)
        if (rule.pattern.Matches(rule.wholeName ? name : FileName(name))) return true;
    return false;
}

bool EntrySelection::Selects(std::string_view storedName) const
{
    const std::string_view name = WithoutLeadingDotSlash(storedName);
    if (!includes_.empty() && !AnyMatches(includes_, name)) return false;
    return !AnyMatches(excludes_, name);
}

}  // namespace PKG
