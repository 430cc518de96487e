#pragma once

#include <filesystem>

#include "app/input_collection.h"
#include "app/package_run.h"
#include "app/run_context.h"
#include "app/run_progress.h"

namespace PKG {

// A directory as the input: every package and texture below it is collected
// first, then each is unpacked or converted in the order of their relative
// paths, as one run with one output tree. A package at DIR/<rel>/<name>.pkg
// unpacks into OUTPUT/<rel>/<name>/, a texture at DIR/<rel>/<name>.tex
// converts into OUTPUT/<rel>/<name>.<ext>.
class DirectoryRun {
public:
    DirectoryRun(const RunContext& run, PackageRun& packages, const ProgressTerminal& progressTerminal)
        : run_(run), packages_(packages), progressTerminal_(progressTerminal)
    {
    }

    // Unpacks and converts what lies below directory into output, or lists
    // it (--list).
    void Run(const std::filesystem::path& directory, const std::filesystem::path& output);

private:
    void ProcessInput(const CollectedInput& input);

    const RunContext& run_;
    PackageRun& packages_;
    const ProgressTerminal& progressTerminal_;
};

}  // namespace PKG
