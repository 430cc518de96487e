#include "io/output_tree.h"

#include <optional>

#include "io/output_tree_native.h"
#include "io/path_text.h"

namespace PKG {
namespace {

// The elements of path after those of root, when path lies below root or is
// the root itself (no elements then).
std::optional<std::vector<std::string>> ElementsBelow(const std::filesystem::path& root,
                                                      const std::filesystem::path& path)
{
    auto element = path.begin();
    for (const std::filesystem::path& rootElement : root) {
        // "out/" ends in an empty element, which "out/a" does not have.
        if (rootElement.empty()) continue;
        if (element == path.end() || *element != rootElement) return std::nullopt;
        ++element;
    }
    std::vector<std::string> below;
    for (; element != path.end(); ++element) below.push_back(ToNarrow(*element));
    return below;
}

// Splits the elements into directories and the file's name; "." and the
// empty elements of doubled separators name no directory. The name is kept
// as it is: an empty one or "." names no file, and the system says so.
Placement Place(std::filesystem::path root, std::vector<std::string> elements)
{
    Placement placement;
    placement.root = std::move(root);
    placement.name = std::move(elements.back());
    elements.pop_back();
    for (std::string& element : elements)
        if (!element.empty() && element != ".") placement.directories.push_back(std::move(element));
    return placement;
}

std::string Joined(const Placement& placement)
{
    std::string key;
    for (const std::string& directory : placement.directories) {
        key += directory;
        key += '/';
    }
    return key + placement.name;
}

}  // namespace

OutputTree::InputRecord::~InputRecord()
{
    if (tree_) std::erase_if(tree_->inputs_, [this](const RecordedInput& input) { return input.id == id_; });
}

OutputTree::OutputTree() : native_(std::make_unique<Native>(inputs_)) {}

OutputTree::~OutputTree() = default;

void OutputTree::SetRoot(const std::filesystem::path& root)
{
    root_ = root;
    hasRoot_ = true;
}

OutputTree::InputRecord OutputTree::RecordInput(const std::filesystem::path& input)
{
    // The input was opened by its name, links followed; so is it compared.
    const int id = nextInputId_++;
    inputs_.push_back({id, input, IdentityOf(input)});
    return InputRecord(*this, id);
}

std::optional<std::pair<Placement, std::string>> OutputTree::Locate(const std::filesystem::path& path) const
{
    std::optional<std::vector<std::string>> below;
    if (hasRoot_) below = ElementsBelow(root_, path);
    // The root is a directory, or is to be one.
    if (below && below->empty()) return std::nullopt;
    if (below) {
        Placement placement = Place(root_, std::move(*below));
        std::string key = Native::CollisionKey(Joined(placement));
        return std::make_pair(std::move(placement), std::move(key));
    }
    // Outside the root, the file's own directory is the user's choice; the
    // key keeps such files apart from those below the root.
    Placement placement = Place(path.parent_path(), {ToNarrow(path.filename())});
    std::string key(1, '\0');
    key += Native::CollisionKey(ToDisplay(path.parent_path()) + '/' + Joined(placement));
    return std::make_pair(std::move(placement), std::move(key));
}

OutputTree::Standing OutputTree::Existing(const std::filesystem::path& path) const
{
    Standing standing;
    const auto located = Locate(path);
    if (located && written_.count(located->second) != 0) return standing;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return standing;
    standing.present = true;
    standing.regular = std::filesystem::is_regular_file(status);
    if (standing.regular) standing.size = std::filesystem::file_size(path, error);
    if (error) standing.size = 0;
    return standing;
}

OpenedFile OutputTree::Open(const std::filesystem::path& path)
{
    const std::string narrow = ToDisplay(path);
    OpenedFile opened;
    const auto failed = [&](std::string line) {
        opened.outcome = Outcome::Failed();
        opened.outcome.Say(std::move(line));
        return std::move(opened);
    };
    auto located = Locate(path);
    if (!located) return failed("cound not create file: " + narrow);
    Placement& placement = located->first;
    const std::string& key = located->second;

    Native::Created created = native_->Create(placement);
    using Result = Native::Result;
    switch (created.result) {
    case Result::Created:
    case Result::Replaced: {
        const bool isNew = written_.insert(key).second;
        opened.outcome = Outcome::Done();
        if (created.result == Result::Replaced && !isNew) {
            opened.outcome.status = Outcome::Status::Replaced;
            opened.outcome.Say("replacing a file written earlier in this run: " + narrow);
        }
        opened.writer = FileWriter(std::move(created.file), narrow, bytesWritten_);
        if (fileCreated_) fileCreated_();
        return opened;
    }
    case Result::LinkInTheWay:
        return failed("refused entry, a symbolic link is in the way: " + narrow);
    case Result::IsInput:
        return failed("refused entry, it is the input file: " + narrow);
    case Result::NotADirectory:
        // Something that is no directory stands where the file's own
        // directory should be: the file is what cannot be made. Further up,
        // it is the directory of the file.
        if (!created.isFilesDirectory) return failed("could not create directory: " + ToDisplay(path.parent_path()));
        break;
    case Result::DirectoryFailed:
        return failed("could not create directory: " + ToDisplay(path.parent_path()));
    case Result::FileFailed:
        break;
    }
    return failed("cound not create file: " + narrow);
}

Outcome OutputTree::WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size)
{
    return WriteWhole(path, std::vector<Piece>{{data, size}});
}

Outcome OutputTree::WriteWhole(const std::filesystem::path& path, const std::vector<Piece>& pieces)
{
    OpenedFile opened = Open(path);
    if (!opened.outcome.Ok()) return std::move(opened.outcome);
    for (const Piece& piece : pieces) opened.writer.Write(piece.data, piece.size);
    opened.outcome.Then(opened.writer.Close());
    return std::move(opened.outcome);
}

}  // namespace PKG
