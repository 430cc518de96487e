// Output files where the POSIX calls are missing, with the standard path
// library's checks: each directory on the way and the file's own path are
// looked at without following links before they are used. Unlike the POSIX
// form, this leaves a short window between a check and its use, in which
// someone else who can write below the output directory could put a link in
// the way.

#include <fstream>
#include <system_error>

#include "io/output_tree_native.h"
#include "io/path_text.h"

namespace PKG {
namespace {

namespace fs = std::filesystem;
using Result = OutputTree::Native::Result;

class StreamFile final : public OutputFile {
public:
    explicit StreamFile(fs::path path) : path_(std::move(path))
    {
        stream_.open(path_, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    bool IsOpen() const { return stream_.is_open(); }

    bool Write(const char* bytes, std::size_t count) override
    {
        stream_.write(bytes, static_cast<std::streamsize>(count));
        return static_cast<bool>(stream_);
    }
    bool Close() override
    {
        stream_.flush();
        const bool written = static_cast<bool>(stream_);
        stream_.close();
        return written && static_cast<bool>(stream_);
    }
    void Remove() override
    {
        std::error_code ignored;
        if (!fs::is_symlink(path_, ignored)) fs::remove(path_, ignored);
    }

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    std::ofstream stream_;
};

}  // namespace

// Nothing is kept between calls: each one walks with the standard library,
// which several threads may call at once.
struct OutputTree::Native::State {};

namespace {

// Compared by the standard library, whatever the system takes for a file.
bool IsInput(const RecordedInputs& inputs, const fs::path& path)
{
    return inputs.Any([&](const RecordedInput& input) {
        std::error_code error;
        return fs::equivalent(input.path, path, error);
    });
}

}  // namespace

OutputTree::Native::Native(const RecordedInputs& inputs) : inputs_(inputs), state_(std::make_unique<State>()) {}
OutputTree::Native::~Native() = default;

OutputTree::Native::Created OutputTree::Native::Create(const Placement& placement)
{
    Created created;
    std::error_code error;
    fs::path directory = placement.root.empty() ? fs::path(".") : placement.root;
    // The root itself is followed: it is the user's choice.
    if (!fs::exists(directory, error)) fs::create_directories(directory, error);
    if (!fs::is_directory(directory, error)) {
        created.result = fs::exists(directory, error) ? Result::NotADirectory : Result::DirectoryFailed;
        created.isFilesDirectory = placement.directories.empty();
        return created;
    }
    for (std::size_t i = 0; i < placement.directories.size(); ++i) {
        directory /= FromNarrow(placement.directories[i]);
        fs::file_status status = fs::symlink_status(directory, error);
        if (status.type() == fs::file_type::not_found) {
            fs::create_directory(directory, error);
            status = fs::symlink_status(directory, error);
        }
        if (fs::is_symlink(status)) {
            created.result = Result::LinkInTheWay;
            return created;
        }
        if (!fs::is_directory(status)) {
            created.result = fs::exists(status) ? Result::NotADirectory : Result::DirectoryFailed;
            created.isFilesDirectory = i + 1 == placement.directories.size();
            return created;
        }
    }

    const fs::path path = directory / FromNarrow(placement.name);
    created.result = Result::Created;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) || fs::is_symlink(status)) {
        if (fs::is_directory(status) || placement.name.empty() || placement.name == "." || placement.name == "..") {
            created.result = Result::FileFailed;
            return created;
        }
        if (!fs::is_symlink(status) && IsInput(inputs_, path)) {
            created.result = Result::IsInput;
            return created;
        }
        created.result = Result::Replaced;
        // Windows does not remove a read-only file; it is replaced all the
        // same, as tar does.
        if (!fs::remove(path, error) && fs::is_regular_file(status)) {
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
            fs::remove(path, error);
        }
        if (fs::exists(fs::symlink_status(path, error))) {
            created.result = Result::FileFailed;
            return created;
        }
    }
    auto file = std::make_unique<StreamFile>(path);
    if (!file->IsOpen()) {
        created.result = Result::FileFailed;
        return created;
    }
    created.file = std::move(file);
    return created;
}

namespace {

// The path of placement's file, walked to without making anything: nothing
// when a directory on the way is missing, is no directory, or is a link.
std::optional<fs::path> WalkTo(const Placement& placement)
{
    std::error_code error;
    fs::path path = placement.root.empty() ? fs::path(".") : placement.root;
    if (!fs::is_directory(path, error)) return std::nullopt;
    for (const std::string& directory : placement.directories) {
        path /= FromNarrow(directory);
        if (!fs::is_directory(fs::symlink_status(path, error))) return std::nullopt;
    }
    return path / FromNarrow(placement.name);
}

}  // namespace

OutputTree::Standing OutputTree::Native::Look(const Placement& placement)
{
    OutputTree::Standing standing;
    const std::optional<fs::path> path = WalkTo(placement);
    if (!path) return standing;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*path, error);
    if (error || !(fs::exists(status) || fs::is_symlink(status)) || fs::is_directory(status)) return standing;
    standing.present = true;
    standing.regular = fs::is_regular_file(status);
    if (standing.regular) standing.size = fs::file_size(*path, error);
    if (error) standing.size = 0;
    return standing;
}

std::optional<std::string> OutputTree::Native::Read(const Placement& placement, std::uint64_t maxSize)
{
    const std::optional<fs::path> path = WalkTo(placement);
    if (!path) return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(*path, error))) return std::nullopt;
    const std::uint64_t size = fs::file_size(*path, error);
    if (error || size > maxSize || size > std::string().max_size()) return std::nullopt;
    std::ifstream stream(*path, std::ios::in | std::ios::binary);
    if (!stream) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Shorter than it was, or longer: not the file that was checked.
    if (static_cast<std::uint64_t>(stream.gcount()) != size || stream.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    return bytes;
}

OutputTree::Native::Result OutputTree::Native::MoveInto(OutputFile& file, const Placement& placement, bool onlyCheck)
{
    const fs::path& from = static_cast<const StreamFile&>(file).Path();
    const fs::path to = from.parent_path() / FromNarrow(placement.name);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(to, error);
    Result result = Result::Created;
    if (fs::exists(status) || fs::is_symlink(status)) {
        if (fs::is_directory(status)) return Result::FileFailed;
        if (!fs::is_symlink(status) && IsInput(inputs_, to)) return Result::IsInput;
        result = Result::Replaced;
    }
    if (onlyCheck) return result;
    fs::rename(from, to, error);
    return error ? Result::FileFailed : result;
}

// Names are compared byte for byte, as the file system does.
std::string OutputTree::Native::CollisionKey(const std::string& joined)
{
    return joined;
}

}  // namespace PKG
