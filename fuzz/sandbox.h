#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kravel::fuzz {

// A console that keeps nothing: a fuzz run prints thousands of lines a second.
class NullConsole final : public PKG::Console {
public:
    void Out(std::string_view) override {}
    void Err(std::string_view) override {}
};

// A console that keeps every line, marked with its stream ("out: ", "err: "),
// in the order said.
class KeepingConsole final : public PKG::Console {
public:
    void Out(std::string_view line) override { lines.push_back("out: " + std::string(line)); }
    void Err(std::string_view line) override { lines.push_back("err: " + std::string(line)); }

    std::vector<std::string> lines;
};

// A directory of the fuzz process's own, below the temporary directory,
// nested a few levels deep so that an entry that climbs out of the output
// directory lands inside it where it can be seen:
//
//   <root>/up2/up1/          the working directory of every run
//   <root>/up2/up1/<input>   the input file
//   <root>/up2/up1/out/      the output directory
class Sandbox {
public:
    explicit Sandbox(std::string_view tag);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& Work() const { return work_; }
    const std::filesystem::path& Root() const { return root_; }

    // Writes the input file into the working directory.
    std::filesystem::path WriteInput(std::string_view name, const std::uint8_t* data, std::size_t size) const;

    // Every path below the root, relative to it, that allowed() refuses.
    // Directories and files alike; the walk does not follow symbolic links.
    template <typename Allowed>
    std::vector<std::string> Strays(Allowed allowed) const;

    // Empties the working directory, however deep the tree in it is.
    void Clear() const;

private:
    std::vector<std::string> Walk() const;

    std::filesystem::path root_;
    std::filesystem::path work_;
};

template <typename Allowed>
std::vector<std::string> Sandbox::Strays(Allowed allowed) const
{
    std::vector<std::string> strays;
    for (std::string& path : Walk())
        if (!allowed(path)) strays.push_back(std::move(path));
    return strays;
}

// For Strays of a texture run: the input up2/up1/input.tex, and its
// converted file, the same name with one other extension.
bool TextureInputOrConverted(const std::string& path);

// Prints the strays and aborts, so that libFuzzer keeps the input.
void AbortOnStrays(const std::vector<std::string>& strays, std::string_view what);

// Runs kravel in process with these arguments (the program name first),
// its lines going nowhere, and aborts on an exit status other than 0 or 1,
// which it returns.
int RunKravel(const std::vector<const char*>& argv);
// The same with its lines going to console.
int RunKravel(const std::vector<const char*>& argv, PKG::Console& console);

// The file-system work of the sandbox, in a platform file each.
// A new directory below the temporary directory, its name starting with
// prefix; aborts when none can be made.
std::filesystem::path MakeUniqueDirectory(const std::string& prefix);
// Every path below root, relative to it with '/' between elements, without
// following symbolic links.
std::vector<std::string> WalkTree(const std::filesystem::path& root);
// Removes a tree, however deep.
void RemoveTree(const std::filesystem::path& path);

}  // namespace kravel::fuzz
