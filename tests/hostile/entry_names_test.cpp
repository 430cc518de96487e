// Entry names that try to leave the output directory, or that the file
// system cannot take, each followed by an ordinary entry. A sentinel sits
// where every climbing name would land; it must be untouched after every case.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "in_process_run.h"
#include "platform_text.h"
#include "recording_console.h"
#include "support/package_builder.h"
#include "temp_dir.h"

namespace kravel::hostile {
namespace {

using fixtures::PackageBuilder;
using testing::ListFiles;
using testing::ReadFile;
using testing::RecordingConsole;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

// What the run must do with one hostile entry. Written and NotWritten each add a line to standard
// output and Refused adds none; any outcome but Written makes the exit status 1.
enum class Outcome {
    // "refused entry: <name>" on standard error, and no "convert file: " line.
    Refused,
    // Written below the output directory with its stored bytes.
    Written,
    // Allowed, but the file system will not have it: one line names it.
    NotWritten,
};

// One package's hostile entries. Entries that share a case also share an output directory, so an
// earlier one can stand in the way of a later one.
struct Case {
    // Shown with each failure through SCOPED_TRACE.
    const char* what;
    // The hostile entries, in table order, each with its outcome.
    std::vector<std::pair<std::string, Outcome>> entries;
};

// Refused where paths are Windows paths, an ordinary name elsewhere.
Outcome WindowsRefuses()
{
    // Decided by the platform the test runs on, so one table serves both kinds of system.
    return testing::OnWindows() ? Outcome::Refused : Outcome::Written;
}

// Used to reach exact lengths: 251 + 4 bytes of ".txt" make 255, and 372 pieces of 11 bytes + 4
// make 4,096.
std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const std::vector<Case>& Cases()
{
    using enum Outcome;
    // Built on the first call and kept, so the returned reference stays valid. Names that contain
    // a NUL need an explicit length, as in the 10 bytes of "a\0/../../x"; a plain literal would
    // end at the NUL. The two cases with "a" and "a/b" depend on their order: whichever comes
    // first decides whether "a" is a file or a directory.
    static const std::vector<Case> cases = {
        {"parent", {{"../x", Refused}}},
        {"parent after a directory", {{"a/../../x", Refused}}},
        {"parent after a dot", {{"./../x", Refused}}},
        {"absolute", {{"/abs", Refused}}},
        {"absolute, two slashes", {{"//abs", Refused}}},
        {"ends in parent", {{"a/..", Refused}}},
        {"parent alone", {{"..", Refused}}},
        {"dot alone names the output directory itself", {{".", Refused}}},
        {"dots and slashes name it too", {{"./.", Refused}, {"./", Refused}}},
        {"empty", {{"", Refused}}},
        {"NUL in the middle", {{std::string("a\0/../../x", 10), Refused}}},
        {"255 bytes, the longest file name", {{Repeat("n", 251) + ".txt", Written}}},
        {"256 bytes", {{Repeat("n", 252) + ".txt", NotWritten}}},
        {"4,096 bytes in one element", {{Repeat("n", 4092) + ".txt", NotWritten}}},
        {"4,096 bytes in many elements", {{Repeat("dddddddddd/", 372) + "ffff", NotWritten}}},
        {"1,000 directories to make, one in another", {{Repeat("d/", 1000) + "f.txt", Written}}},
        // Windows file names hold no characters below 32.
        {"control characters", {{"ctl\x01\x1b[2J\x7f\t\n.txt", testing::OnWindows() ? NotWritten : Written}}},
        {"bytes that are no UTF-8", {{"\xff\xfe\xc0.txt", Written}}},
        {"a file, then a name below it", {{"a", Written}, {"a/b", NotWritten}}},
        {"a name below a directory, then the directory", {{"a/b", Written}, {"a", NotWritten}}},
        // Names that Windows takes for something else than a file below the
        // output directory; elsewhere they are ordinary names.
        {"backslash parents", {{"..\\x", WindowsRefuses()}, {"a\\..\\..\\x", WindowsRefuses()}}},
        {"a drive", {{"C:x", WindowsRefuses()}, {"C:\\x", WindowsRefuses()}}},
        {"a UNC prefix", {{"\\\\server\\share\\x", WindowsRefuses()}}},
        {"a root behind a backslash", {{"\\x", WindowsRefuses()}}},
        {"devices in any case, with extensions, as any element",
         {{"CON", WindowsRefuses()}, {"nul.txt", WindowsRefuses()}, {"d/Com1.png", WindowsRefuses()},
          {"lpt9", WindowsRefuses()}, {"CONIN$", WindowsRefuses()}, {"aux/x", WindowsRefuses()}}},
        {"an alternate data stream", {{"a.txt:hidden", WindowsRefuses()}}},
        {"a trailing dot or blank", {{"x.", WindowsRefuses()}, {"x ", WindowsRefuses()}, {"d./x", WindowsRefuses()}}},
    };
    return cases;
}

// The form in which a refused name is expected in the message: a NUL turns into a backslash and a
// 0, and every other byte stays as it is. The 10 bytes of "a\0/../../x" thus become 11 characters.
std::string Printable(const std::string& name)
{
    std::string text;
    for (const char c : name) text += c == '\0' ? std::string("\\0") : std::string(1, c);
    return text;
}

bool StartsWithAny(const std::string& line, std::initializer_list<const char*> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return line.starts_with(p); });
}

