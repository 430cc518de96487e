/*
 * Turns the option table into completion scripts for bash, zsh and fish. What an option's value is
 * completed with comes from one rule table, looked up by long name through CompletionOfValue; one
 * helper per shell translates the resulting kind into that shell's syntax. The three script
 * functions walk the options in the order given and join these pieces with fixed text. Quoting is
 * applied where a piece enters its script, so rules and descriptions are held as plain text.
 */
#include "app/shell_completion.h"

#include <algorithm>
#include <optional>

namespace PKG {
namespace {

using Kind = ValueCompletion::Kind;

// The meaning of words depends on kind: the choices themselves for Words, extensions without their
// dot for Extensions, and empty for the other kinds.
struct CompletionRule {
    std::string_view longName;
    Kind kind;
    std::vector<std::string_view> words;
};

// Every option that takes a value, by long name. Options not in the table
// yet may stand here: a rule only takes effect once its option is there.
const std::vector<CompletionRule>& CompletionRules()
{
    static const std::vector<CompletionRule> rules{
        {"include", Kind::Text, {}},
        {"exclude", Kind::Text, {}},
        {"jobs", Kind::Text, {}},
        {"memory", Kind::Text, {}},
        {"png-level", Kind::Words, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"pack", Kind::Directories, {}},
        {"header", Kind::Text, {}},
        {"encode", Kind::Extensions, {"png", "dds"}},
        {"format", Kind::Words, {"rgba8888", "r8", "rg88", "dxt1", "dxt3", "dxt5"}},
        {"mipmaps", Kind::Text, {}},
        {"quality", Kind::Words, {"fast", "normal", "best"}},
        {"like", Kind::Extensions, {"tex"}},
    };
    return rules;
}

// The first rule with the name wins. An empty result lets callers tell a missing rule from a Text
// rule, which offers nothing on purpose: CompletionOfValue falls back to paths,
// OptionsWithoutCompletionRule reports the name.
std::optional<ValueCompletion> RuleFor(std::string_view longName)
{
    for (const CompletionRule& rule : CompletionRules()) {
        if (rule.longName == longName) return ValueCompletion{rule.kind, rule.words};
    }
    return std::nullopt;
}

std::string Joined(const std::vector<std::string_view>& words, std::string_view separator)
{
    std::string text;
    for (std::string_view word : words) {
        if (!text.empty()) text += separator;
        text += word;
    }
    return text;
}

// An extension in the letter cases people write it in: png and PNG.
std::vector<std::string> BothCases(const std::vector<std::string_view>& extensions)
{
    std::vector<std::string> result;
    for (std::string_view extension : extensions) {
        std::string upper(extension);
        // Only ASCII letters are changed, so the generated scripts do not depend on the locale of
        // the build.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        result.emplace_back(extension);
        // Skips a second copy when there was no letter to change. The words png and dds give png,
        // PNG, dds, DDS.
        if (upper != extension) result.push_back(upper);
    }
    return result;
}

// The text between single quotes in bash and zsh: a quote ends the quoting,
// is escaped, and starts it again.
std::string ShellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // The literal stands for the four characters '\'' so that it's comes out as 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// fish's single quotes take \' and \\ as escapes.
std::string FishQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// An explanation between the brackets of a zsh _arguments spec, where a
// closing bracket and a backslash must be escaped.
std::string ZshExplanation(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (c == ']' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The short spelling, if there is one, comes first and is exactly two characters long;
// ZshCompletionScript tells the two forms apart by that length.
std::vector<std::string> Spellings(const OptionSpec& spec)
{
    std::vector<std::string> spellings;
    if (spec.shortName != '\0') spellings.push_back(std::string("-") + spec.shortName);
    spellings.push_back("--" + std::string(spec.longName));
    return spellings;
}

// Builds one branch of the script's case on $prev, with all spellings of the option as its
// pattern. For quality the action is _kravel_add compgen -W 'fast normal best' -- "$cur"; return
// 0. Each action ends in return 0, or the option and file names offered after the case would be
// added to the value's own.
std::string BashValueCase(const OptionSpec& spec)
{
    const ValueCompletion completion = CompletionOfValue(spec);
    std::string pattern;
    for (const std::string& spelling : Spellings(spec)) pattern += (pattern.empty() ? "" : "|") + spelling;
    std::string action;
    switch (completion.kind) {
    case Kind::Text: action = "return 0"; break;
    case Kind::Paths: action = "_kravel_add compgen -f -- \"$cur\"; return 0"; break;
    case Kind::Directories: action = "_kravel_add compgen -d -- \"$cur\"; return 0"; break;
    case Kind::Extensions: {
        action = "_kravel_add compgen -d -- \"$cur\"";
        for (const std::string& extension : BothCases(completion.words)) {
            // The ! makes -X drop the names that do not match, so each extension and letter case
            // takes a call of its own; _kravel_add appends, which lets the results add up.
            action += "; _kravel_add compgen -f -X '!*." + extension + "' -- \"$cur\"";
        }
        action += "; return 0";
        break;
    }
    case Kind::Words:
        action = "_kravel_add compgen -W " + ShellQuoted(Joined(completion.words, " ")) + " -- \"$cur\"; return 0";
        break;
    }
    return "        " + pattern + ") " + action + " ;;\n";
}

std::string ZshValueAction(const OptionSpec& spec)
{
    const ValueCompletion completion = CompletionOfValue(spec);
    switch (completion.kind) {
    // A single space tells _arguments that a value is expected but that there are no matches to
    // offer.
    case Kind::Text: return " ";
    case Kind::Paths: return "_files";
    case Kind::Directories: return "_files -/";
    case Kind::Extensions: {
        std::vector<std::string> extensions = BothCases(completion.words);
        std::string alternatives;
        for (const std::string& extension : extensions) alternatives += (alternatives.empty() ? "" : "|") + extension;
        // For encode this gives _files -g "*.(png|PNG|dds|DDS)".
        return "_files -g \"*.(" + alternatives + ")\"";
    }
    case Kind::Words: {
        std::string words = "(";
        words += Joined(completion.words, " ");
        words += ')';
        return words;
    }
    }
    return " ";
}

// Returns the end of a complete command, leading blank included. In fish, -x demands a value and
// turns file names off, while -r -F demands one and keeps them on.
std::string FishValueArguments(const OptionSpec& spec)
{
    const ValueCompletion completion = CompletionOfValue(spec);
    switch (completion.kind) {
    case Kind::Text: return " -x";
    case Kind::Paths: return " -r -F";
    case Kind::Directories: return " -x -a '(__fish_complete_directories (commandline -ct))'";
    case Kind::Extensions: {
        // fish's suffix completion puts the matching files first and then
        // all others: keep the matching ones and the directories.
        const std::string code = "(__fish_complete_suffix ." + std::string(completion.words.front()) +
                                 " | string match -r -- '(?i)^.*(?:\\.(?:" + Joined(completion.words, "|") +
                                 ")|/)$')";
        // The code has quotes and backslashes of its own, which must be escaped again to survive
        // inside the outer quotes.
        return " -x -a " + FishQuoted(code);
    }
    case Kind::Words: return " -x -a " + FishQuoted(Joined(completion.words, " "));
    }
    return " -x";
}

}  // namespace

ValueCompletion CompletionOfValue(const OptionSpec& spec)
{
    if (!spec.TakesValue()) return ValueCompletion{Kind::Text, {}};
    return RuleFor(spec.longName).value_or(ValueCompletion{Kind::Paths, {}});
}

// Asks RuleFor directly, since the fallback to paths in CompletionOfValue would hide the gap. The
// names returned are views, not copies.
std::vector<std::string_view> OptionsWithoutCompletionRule(std::span<const OptionSpec> options)
{
    std::vector<std::string_view> missing;
    for (const OptionSpec& spec : options) {
        if (spec.TakesValue() && !RuleFor(spec.longName)) missing.push_back(spec.longName);
    }
    return missing;
}

std::string BashCompletionScript(std::span<const OptionSpec> options)
{
    std::string optionWords;
    for (const OptionSpec& spec : options) {
        for (const std::string& spelling : Spellings(spec)) optionWords += (optionWords.empty() ? "" : " ") + spelling;
    }

    std::string valueCases;
    for (const OptionSpec& spec : options) {
        if (spec.TakesValue()) valueCases += BashValueCase(spec);
    }

    // The value branches run before the test for a leading dash, so a value that starts with one
    // is still completed as a value. For --format=dx, cur is dx and prev is the equals sign, so
    // prev is taken from two words back and the --format branch matches. With -o filenames, bash
    // itself quotes blanks in the names and marks directories with a slash.
    return "# bash completion for kravel, made from its option table when it is built.\n"
           "\n"
           "# Adds the lines that a compgen command prints to COMPREPLY, one word each,\n"
           "# blanks in file names included.\n"
           "_kravel_add()\n"
           "{\n"
           "    local word\n"
           "    while IFS= read -r word; do COMPREPLY+=(\"$word\"); done < <(\"$@\")\n"
           "}\n"
           "\n"
           "_kravel()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev= i\n"
           "    COMPREPLY=()\n"
           "    # After \"--\" every word is INPUT or OUTPUT.\n"
           "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
           "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
           "            _kravel_add compgen -f -- \"$cur\"\n"
           "            return 0\n"
           "        fi\n"
           "    done\n"
           "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # bash splits \"--format=dx\" into \"--format\", \"=\" and \"dx\".\n"
           "    if [[ $cur == = && $prev == --* ]]; then\n"
           "        cur=\n"
           "    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    case $prev in\n" +
           valueCases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        _kravel_add compgen -W " + ShellQuoted(optionWords) + " -- \"$cur\"\n"
           "        return 0\n"
           "    fi\n"
           "    _kravel_add compgen -f -- \"$cur\"\n"
           "}\n"
           "\n"
           "complete -o filenames -F _kravel kravel\n";
}

std::string ZshCompletionScript(std::span<const OptionSpec> options)
{
    std::string text =
        "#compdef kravel\n"
        "# zsh completion for kravel, made from its option table when it is built.\n"
        "\n"
        "_arguments -s -S \\\n";
    for (const OptionSpec& spec : options) {
        // Every option may be given again (-i and -x add a pattern each); a
        // value follows in the same word or the next (+ for a short option,
        // = for a long one).
        std::string tail = "[";
        tail += ZshExplanation(spec.description);
        tail += ']';
        if (spec.TakesValue()) {
            tail += ':';
            // Colons separate the fields of a spec and valueName goes in unescaped, so it must not
            // contain one.
            tail += spec.valueName;
            tail += ':';
            tail += ZshValueAction(spec);
        }
        for (const std::string& spelling : Spellings(spec)) {
            std::string optionSpec = "*";
            optionSpec += spelling;
            // The option jobs gives *--jobs=[ and a short option j gives *-j+[ before the shared
            // tail.
            if (spec.TakesValue()) optionSpec += spelling.size() == 2 ? "+" : "=";
            optionSpec += tail;
            text += "  ";
            // Quoted as a whole and last, after the brackets were escaped for _arguments: the
            // shell removes its quoting first and hands the spec on intact.
            text += ShellQuoted(optionSpec);
            text += " \\\n";
        }
    }
    // Every option line ends in a backslash that continues the _arguments command, so these two
    // must follow, and the last one ends it.
    text += "  '1:INPUT:_files' \\\n"
            "  '2:OUTPUT:_files'\n";
    return text;
}

// Writes one complete command per option, joining both spellings through -s and -l. Nothing is
// written for INPUT and OUTPUT: fish offers file names there by itself, as no command turns them
// off outside an option's value.
std::string FishCompletionScript(std::span<const OptionSpec> options)
{
    std::string text = "# fish completion for kravel, made from its option table when it is built.\n";
    for (const OptionSpec& spec : options) {
        text += "complete -c kravel";
        if (spec.shortName != '\0') text += std::string(" -s ") + spec.shortName;
        text += " -l " + std::string(spec.longName);
        if (spec.TakesValue()) text += FishValueArguments(spec);
        text += " -d " + FishQuoted(spec.description) + "\n";
    }
    return text;
}

}  // namespace PKG
