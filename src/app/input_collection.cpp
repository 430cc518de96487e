#include "app/input_collection.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "io/link_check.h"
#include "io/path_text.h"

namespace PKG {
namespace {

namespace fs = std::filesystem;

// Tells whether a directory met on the walk is the output directory: by
// identity where the system gives one, by std::filesystem::equivalent
// otherwise. An output directory that does not exist yet is nowhere.
class OutputDirectory {
public:
    explicit OutputDirectory(const fs::path& output) : path_(output), identity_(IdentityOf(output))
    {
        std::error_code error;
        exists_ = fs::is_directory(output, error);
    }

    bool Is(const fs::path& directory, const std::optional<FileIdentity>& identity) const
    {
        if (!exists_) return false;
        if (identity && identity_) return *identity == *identity_;
        std::error_code error;
        return fs::equivalent(directory, path_, error);
    }

private:
    fs::path path_;
    std::optional<FileIdentity> identity_;
    bool exists_ = false;
};

struct PendingDirectory {
    fs::path path;
    // Its path below the input directory, '/'-separated; empty for the input
    // directory itself.
    std::string relativePath;
};

std::string Joined(const std::string& relativeDirectory, const std::string& name)
{
    return relativeDirectory.empty() ? name : relativeDirectory + '/' + name;
}

// A name as bytes. Where paths are wide (Windows), a name that the narrow
// code page cannot represent has no bytes.
std::optional<std::string> NameBytes(const fs::path& path)
{
    try {
        return ToNarrow(path.filename());
    } catch (const UnrepresentableName&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

class Walk {
public:
    explicit Walk(const fs::path& output) : output_(output), outputDirectory_(output) {}

    InputCollection Run(const fs::path& directory)
    {
        Visit(IdentityOf(directory));
        pending_.push_back({directory, {}});
        while (!pending_.empty()) {
            PendingDirectory current = std::move(pending_.back());
            pending_.pop_back();
            Read(current);
        }
        std::sort(collection_.inputs.begin(), collection_.inputs.end(),
                  [](const CollectedInput& a, const CollectedInput& b) { return a.relativePath < b.relativePath; });
        return std::move(collection_);
    }

private:
    void Read(const PendingDirectory& current)
    {
        std::error_code error;
        fs::directory_iterator it(current.path, error);
        bool unreadable = static_cast<bool>(error);
        bool unnamed = false;
        for (const fs::directory_iterator end; !unreadable && it != end;) {
            if (const std::optional<std::string> name = NameBytes(it->path()))
                Take(*it, Joined(current.relativePath, *name));
            else
                unnamed = true;
            it.increment(error);
            unreadable = static_cast<bool>(error);
        }
        if (unreadable) collection_.problems.push_back("could not read directory: " + ToDisplay(current.path));
        if (unnamed) collection_.problems.push_back("could not read a name in directory: " + ToDisplay(current.path));
    }

    void Take(const fs::directory_entry& entry, std::string relativePath)
    {
        // The entry's own type: a symbolic link is a link here, whatever it
        // points to, and is passed over.
        std::error_code error;
        const fs::file_status status = entry.symlink_status(error);
        if (error) return;  // gone since the directory was read
        if (IsLink(entry)) return;
        if (fs::is_directory(status)) {
            const std::optional<FileIdentity> identity = IdentityOf(entry.path());
            if (outputDirectory_.Is(entry.path(), identity) || !Visit(identity)) return;
            pending_.push_back({entry.path(), std::move(relativePath)});
            return;
        }
        if (!fs::is_regular_file(status)) return;
        const InputKind kind = DetectInputKind(entry.path().filename());
        if (kind == InputKind::Other) return;

        CollectedInput input;
        input.kind = kind;
        input.path = entry.path();
        input.identity = IdentityOf(entry.path());
        const std::size_t extensionSize = entry.path().extension().native().size();
        input.outputStem = relativePath.substr(0, relativePath.size() - extensionSize);
        input.outputBase = output_ / FromSlashSeparated(input.outputStem);
        input.relativePath = std::move(relativePath);
        collection_.inputs.push_back(std::move(input));
    }

    // False when the directory has been met before (a bind mount of a
    // directory above it would otherwise be walked without end).
    bool Visit(const std::optional<FileIdentity>& identity)
    {
        return !identity || visited_.insert(*identity).second;
    }

    fs::path output_;
    OutputDirectory outputDirectory_;
    std::vector<PendingDirectory> pending_;
    std::set<FileIdentity> visited_;
    InputCollection collection_;
};

}  // namespace

std::filesystem::path CollectedInput::TextureOutput(std::string_view extension) const
{
    std::filesystem::path converted = outputBase;
    std::string suffix(1, '.');
    suffix += extension;
    converted += FromNarrow(suffix);
    return converted;
}

InputCollection CollectInputs(const std::filesystem::path& directory, const std::filesystem::path& output)
{
    return Walk(output).Run(directory);
}

}  // namespace PKG
