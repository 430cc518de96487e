#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/glob_pattern.h"

namespace PKG {

// Which entries of a package a run takes, by include and exclude patterns
// given on the command line: an entry is taken when it matches some include
// (every entry does when there is none) and no exclude.
//
// A pattern without a '/' is matched against the entry's file name, the part
// of its stored name after the last '/'; a pattern with one against the whole
// stored name, where '*' also runs across '/'. So "*.tex" takes textures in
// every folder and "shaders/*" one folder's whole subtree. A leading "./" is
// dropped from patterns and stored names alike before matching; whether a
// pattern names the whole path is decided before that, so "./sky.tex" means
// the sky.tex at the top only.
class EntrySelection {
public:
    // Takes every entry.
    EntrySelection() = default;
    EntrySelection(const std::vector<std::string>& includes, const std::vector<std::string>& excludes);

    // storedName: the entry's name as stored, as bytes.
    bool Selects(std::string_view storedName) const;

private:
    struct Rule {
        GlobPattern pattern;
        bool wholeName;
    };

    static Rule MakeRule(std::string_view pattern);
    static bool AnyMatches(const std::vector<Rule>& rules, std::string_view name);

    std::vector<Rule> includes_;
    std::vector<Rule> excludes_;
};

}  // namespace PKG
