/*
 * Lists the files found below a directory or writes them into one package. The header and table
 * are built in memory from the collected names and sizes and written first; the files' bytes
 * follow in the same order. Each copy must therefore deliver exactly the size the table announced.
 * Any failure after the staged file is created removes it and ends the run, and only a complete
 * package reaches Commit.
 */
#include "app/pack_run.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <vector>

#include "io/file_identity.h"
#include "io/path_text.h"
#include "io/source_file.h"
#include "io/staged_file.h"
#include "package/pack_collection.h"
#include "package/package_writer.h"

namespace PKG {
namespace {

constexpr std::size_t kCopyPiece = 1u << 20;

// Puts a backslash before quotes and backslashes: a"b becomes "a\"b".
std::string QuotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// Ten columns are a minimum: 2796246 gets three leading blanks, while a size of eleven digits
// widens its line instead of being cut.
std::string ListingLine(const PackSource& file)
{
    char size[32];
    std::snprintf(size, sizeof size, "%10" PRIu64, static_cast<std::uint64_t>(file.size));
    return std::string(size) + "  " + file.name;
}

// What went wrong in copying a file, and whether the fault is the package's
// (a write) or the file's.
struct CopyFault {
    Outcome outcome;
    bool inPackage = false;
};

// Copies the file's bytes to the package.
CopyFault CopyInto(StagedFile& package, const PackSource& source, std::vector<char>& buffer)
{
    SourceFile::Opened opened = SourceFile::Open(source.path);
    if (!opened.file) return {opened.outcome};
    SourceFile& file = *opened.file;
    // The table already holds the size seen at collection, so a file that differs now cannot be
    // copied under it.
    if (file.Size() != source.size) return {Outcome::Failed("file changed size while read")};
    std::uint64_t left = source.size;
    while (left > 0) {
        // Compared in 64 bits before narrowing, so a large remainder is not cut where size_t is
        // smaller.
        const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        const std::int64_t got = file.Read(buffer.data(), want);
        if (got < 0) return {Outcome::Failed("could not read file")};
        // The end came while bytes were still owed: the file shrank.
        if (got == 0) return {Outcome::Failed("file changed size while read")};
        if (!package.Write(buffer.data(), static_cast<std::size_t>(got))) return {Outcome::Failed("could not write file"), true};
        left -= static_cast<std::uint64_t>(got);
    }
    // The loop stops at the recorded size and would not notice a file that grew meanwhile.
    if (!file.EndsAtItsSize()) return {Outcome::Failed("file changed size while read")};
    return {Outcome::Done()};
}

}  // namespace

void PackRun::Refuse(const std::string& line) const
{
    run_.Note({Outcome::Status::Rejected, {{Line::Stream::Err, Line::Naming::Whole, line}}}, {});
}

void PackRun::Run(const std::filesystem::path& dir, const std::filesystem::path& output)
{
    const RunOptions& options = run_.options;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) return Refuse("not a directory: " + ToDisplay(dir));
    // symlink_status does not follow links, so even a dangling link at the output counts as
    // existing. Listing writes nothing and skips this check.
    if (options.keepExisting && !options.list && std::filesystem::exists(std::filesystem::symlink_status(output, error)))
        return Refuse("not replaced, it exists (--keep-existing): " + ToDisplay(output));

    const PackCollection found = CollectPackSources(dir, run_.selection, IdentityOf(output));
    // Problems are reported, but the files that were found are still listed or packed.
    for (const auto& [outcome, file] : found.problems) run_.Note(outcome, file);
    if (options.list) {
        for (const PackSource& file : found.files) run_.console.Out(ListingLine(file));
        if (found.files.empty()) run_.Note(Outcome::Failed("no files to pack"), ToDisplay(dir));
        return;
    }

    // Keeps the order of found.files, which the copy loop below relies on.
    std::vector<PackedEntry> packed;
    packed.reserve(found.files.size());
    for (const PackSource& file : found.files) packed.push_back({file.name, file.size});
    const PackageStart start = WritePackageStart(options.header.value_or("PKGV0001"), packed);
    if (!start.outcome.Ok()) {
        run_.Note(start.outcome, ToDisplay(dir));
        return;
    }

    const std::string outputName = ToDisplay(output);
    StagedFile::Created created = StagedFile::Create(output);
    if (!created.file) {
        run_.Note(created.outcome, outputName);
        return;
    }
    StagedFile& package = *created.file;
    if (!package.Write(start.bytes.data(), start.bytes.size())) {
        package.Remove();
        run_.Note(Outcome::Failed("could not write file"), outputName);
        return;
    }
    std::vector<char> buffer(kCopyPiece);
    for (const PackSource& file : found.files) {
        const CopyFault copied = CopyInto(package, file, buffer);
        if (!copied.outcome.Ok()) {
            package.Remove();
            // A failed write is reported under the package's name, a failed read under the source
            // file's.
            run_.Note(copied.outcome, copied.inPackage ? outputName : ToDisplay(file.path));
            return;
        }
        if (!options.quiet) run_.console.Out("packed file: " + QuotedName(file.name));
    }
    run_.Note(package.Commit(), outputName);
}

}  // namespace PKG
