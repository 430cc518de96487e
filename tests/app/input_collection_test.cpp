// Collecting the inputs of a directory: packages and textures at any depth,
// in byte order of their relative paths, without following links and without
// walking into the output directory.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/input_collection.h"
#include "special_files.h"
#include "temp_dir.h"
#include "unprivileged_check.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::FifosUnavailable;
using kravel::testing::HoldsWithoutPrivileges;
using kravel::testing::MakeFifo;
using kravel::testing::MakeSymbolicLink;
using kravel::testing::DirectoryLinksUnavailable;
using kravel::testing::FileLinksUnavailable;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;
using PKG::CollectInputs;
using PKG::InputKind;

// Lays out small directory trees, runs CollectInputs over them and checks which files it takes, in
// what order, and which problems it reports. Every file holds the same dummy word, so no result
// rests on real package or texture data. The helper here keeps the order of the collection and
// does not sort, so comparing its result checks order as well as membership. Where a tree needs
// links, FIFOs or permissions the system may not offer, the test leaves out that part or is
// skipped.
std::vector<std::string> RelativePaths(const PKG::InputCollection& collection)
{
    std::vector<std::string> paths;
    for (const PKG::CollectedInput& input : collection.inputs) paths.push_back(input.relativePath);
    return paths;
}

TEST(CollectInputs, TakesPackagesAndTexturesAtAnyDepthInByteOrderOfTheirPaths)
{
    const TempDir dir;
    const fs::path in = dir / "in";
    // The first names differ at their second byte: '-' is 0x2D, '.' is 0x2E and '/' is 0x2F, so
    // "a-b.pkg" comes before "a.pkg" and "a/b.pkg" after it. "x.pkg" is a directory, to be walked
    // and not taken as a package. The last six must be left out: another extension, other letter
    // case, or nothing before the dot.
    for (const char* name : {"a.pkg", "a.mpkg", "a-b.pkg", "a/b.pkg", "a/deep/er/c.tex", "t.b.tex",
                             "x.pkg/inner.pkg", "readme.txt", "a.PKG", "b.Tex", ".pkg", "sub/.tex", "c.pkg.bak"})
        WriteFile(in / name, "bytes");
    // This file lies outside the input, so it could turn up only if a link were followed.
    WriteFile(dir / "elsewhere/outside.pkg", "bytes");
    // Links and FIFOs are passed over where the system can make them.
    if (DirectoryLinksUnavailable().empty()) {
        // One directory link has a plain name and one a package's name, so neither walking into it
        // nor taking it as a file goes unnoticed.
        MakeSymbolicLink(dir / "elsewhere", in / "linked-dir");
        MakeSymbolicLink(dir / "elsewhere", in / "linked-dir.pkg");
    }
    if (FileLinksUnavailable().empty()) {
        MakeSymbolicLink(dir / "elsewhere/outside.pkg", in / "linked.pkg");
        MakeSymbolicLink(in / "a.pkg", in / "sub/linked-inside.tex");
        // The target does not exist. Even so the link must not be reported, since the list of
        // problems is expected to be empty.
        MakeSymbolicLink(dir / "nowhere.pkg", in / "dangling.pkg");
    }
    // Opening a FIFO for reading waits for a writer, so a walk that opened this one would hang.
    if (FifosUnavailable().empty()) MakeFifo(in / "fifo.pkg");

    const fs::path out = dir / "out";
    const PKG::InputCollection collection = CollectInputs(in, out);

    // The stem loses only the last extension of the file name: "x.pkg/inner.pkg" becomes
    // "x.pkg/inner". "a.mpkg" and "a.pkg" share the stem "a", and so the same output base.
    const struct {
        const char* relativePath;
        InputKind kind;
        const char* outputStem;
    } expected[] = {
        {"a-b.pkg", InputKind::Package, "a-b"},
        {"a.mpkg", InputKind::Package, "a"},
        {"a.pkg", InputKind::Package, "a"},
        {"a/b.pkg", InputKind::Package, "a/b"},
        {"a/deep/er/c.tex", InputKind::Texture, "a/deep/er/c"},
        {"t.b.tex", InputKind::Texture, "t.b"},
        {"x.pkg/inner.pkg", InputKind::Package, "x.pkg/inner"},
    };
    EXPECT_TRUE(collection.problems.empty());
    // Must stop the test on a mismatch, because the loop and the check after it index the inputs
    // by the expected count.
    ASSERT_EQ(collection.inputs.size(), std::size(expected)) << ::testing::PrintToString(RelativePaths(collection));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PKG::CollectedInput& input = collection.inputs[i];
        SCOPED_TRACE(expected[i].relativePath);
        EXPECT_EQ(input.relativePath, expected[i].relativePath);
        EXPECT_EQ(input.kind, expected[i].kind);
        EXPECT_EQ(input.path, in / expected[i].relativePath);
        EXPECT_EQ(input.outputStem, expected[i].outputStem);
        EXPECT_EQ(input.outputBase, out / expected[i].outputStem);
        // Asked first, so that the comparison below cannot hold merely because both sides are
        // empty.
        ASSERT_TRUE(input.identity.has_value());
        EXPECT_EQ(input.identity, PKG::IdentityOf(input.path));
    }
    // The stem's own dot stays; the converted extension is appended.
    EXPECT_EQ(collection.inputs[5].TextureOutput("png"), out / "t.b.png");
}

