#pragma once

#include <string>

#include "app/run_options.h"
#include "app/run_summary.h"
#include "console/relay_console.h"
#include "io/outcome.h"
#include "io/output_tree.h"
#include "io/thread_pool.h"
#include "package/entry_selection.h"

namespace PKG {

class EntryPipeline;

// What the parts of one run share: its options, the console its lines go
// to, the output tree every file is created through, the threads of -j N and
// the summary that decides the exit status. The run object (extractor.h)
// owns all of it; the package run, the directory run and the listing work
// through this view of it.
struct RunContext {
    const RunOptions& options;
    const EntrySelection& selection;
    // With the progress line in front of the console given, while one is
    // shown.
    RelayConsole& console;
    OutputTree& outputs;
    RunSummary& summary;
    // Set once the options are known: the threads of -j N, and the pipeline
    // every entry goes through.
    ThreadPool* pool = nullptr;
    EntryPipeline* pipeline = nullptr;

    // Prints an outcome's lines in order, each on its stream and naming file
    // where it asks for it, and adds the outcome to the summary. With -q a
    // fixed line of the texture code, which names no file, is printed as
    // "<file>: <line>": no "convert file: " line says which texture it is
    // about.
    void Note(const Outcome& outcome, const std::string& file) const;
};

}  // namespace PKG
