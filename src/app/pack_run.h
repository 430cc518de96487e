#pragma once

#include <filesystem>
#include <string>

#include "app/run_context.h"

namespace PKG {

// --pack DIR OUTPUT: every regular file below DIR into one package, written
// under a temporary name beside OUTPUT and renamed into place when complete.
// Everything that can refuse the package (names, counts, sizes) is checked
// before the first byte is written. With --list it lists what it would pack.
class PackRun {
public:
    explicit PackRun(const RunContext& run) : run_(run) {}

    void Run(const std::filesystem::path& dir, const std::filesystem::path& output);

private:
    // A refusal: its line, and nothing done.
    void Refuse(const std::string& line) const;

    const RunContext& run_;
};

}  // namespace PKG