TEST(CollectInputs, PassesOverTheOutputDirectoryBelowTheInputHoweverItIsNamed)
{
    const TempDir dir;
    const fs::path in = dir / "in";
    WriteFile(in / "a.pkg", "bytes");
    WriteFile(in / "out/earlier.pkg", "bytes");
    WriteFile(in / "out/deeper/earlier.tex", "bytes");
    // Another directory of the same name is an ordinary directory.
    WriteFile(in / "sub/out/b.pkg", "bytes");
    const bool links = DirectoryLinksUnavailable().empty();
    if (links) MakeSymbolicLink(in / "out", dir / "link-to-out");

    // The first four rows name one directory in different ways, so comparing path texts would not
    // be enough. In the fifth, "out" is no longer the output and its files are taken again. A
    // directory not made yet matches nothing, so all four files are found.
    const struct {
        const char* what;
        fs::path output;
        std::vector<std::string> expected;
    } cases[] = {
        {"by its own path", in / "out", {"a.pkg", "sub/out/b.pkg"}},
        {"with a trailing separator", in / "out/", {"a.pkg", "sub/out/b.pkg"}},
        {"through another directory", in / "sub/../out", {"a.pkg", "sub/out/b.pkg"}},
        {"through a symbolic link", dir / "link-to-out", {"a.pkg", "sub/out/b.pkg"}},
        {"the other directory", in / "sub/out", {"a.pkg", "out/deeper/earlier.tex", "out/earlier.pkg"}},
        {"not made yet", in / "new", {"a.pkg", "out/deeper/earlier.tex", "out/earlier.pkg", "sub/out/b.pkg"}},
        // The input directory itself is always read: unpacking in place.
        {"the input directory", in, {"a.pkg", "out/deeper/earlier.tex", "out/earlier.pkg", "sub/out/b.pkg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without links this path was never made. It would count as an output that does not exist,
        // and the files in "out" would be collected against the row's expectation.
        if (!links && c.output == dir / "link-to-out") continue;
        const PKG::InputCollection collection = CollectInputs(in, c.output);
        EXPECT_EQ(RelativePaths(collection), c.expected);
        EXPECT_TRUE(collection.problems.empty());
    }
}

TEST(CollectInputs, AnInputDirectoryInsideTheOutputIsWalkedWhole)
{
    const TempDir dir;
    WriteFile(dir / "in/a.pkg", "bytes");
    WriteFile(dir / "in/sub/t.tex", "bytes");

    // The output is the parent of the input here. Passing over everything inside the output would
    // leave nothing to collect.
    const PKG::InputCollection collection = CollectInputs(dir / "in", dir.path());
    EXPECT_EQ(RelativePaths(collection), (std::vector<std::string>{"a.pkg", "sub/t.tex"}));
    ASSERT_EQ(collection.inputs.size(), 2u);
    // The texture would convert next to itself; the run refuses that by the
    // identity it carries.
    EXPECT_EQ(collection.inputs[1].TextureOutput("tex"), dir / "sub/t.tex");
    EXPECT_EQ(collection.inputs[1].outputBase, dir / "sub/t");
}

TEST(CollectInputs, ADirectoryThatCannotBeReadIsOneProblemAndTheWalkGoesOn)
{
    const TempDir dir;
    const fs::path in = dir / "in";
    WriteFile(in / "a/before.pkg", "bytes");
    WriteFile(in / "locked/hidden.pkg", "bytes");
    WriteFile(in / "z/after.tex", "bytes");
    // The locked directory sorts between "a" and "z", so a walk that gave up at it would miss
    // "z/after.tex".
    fs::permissions(in / "locked", fs::perms::none);

    std::string why;
    // A privileged user can read the directory whatever its permissions say, so the check has to
    // run without privileges. Where that cannot be arranged, why receives the reason.
    const bool held = HoldsWithoutPrivileges(
        [&] {
            const PKG::InputCollection collection = CollectInputs(in, dir / "out");
            return RelativePaths(collection) == std::vector<std::string>{"a/before.pkg", "z/after.tex"} &&
                   collection.problems ==
                       std::vector<std::string>{"could not read directory: " + (in / "locked").string()};
        },
        why);
    // Comes before the skip, so that the permissions are back on every path and the temporary
    // directory can be removed.
    fs::permissions(in / "locked", fs::perms::owner_all);
    // Looked at before the result, which means nothing when the check could not run.
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(held);
}

// Where names are UTF-16 (Windows), a file whose name the file-name code
// page cannot hold (U+0101 in code page 1252) has no bytes to be named by: it
// is one problem, and the walk goes on.
TEST(CollectInputs, ANameTheCodePageCannotHoldIsOneProblemAndTheWalkGoesOn)
{
    if (fs::path::preferred_separator != '\\') GTEST_SKIP() << "names here are bytes, which every name has";
    const TempDir dir;
    const fs::path in = dir / "in";
    WriteFile(in / "a.pkg", "bytes");
    WriteFile(in / fs::path(L"\u0101.pkg"), "bytes");
    WriteFile(in / "b.tex", "bytes");
    const PKG::InputCollection collection = CollectInputs(in, dir / "out");
    EXPECT_EQ(RelativePaths(collection), (std::vector<std::string>{"a.pkg", "b.tex"}));
    // The message names the directory, since the file's own name is what cannot be written out.
    EXPECT_EQ(collection.problems, std::vector<std::string>{"could not read a name in directory: " + in.string()});
}

TEST(CollectInputs, AMissingDirectoryIsOneProblem)
{
    const TempDir dir;
    const PKG::InputCollection missing = CollectInputs(dir / "missing", dir / "out");
    EXPECT_TRUE(missing.inputs.empty());
    // The input directory itself is reported in the same words as an unreadable one below it, so a
    // missing input can be told from an empty one.
    EXPECT_EQ(missing.problems, std::vector<std::string>{"could not read directory: " + (dir / "missing").string()});
}

}  // namespace
