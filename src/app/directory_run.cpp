#include "app/directory_run.h"

#include <memory>
#include <vector>

#include "app/entry_pipeline.h"
#include "app/listing.h"
#include "io/path_text.h"

namespace PKG {

void DirectoryRun::Run(const std::filesystem::path& directory, const std::filesystem::path& output)
{
    const InputCollection collection = CollectInputs(directory, output);
    for (const std::string& problem : collection.problems) {
        run_.Note({Outcome::Status::Rejected, {{Line::Stream::Err, Line::Naming::Whole, problem}}},
                  ToDisplay(directory));
    }
    if (run_.options.list) {
        ListDirectory(run_, collection);
        return;
    }

    // One tree for the whole run: its walk that follows no link starts at
    // the output directory, and its set of written files spans every
    // package, so that a.pkg and a.mpkg share OUTPUT/a/ and a collision
    // between them is said.
    run_.outputs.SetRoot(output);
    // No output may land on any input, one already done or one still to come.
    std::vector<OutputTree::InputRecord> inputRecords;
    inputRecords.reserve(collection.inputs.size());
    for (const CollectedInput& input : collection.inputs) inputRecords.push_back(run_.outputs.RecordInput(input.path));

    RunProgress progress(run_.console, run_.outputs, progressTerminal_, WantsProgressLine(run_.options, true),
                         collection.inputs.size());
    for (const CollectedInput& input : collection.inputs) {
        progress.Begin(input.relativePath);
        // The next package is read while the last entries of the one before
        // are at work; the pipeline keeps the lines in order. A loose
        // texture is converted here and now, after everything before it.
        if (input.kind == InputKind::Texture) run_.pipeline->Finish();
        ProcessInput(input);
        progress.Done();
    }
    run_.pipeline->Finish();
}

void DirectoryRun::ProcessInput(const CollectedInput& input)
{
    // Loose textures are chosen by their path below the directory, as the
    // entries of a package are by their stored names.
    if (input.kind == InputKind::Texture && (run_.options.noConvert || !run_.selection.Selects(input.relativePath)))
        return;
    Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(input.path);
    if (!opened.value) {
        run_.pipeline->Say(opened.outcome, ToDisplay(input.path));
        return;
    }
    if (input.kind == InputKind::Package) {
        std::vector<PackageEntry> entries;
        packages_.Extract(opened.value, input.outputBase, entries);
    } else {
        packages_.ConvertTex(opened.value, {}, input.outputBase);
    }
}

}  // namespace PKG