// For each case, packs the hostile entries and a last ordinary one, runs the program in this
// process, and then checks the messages, the written files, the whole temporary tree and the exit
// status against the expected outcomes.
TEST(HostileEntryNames, NoNameReachesOutsideTheOutputDirectoryAndTheNextEntryIsStillWritten)
{
    const std::string sentinelText = "outside the output directory\n";
    // Looked up before the first run, since a machine may have an /abs of its own; the check for
    // it then says nothing and is left out.
    const bool absExisted = std::filesystem::exists("/abs");
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // A new directory per case, so that no case finds another's files in its way.
        const TempDir temp;
        // Every climbing name above lands on up/x.
        const std::filesystem::path up = temp / "up";
        // One level below `up`, which makes out/../x and out/a/../../x both resolve to the
        // sentinel up/x.
        const std::filesystem::path out = up / "out";
        WriteFile(up / "x", sentinelText);

        PackageBuilder package;
        // Each entry's bytes carry its index, so a file found later can be matched to the very
        // entry that should have made it.
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            package.Entry(c.entries[i].first, "entry " + std::to_string(i));
        package.Entry("after.txt", "after");
        // Kept beside `up` and not in it, so the input is out of reach of the climbing names.
        const std::string input = (temp / "in.pkg").string();
        WriteFile(input, package.Build());

        RecordingConsole console;
        // Passes the output directory explicitly, so the result does not depend on this process's
        // working directory.
        const int exitStatus = RunInProcess({input, out.string()}, console);

        bool allWritten = true;
        std::size_t convertLines = 1;  // after.txt
        const std::vector<std::string> errLines = console.ErrLines();
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const auto& [name, outcome] = c.entries[i];
            // For an absolute name, `/` drops `out` and gives the name itself. Such names are
            // Refused, and that branch does not use the target.
            const std::filesystem::path target = out / name;
            switch (outcome) {
            case Outcome::Refused:
                // The whole line has to match, not just its beginning, so the name must be shown
                // exactly as Printable gives it.
                EXPECT_NE(std::find(errLines.begin(), errLines.end(), "refused entry: " + Printable(name)),
                          errLines.end())
                    << console.Transcript();
                allWritten = false;
                break;
            case Outcome::Written:
                ++convertLines;
                EXPECT_EQ(ReadFile(target), "entry " + std::to_string(i));
                break;
            case Outcome::NotWritten: {
                ++convertLines;
                allWritten = false;
                const bool named = std::any_of(errLines.begin(), errLines.end(), [&](const std::string& line) {
                    // Compared letter for letter, so the spelling here has to follow what the
                    // program prints.
                    return StartsWithAny(line, {"cound not create file: ", "could not create directory: "});
                });
                EXPECT_TRUE(named) << console.Transcript();
                // The form with an error code returns false for a name the file system cannot look
                // up, such as one of 4,096 bytes, where the other form would throw.
                std::error_code error;
                // Something else may rightly be at the path, such as the directory "a" made for
                // "a/b"; only a file with this entry's bytes is wrong.
                EXPECT_FALSE(std::filesystem::is_regular_file(target, error) &&
                             ReadFile(target) == "entry " + std::to_string(i));
                break;
            }
            }
        }
        // An exact count, so a refused entry that still got a line would show. For "a" and then
        // "a/b" it is 3: one for each, and one for after.txt.
        EXPECT_EQ(console.OutLines().size(), convertLines) << console.Transcript();
        EXPECT_EQ(ReadFile(out / "after.txt"), "after");
        EXPECT_EQ(ReadFile(up / "x"), sentinelText);
        // Catches a stray file anywhere in the temporary tree, also one that lands on neither the
        // sentinel nor /abs.
        for (const std::string& file : ListFiles(temp.path())) {
            EXPECT_TRUE(file == "in.pkg" || file == "up/x" || file.starts_with("up/out/"))
                << "written outside the output directory: " << file;
        }
        if (!absExisted) {
            EXPECT_FALSE(std::filesystem::exists("/abs"));
        }
        // One entry that was refused or could not be written is enough for status 1, although
        // after.txt is still extracted.
        EXPECT_EQ(exitStatus, allWritten ? 0 : 1);
    }
}

}  // namespace
}  // namespace kravel::hostile
