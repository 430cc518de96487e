// Writes kravel's completion scripts for bash, zsh and fish from its option
// table, so that every option the program knows is completed:
//
//   kravel_write_completions DIRECTORY   writes DIRECTORY/kravel.bash, _kravel, kravel.fish
//   kravel_write_completions --check     names every option that takes a value and has no
//                                        completion rule; status 1 when there is one
#include <fstream>
#include <iostream>
#include <string>

#include "app/option_table.h"
#include "app/shell_completion.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "could not write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string argument = argc == 2 ? argv[1] : "";
    if (argument.empty()) {
        std::cerr << "usage: kravel_write_completions DIRECTORY | --check\n";
        return 2;
    }
    if (argument == "--check") {
        const auto missing = PKG::OptionsWithoutCompletionRule(PKG::OptionTable());
        for (std::string_view name : missing) {
            std::cerr << "--" << name << " takes a value but has no completion rule in src/app/shell_completion.cpp\n";
        }
        return missing.empty() ? 0 : 1;
    }
    const bool written = WriteFile(argument + "/kravel.bash", PKG::BashCompletionScript(PKG::OptionTable())) &&
                         WriteFile(argument + "/_kravel", PKG::ZshCompletionScript(PKG::OptionTable())) &&
                         WriteFile(argument + "/kravel.fish", PKG::FishCompletionScript(PKG::OptionTable()));
    return written ? 0 : 1;
}
