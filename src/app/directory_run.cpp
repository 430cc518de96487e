// The members of the run object that take a directory as the input: every
// package and texture below it is collected first, then each is unpacked or
// converted in the order of their relative paths, as one run with one output
// tree. A package at DIR/<rel>/<name>.pkg unpacks into OUTPUT/<rel>/<name>/,
// a texture at DIR/<rel>/<name>.tex converts into OUTPUT/<rel>/<name>.<ext>.

#include <optional>

#include "app/extractor.h"
#include "app/listing.h"
#include "io/path_text.h"

namespace PKG {

void Extractor::RunDirectory(const std::filesystem::path& directory)
{
    const InputCollection collection = CollectInputs(directory, outDir);
    for (const std::string& problem : collection.problems) {
        console_.Err(problem);
        summary_.AddUndone();
    }
    if (options_.list) {
        ListInputs(collection);
        return;
    }

    // One tree for the whole run: its walk that follows no link starts at
    // the output directory, and its set of written files spans every
    // package, so that a.pkg and a.mpkg share OUTPUT/a/ and a collision
    // between them is said.
    const std::filesystem::path output = outDir;
    outputs_.SetRoot(output);
    // No output may land on any input, one already done or one still to come.
    std::vector<OutputTree::InputRecord> inputRecords;
    inputRecords.reserve(collection.inputs.size());
    for (const CollectedInput& input : collection.inputs) inputRecords.push_back(outputs_.RecordInput(input.path));

    RunProgress progress(console_, outputs_, progressTerminal_, WantsProgressLine(options_, true),
                         collection.inputs.size());
    for (const CollectedInput& input : collection.inputs) {
        progress.Begin(input.relativePath);
        // With -j N the next package is read while the last textures of the
        // one before are converted; the pipeline keeps the lines in order. A
        // loose texture is converted here and now, after everything before it.
        if (pipeline_ && input.kind == InputKind::Texture) pipeline_->Finish();
        ProcessInput(input);
        progress.Done();
    }
    if (pipeline_) pipeline_->Finish();
    outDir = output;
}

void Extractor::ProcessInput(const CollectedInput& input)
{
    // Loose textures are chosen by their path below the directory, as the
    // entries of a package are by their stored names.
    if (input.kind == InputKind::Texture && (options_.noConvert || !selection_.Selects(input.relativePath))) return;
    Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(input.path);
    reader = std::move(opened.value);
    if (!reader) {
        Note(opened.outcome, ToDisplay(input.path));
        return;
    }
    if (input.kind == InputKind::Package) {
        outDir = input.outputBase;
        ExtractPackage();
    } else {
        ConvertTex({}, input.outputBase);
    }
    reader.reset();
}

void Extractor::ListInputs(const InputCollection& collection)
{
    Listing listing(console_, selection_, {options_.json, options_.decode, options_.noConvert, options_.dds});
    // A blank line stands between a package's lines and whatever is listed
    // next to them.
    bool listedAny = false;
    bool lastWasPackage = false;
    for (const CollectedInput& input : collection.inputs) {
        const bool package = input.kind == InputKind::Package;
        if (!package && !selection_.Selects(input.relativePath)) continue;
        if (!options_.json && listedAny && (package || lastWasPackage)) console_.Out("");
        if (!options_.json && package) console_.Out(input.relativePath + ":");
        listedAny = true;
        lastWasPackage = package;

        Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(input.path);
        const std::shared_ptr<BinaryReader> inputReader = std::move(opened.value);
        if (!inputReader) {
            Note(opened.outcome, ToDisplay(input.path));
            continue;
        }
        if (package)
            Note(listing.ListPackage(*inputReader, input.outputBase, input.relativePath), inputReader->GetPath());
        else
            listing.ListTexture(*inputReader, input.relativePath);
    }
}

}  // namespace PKG
