#include "io/output_tree.h"

#include <algorithm>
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
    if (inputs_) inputs_->Remove(id_);
}

OutputTree::OutputTree()
    : inputs_(std::make_unique<RecordedInputs>()), native_(std::make_unique<Native>(*inputs_))
{
}

OutputTree::~OutputTree() = default;

void OutputTree::SetRoot(const std::filesystem::path& root)
{
    root_ = root;
    hasRoot_ = true;
}

OutputTree::InputRecord OutputTree::RecordInput(const std::filesystem::path& input)
{
    // The input was opened by its name, links followed; so is it compared.
    std::optional<FileIdentity> identity = IdentityOf(input);
    return InputRecord(*inputs_, inputs_->Add(input, identity));
}

void OutputTree::WhenFileCreated(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(hookMutex_);
    fileCreated_ = std::move(hook);
}

void OutputTree::FileCreated()
{
    const std::lock_guard<std::mutex> lock(hookMutex_);
    if (fileCreated_) fileCreated_();
}

void OutputTree::Claim(const std::string& key)
{
    std::unique_lock<std::mutex> lock(writtenMutex_);
    released_.wait(lock, [&] { return claimed_.count(key) == 0; });
    claimed_.insert(key);
}

void OutputTree::Release(const std::string& key)
{
    {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        claimed_.erase(key);
    }
    released_.notify_all();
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

std::string OutputTree::NameKey(const std::string& name)
{
    return Native::CollisionKey(name);
}

OutputTree::Standing OutputTree::Existing(const std::filesystem::path& path) const
{
    const auto located = Locate(path);
    if (!located) return {};
    {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        if (written_.count(located->second) != 0) return {};
    }
    Standing standing = native_->Look(located->first);
    if (!standing.present) return {};
    return standing;
}

Said<std::string> OutputTree::ReadExisting(const std::filesystem::path& path, std::uint64_t maxSize) const
{
    Said<std::string> read;
    if (const auto located = Locate(path)) {
        try {
            if (std::optional<std::string> bytes = native_->Read(located->first, maxSize)) {
                read.value = std::move(*bytes);
                return read;
            }
        } catch (const std::bad_alloc&) {
            // Said as any other file that cannot be read.
        }
    }
    read.outcome = Outcome::Failed();
    read.outcome.Say("Failed to open file " + ToDisplay(path));
    return read;
}

namespace {

using Result = OutputTree::Native::Result;

// A file created and registered for an interruption, or the reason why not.
struct Made {
    Result result = Result::FileFailed;
    bool isFilesDirectory = false;
    std::unique_ptr<OutputFile> file;
    Interruption::Registered registered;
};

Made MakeFile(OutputTree::Native& native, const Placement& placement)
{
    // From before the file exists until it is registered, an interruption
    // waits: a file that exists is one it can remove. Nothing else, no line
    // above all, happens in between.
    Interruption::Creating creating;
    OutputTree::Native::Created created = native.Create(placement);
    Made made;
    made.result = created.result;
    made.isFilesDirectory = created.isFilesDirectory;
    if (created.file) made.registered = creating.Created(*created.file);
    made.file = std::move(created.file);
    return made;
}

// Failed, with the line for a file at path that was not made.
Outcome NotMade(Result result, bool isFilesDirectory, const std::filesystem::path& path)
{
    const std::string narrow = ToDisplay(path);
    const auto failed = [](std::string line) {
        Outcome outcome = Outcome::Failed();
        outcome.Say(std::move(line));
        return outcome;
    };
    switch (result) {
    case Result::LinkInTheWay:
        return failed("refused entry, a symbolic link is in the way: " + narrow);
    case Result::IsInput:
        return failed("refused entry, it is the input file: " + narrow);
    case Result::NotADirectory:
        // Something that is no directory stands where the file's own
        // directory should be: the file is what cannot be made. Further up,
        // it is the directory of the file.
        if (!isFilesDirectory) return failed("could not create directory: " + ToDisplay(path.parent_path()));
        break;
    case Result::DirectoryFailed:
        return failed("could not create directory: " + ToDisplay(path.parent_path()));
    case Result::Created:
    case Result::Replaced:
    case Result::FileFailed:
        break;
    }
    return failed("cound not create file: " + narrow);
}

// The temporary name of a converted file: ".<name>.kravel.tmp", the name cut
// to its first kKeptNameBytes bytes (not inside a UTF-8 character) so that
// it stays within the system's limit; a second and later choice, for a name
// that a file of this run holds, is ".<name>.kravel-<n>.tmp".
constexpr std::size_t kKeptNameBytes = 128;

std::string TemporaryName(const std::string& name, int choice)
{
    std::size_t kept = std::min(name.size(), kKeptNameBytes);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    std::string temporary(1, '.');
    temporary.append(name, 0, kept);
    temporary += ".kravel";
    if (choice > 1) {
        temporary += '-';
        temporary += std::to_string(choice);
    }
    temporary += ".tmp";
    return temporary;
}

}  // namespace

Outcome OutputTree::NoteWritten(const std::string& key, bool replacedSomething, const std::string& narrow)
{
    Outcome outcome = Outcome::Done();
    bool isNew = false;
    {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        isNew = written_.insert(key).second;
    }
    if (replacedSomething && !isNew) {
        outcome.status = Outcome::Status::Replaced;
        outcome.Say("replacing a file written earlier in this run: " + narrow);
    }
    return outcome;
}

// Gives a claimed key back however the creation ends, unless the claim is
// handed on.
class OutputTree::ClaimHeld {
public:
    // key must outlive the claim.
    ClaimHeld(OutputTree& tree, const std::string& key) : tree_(tree), key_(key) {}
    ~ClaimHeld()
    {
        if (!handedOn_) tree_.Release(key_);
    }
    ClaimHeld(const ClaimHeld&) = delete;
    ClaimHeld& operator=(const ClaimHeld&) = delete;

    // Someone else gives the key back.
    void HandOn() { handedOn_ = true; }

private:
    OutputTree& tree_;
    const std::string& key_;
    bool handedOn_ = false;
};

OpenedFile OutputTree::Open(const std::filesystem::path& path)
{
    const std::string narrow = ToDisplay(path);
    OpenedFile opened;
    auto located = Locate(path);
    if (!located) {
        opened.outcome = NotMade(Result::FileFailed, true, path);
        return opened;
    }
    Made made;
    {
        // A temporary file of WriteWhole's that bears this name is renamed
        // away first, as it would be on one thread.
        Claim(located->second);
        const ClaimHeld held(*this, located->second);
        made = MakeFile(*native_, located->first);
        if (made.file) opened.outcome = NoteWritten(located->second, made.result == Result::Replaced, narrow);
    }
    if (!made.file) {
        opened.outcome = NotMade(made.result, made.isFilesDirectory, path);
        return opened;
    }
    opened.writer = FileWriter(std::move(made.file), std::move(made.registered), narrow, bytesWritten_);
    FileCreated();
    return opened;
}

namespace {

// Pieces written in order. Small ones go out together, through one buffer,
// in writes of up to FileWriter::kWritePiece: a file made of hundreds of
// small pieces (the bands of a PNG) then costs as many writes as one of its
// size in one piece.
void WritePieces(FileWriter& writer, const std::vector<OutputTree::Piece>& pieces)
{
    constexpr std::size_t kAlone = FileWriter::kWritePiece / 4;
    std::vector<char> batch;
    const auto flush = [&] {
        writer.Write(batch.data(), batch.size());
        batch.clear();
    };
    for (const OutputTree::Piece& piece : pieces) {
        if (pieces.size() == 1 || piece.size >= kAlone) {
            flush();
            writer.Write(piece.data, piece.size);
            continue;
        }
        if (batch.size() + piece.size > FileWriter::kWritePiece) flush();
        if (batch.capacity() == 0) batch.reserve(FileWriter::kWritePiece);
        batch.insert(batch.end(), piece.data, piece.data + piece.size);
    }
    flush();
}

}  // namespace

Outcome OutputTree::WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size)
{
    return WriteWhole(path, std::vector<Piece>{{data, size}});
}

