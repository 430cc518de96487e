/*
 * Walks a directory tree and gathers the files to pack, with problems for what it had to leave
 * out. Directory and Entry call each other down through the folders, passing a growing name
 * prefix, and both add to the one PackCollection they share. CollectPackSources sorts only after
 * the walk, when both lists are complete. IsStorableEntryName puts a name through the same
 * IsRefusedEntryName check that extraction uses, and the Windows name rules on top.
 */
#include "package/pack_collection.h"

#include <algorithm>
#include <system_error>

#include "io/link_check.h"
#include "io/path_text.h"
#include "package/entry_name_check.h"
#include "package/package_entry.h"
#include "package/windows_name_rules.h"

namespace PKG {
namespace {

namespace fs = std::filesystem;

// Keeps references to its arguments, so it must not outlive them.
class Walk {
public:
    Walk(const EntrySelection& selection, const std::optional<FileIdentity>& leaveOut, PackCollection& found)
        : selection_(selection), leaveOut_(leaveOut), found_(found)
    {
    }

    void Directory(const fs::path& dir, const std::string& prefix)
    {
        // A listing that fails costs one problem line; entries seen before the failure stay
        // collected, and the walk goes on elsewhere.
        std::error_code error;
        fs::directory_iterator it(dir, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) Entry(*it, prefix);
        if (error) Problem("could not read directory", dir);
    }

private:
    void Entry(const fs::directory_entry& entry, const std::string& prefix)
    {
        const fs::path& path = entry.path();
        std::string element;
        bool representable = true;
        try {
            element = ToNarrow(path.filename());
        } catch (const UnrepresentableName&) {
            representable = false;
        }
        std::error_code error;
        // This looks at the entry itself, not at what a link leads to, so a link to a parent
        // folder cannot send the walk in circles.
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            Problem("could not read directory", path.parent_path());
            return;
        }
        // On Windows every reparse point, which the standard library may
        // take for the directory or file it leads to.
        const bool link = fs::is_symlink(status) || IsLink(entry);
        if (fs::is_directory(status) && !link) {
            // Folders are entered without asking the selection, since "*.tex" may take files deep
            // inside them. One whose name has no byte form is not entered, because every name
            // below would contain it.
            if (!representable) Problem("refused file, its name cannot be stored in a package", path);
            else Directory(path, prefix + element + "/");
            return;
        }
        const std::string name = prefix + element;
        // Standing before the type checks, this drops an unselected link or device without a
        // problem line. A name with no byte form cannot be tested against the patterns, so it is
        // reported regardless.
        if (representable && !selection_.Selects(name)) return;
        if (link) {
            Problem("not packed, a symbolic link", path);
        } else if (!fs::is_regular_file(status)) {
            Problem("not packed, not a regular file", path);
        } else if (!representable || !IsStorableEntryName(name)) {
            Problem("refused file, its name cannot be stored in a package", path);
        } else if (!IsLeftOut(entry)) {
            const std::uintmax_t size = entry.file_size(error);
            if (error) Problem("could not open file", path);
            else found_.files.push_back({name, path, size});
        }
    }

    // Identity is compared instead of the path, so the spelling of the path does not matter. A
    // file whose identity cannot be had is treated like any other.
    bool IsLeftOut(const fs::directory_entry& entry) const
    {
        if (!leaveOut_) return false;
        const std::optional<FileIdentity> identity = IdentityOf(entry.path());
        return identity && *identity == *leaveOut_;
    }

    void Problem(const char* what, const fs::path& path)
    {
        found_.problems.emplace_back(Outcome::Failed(what), ToDisplay(path));
    }

    const EntrySelection& selection_;
    const std::optional<FileIdentity>& leaveOut_;
    PackCollection& found_;
};

}  // namespace

bool IsStorableEntryName(const std::string& name)
{
    PackageEntry entry;
    entry.name = name;
    try {
        entry.path = FromSlashSeparated(name);
    } catch (const UnrepresentableName&) {
        return false;
    }
    // The Windows rules count on every platform, so "aux.txt" and "a:b" are refused on Linux too.
    return !IsRefusedEntryName(entry) && !BreaksWindowsNameRules(name);
}

PackCollection CollectPackSources(const fs::path& dir, const EntrySelection& selection,
                                  const std::optional<FileIdentity>& leaveOut)
{
    PackCollection found;
    Walk(selection, leaveOut, found).Directory(dir, "");
    // Whole names are compared, not folder by folder: "a-b.txt" comes before "a/c.txt", as '-' is
    // the smaller byte.
    std::sort(found.files.begin(), found.files.end(),
              [](const PackSource& a, const PackSource& b) { return a.name < b.name; });
    // The order of a directory's listing is the file system's; the lines are
    // the same every time.
    std::sort(found.problems.begin(), found.problems.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return found;
}

}  // namespace PKG
