#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_table.h"

namespace PKG {

// What a shell offers for the value of an option.
struct ValueCompletion {
    enum class Kind {
        Text,         // free text (a pattern, a number): nothing is offered
        Paths,        // any file or directory
        Directories,  // directories only
        Extensions,   // files with one of `words` as extension, and directories
        Words,        // one of `words`
    };
    Kind kind = Kind::Paths;
    std::vector<std::string_view> words;
};

// The completion of an option's value, known by its long name. An option
// that takes a value and has no rule here is offered paths, and is named by
// OptionsWithoutCompletionRule.
ValueCompletion CompletionOfValue(const OptionSpec& spec);
std::vector<std::string_view> OptionsWithoutCompletionRule(std::span<const OptionSpec> options);

// The completion scripts of bash, zsh and fish for these options.
std::string BashCompletionScript(std::span<const OptionSpec> options);
std::string ZshCompletionScript(std::span<const OptionSpec> options);
std::string FishCompletionScript(std::span<const OptionSpec> options);

}  // namespace PKG
