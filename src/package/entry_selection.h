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
// Patterns and names are compared as the output tree writes them: before
// matching, both lose their empty and "." elements ("cfg//a.json",
// "./cfg/./a.json" and "cfg/a.json" are one file), and where paths are
// Windows paths a '\' separates elements as '/' does. A pattern without a
// separator is then matched against the entry's file name, its last element;
// a pattern with one against the whole name, where '*' also runs across '/'.
// So "*.tex" takes textures in every folder and "shaders/*" one folder's
// whole subtree. Whether a pattern names the whole path is decided before
// its elements are dropped, so "./sky.tex" means the sky.tex at the top only.
class EntrySelection {
public:
    // Takes every entry.
    EntrySelection() = default;
    EntrySelection(const std::vector<std::string>& includes, const std::vector<std::string>& excludes);

    // storedName: the entry's name as stored, as bytes.
    bool Selects(std::string_view storedName) const;

    // name with '/' between its elements and no empty or "." element, as
    // an output path is made of it.
    static std::string NormalisedName(std::string_view name);

private:
    struct Rule {
        GlobPattern pattern;
        bool wholeName;
    };

    static Rule MakeRule(std::string_view pattern);
    static bool AnyMatches(const std::vector<Rule>& rules, const std::string& name);

    std::vector<Rule> includes_;
    std::vector<Rule> excludes_;
};

}  // namespace PKG