Outcome OutputTree::WriteWhole(const std::filesystem::path& path, const std::vector<Piece>& pieces)
{
    Outcome failure;
    const std::unique_ptr<WholeFile> file = BeginWhole(path, failure);
    if (!file) return failure;
    file->Append(pieces);
    return file->Finish();
}

struct OutputTree::WholeFile::State {
    OutputTree& tree;
    std::filesystem::path path;
    Placement target;
    std::string targetKey;
    // The temporary name's key, claimed until the file is done with.
    std::string stagedKey;
    std::string narrow;
    FileWriter writer;
    bool finished = false;

    ~State()
    {
        if (!finished) {
            // Removed, and nobody hears of it.
            writer.Fail();
            writer.Close();
        }
        tree.Release(stagedKey);
    }
};

OutputTree::WholeFile::WholeFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputTree::WholeFile::~WholeFile() = default;

void OutputTree::WholeFile::Append(const std::vector<Piece>& pieces)
{
    WritePieces(state_->writer, pieces);
}

Outcome OutputTree::WholeFile::Finish()
{
    State& state = *state_;
    state.finished = true;
    Said<std::optional<FileWriter::Closed>> closed = state.writer.CloseForMove();
    // The writer has said why and removed the file.
    if (!closed.value) return std::move(closed.outcome);
    const Result moved = state.tree.native_->MoveInto(*closed.value->file, state.target);
    if (moved != Result::Created && moved != Result::Replaced) {
        closed.value->file->Remove();
        return NotMade(moved, true, state.path);
    }
    return state.tree.NoteWritten(state.targetKey, moved == Result::Replaced, state.narrow);
}

