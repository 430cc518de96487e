#include "io/output_tree.h"

#include <optional>

#include "io/interruption.h"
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
    if (tree_) tree_->native_->ForgetInput(id_);
}

OutputTree::OutputTree(Console& console) : console_(console), native_(std::make_unique<Native>()) {}

OutputTree::~OutputTree() = default;

void OutputTree::SetRoot(const std::filesystem::path& root)
{
    root_ = root;
    hasRoot_ = true;
}

OutputTree::InputRecord OutputTree::RecordInput(const std::filesystem::path& input)
{
    return InputRecord(*this, native_->AddInput(input));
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
    auto located = Locate(path);
    if (!located) {
        console_.Err("cound not create file: " + narrow);
        return opened;
    }
    Placement& placement = located->first;
    const std::string& key = located->second;

    // From before the file exists until it is registered, an interruption
    // waits: a file that exists is one it can remove.
    std::optional<Interruption::Creating> creating(std::in_place);
    Native::Created created = native_->Create(placement);
    Interruption::Registered registered;
    if (created.file) registered = creating->Created(*created.file);
    // Lines are printed with no creation in progress.
    creating.reset();
    using Result = Native::Result;
    switch (created.result) {
    case Result::Created:
    case Result::Replaced: {
        const bool isNew = written_.insert(key).second;
        if (created.result == Result::Replaced && !isNew) {
            console_.Err("replacing a file written earlier in this run: " + narrow);
            opened.replacedEarlierFile = true;
            ++replacedEarlierFiles_;
        }
        opened.outcome = OpenOutcome::Opened;
        opened.writer = FileWriter(std::move(created.file), std::move(registered), narrow, console_, bytesWritten_);
        if (fileCreated_) fileCreated_();
        return opened;
    }
    case Result::LinkInTheWay:
        console_.Err("refused entry, a symbolic link is in the way: " + narrow);
        opened.outcome = OpenOutcome::Refused;
        return opened;
    case Result::IsInput:
        console_.Err("refused entry, it is the input file: " + narrow);
        opened.outcome = OpenOutcome::Refused;
        return opened;
    case Result::NotADirectory:
        // Something that is no directory stands where the file's own
        // directory should be: the file is what cannot be made. Further up,
        // it is the directory of the file.
        if (!created.isFilesDirectory) {
            console_.Err("could not create directory: " + ToDisplay(path.parent_path()));
            return opened;
        }
        break;
    case Result::DirectoryFailed:
        console_.Err("could not create directory: " + ToDisplay(path.parent_path()));
        return opened;
    case Result::FileFailed:
        break;
    }
    console_.Err("cound not create file: " + narrow);
    return opened;
}

Outcome OutputTree::WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size)
{
    OpenedFile opened = Open(path);
    opened.writer.Write(data, size);
    return opened.writer.Close() ? Outcome::Done() : Outcome::Failed();
}

}  // namespace PKG
