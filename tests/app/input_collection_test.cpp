// Collecting the inputs of a directory: packages and textures at any depth,
// in byte order of their relative paths, without following links and without
// walking into the output directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/input_collection.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;
using PKG::CollectInputs;
using PKG::InputKind;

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
    for (const char* name : {"a.pkg", "a.mpkg", "a-b.pkg", "a/b.pkg", "a/deep/er/c.tex", "t.b.tex",
                             "x.pkg/inner.pkg", "readme.txt", "a.PKG", "b.Tex", ".pkg", "sub/.tex", "c.pkg.bak"})
        WriteFile(in / name, "bytes");
    WriteFile(dir / "elsewhere/outside.pkg", "bytes");
    fs::create_directory_symlink(dir / "elsewhere", in / "linked-dir");
    fs::create_directory_symlink(dir / "elsewhere", in / "linked-dir.pkg");
    fs::create_symlink(dir / "elsewhere/outside.pkg", in / "linked.pkg");
    fs::create_symlink(in / "a.pkg", in / "sub/linked-inside.tex");
    fs::create_symlink(dir / "nowhere.pkg", in / "dangling.pkg");
    ASSERT_EQ(mkfifo((in / "fifo.pkg").c_str(), 0600), 0);

    const fs::path out = dir / "out";
    const PKG::InputCollection collection = CollectInputs(in, out);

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
    ASSERT_EQ(collection.inputs.size(), std::size(expected)) << ::testing::PrintToString(RelativePaths(collection));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PKG::CollectedInput& input = collection.inputs[i];
        SCOPED_TRACE(expected[i].relativePath);
        EXPECT_EQ(input.relativePath, expected[i].relativePath);
        EXPECT_EQ(input.kind, expected[i].kind);
        EXPECT_EQ(input.path, in / expected[i].relativePath);
        EXPECT_EQ(input.outputStem, expected[i].outputStem);
        EXPECT_EQ(input.outputBase, out / expected[i].outputStem);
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
    fs::create_directory_symlink(in / "out", dir / "link-to-out");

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

    const PKG::InputCollection collection = CollectInputs(dir / "in", dir.path());
    EXPECT_EQ(RelativePaths(collection), (std::vector<std::string>{"a.pkg", "sub/t.tex"}));
    ASSERT_EQ(collection.inputs.size(), 2u);
    // The texture would convert next to itself; the run refuses that by the
    // identity it carries.
    EXPECT_EQ(collection.inputs[1].TextureOutput("tex"), dir / "sub/t.tex");
    EXPECT_EQ(collection.inputs[1].outputBase, dir / "sub/t");
}

// Runs check in a child process that cannot read what its owner has locked
// (root reads everything, so as root the child becomes nobody first); true
// when check returned true there.
bool HoldsWithoutPrivileges(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CollectInputs, ADirectoryThatCannotBeReadIsOneProblemAndTheWalkGoesOn)
{
    const TempDir dir;
    const fs::path in = dir / "in";
    WriteFile(in / "a/before.pkg", "bytes");
    WriteFile(in / "locked/hidden.pkg", "bytes");
    WriteFile(in / "z/after.tex", "bytes");
    fs::permissions(in / "locked", fs::perms::none);

    EXPECT_TRUE(HoldsWithoutPrivileges([&] {
        const PKG::InputCollection collection = CollectInputs(in, dir / "out");
        return RelativePaths(collection) == std::vector<std::string>{"a/before.pkg", "z/after.tex"} &&
               collection.problems == std::vector<std::string>{"could not read directory: " + (in / "locked").string()};
    }));

    const PKG::InputCollection missing = CollectInputs(dir / "missing", dir / "out");
    EXPECT_TRUE(missing.inputs.empty());
    EXPECT_EQ(missing.problems, std::vector<std::string>{"could not read directory: " + (dir / "missing").string()});
}

}  // namespace