std::unique_ptr<OutputTree::WholeFile> OutputTree::BeginWhole(const std::filesystem::path& path, Outcome& failure)
{
    const std::string narrow = ToDisplay(path);
    const auto located = Locate(path);
    if (!located) {
        failure = NotMade(Result::FileFailed, true, path);
        return nullptr;
    }
    // Written under a temporary name in its own directory and renamed into
    // place once complete, so that no kill leaves part of it under its
    // name. The temporary name is never that of a file of this run, nor one
    // that another thread is creating now.
    std::optional<std::pair<Placement, std::string>> staged;
    {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        for (int choice = 1; !staged || written_.count(staged->second) != 0 || claimed_.count(staged->second) != 0;
             ++choice)
            staged = Locate(path.parent_path() / FromNarrow(TemporaryName(located->first.name, choice)));
        claimed_.insert(staged->second);
    }
    ClaimHeld held(*this, staged->second);
    Made made = MakeFile(*native_, staged->first);
    if (!made.file) {
        failure = NotMade(made.result, made.isFilesDirectory, path);
        return nullptr;
    }
    // What the rename would meet is known before anything is written.
    if (const Result target = native_->MoveInto(*made.file, located->first, true);
        target != Result::Created && target != Result::Replaced) {
        // Closed first: Windows removes no file that is open.
        made.file->Close();
        made.file->Remove();
        failure = NotMade(target, true, path);
        return nullptr;
    }
    FileCreated();
    FileWriter writer(std::move(made.file), std::move(made.registered), narrow, bytesWritten_);
    std::unique_ptr<WholeFile::State> state;
    try {
        state.reset(new WholeFile::State{*this, path, located->first, located->second, staged->second, narrow,
                                         std::move(writer)});
    } catch (...) {
        writer.Fail();
        writer.Close();
        throw;
    }
    // From here the state removes an unfinished file and gives the claim
    // back, whatever happens.
    held.HandOn();
    return std::unique_ptr<WholeFile>(new WholeFile(std::move(state)));
}

}  // namespace PKG
