// A directory as the input: every package and texture below it, in byte order
// of their relative paths, into one output tree; what is passed over, what
// fails alone, where the output may lie, listing, and the progress line on a
// terminal and its absence in a pipe.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "in_process_run.h"
#include "pseudo_terminal.h"
#include "recording_console.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/texture_builder.h"
#include "platform_text.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;
using Stream = RecordingConsole::Stream;
using Line = RecordingConsole::Line;

// R8 has one byte per pixel, so four letters fill 2x2. With the builder's default TEXB0003
// container the file has 91 bytes: 46 of header, 17 of container fields, 4 for the mipmap count,
// 20 of record fields and 4 of pixels.
std::string R8Texture()
{
    TextureBuilder texture;
    texture.TextureFormat(kR8).Mipmap(2, 2, "abcd");
    return texture.Build();
}

// Takes a list of pairs and not a map, so entries are stored in the order given and a name could
// occur twice.
std::string Package(const std::vector<std::pair<std::string, std::string>>& entries)
{
    PackageBuilder package;
    for (const auto& [name, data] : entries) package.Entry(name, data);
    return package.Build();
}

// A listing line: the size in 10 columns, two blanks, the rest.
std::string Row(std::size_t size, const std::string& rest)
{
    // The size may have at most ten digits, because the number of blanks is an unsigned
    // difference. Row(3, "one.txt") gives nine blanks, the 3, two blanks and the name.
    const std::string digits = std::to_string(size);
    return std::string(10 - digits.size(), ' ') + digits + "  " + rest;
}

// Lines carry their stream, so comparing a whole list of them checks the order across standard
// output and standard error as well as the text.
Line Out(const std::string& text)
{
    return {Stream::Out, text};
}

Line Err(const std::string& text)
{
    return {Stream::Err, text};
}

// A path as the lines show it: with the platform's separators throughout.
std::string Shown(fs::path path)
{
    // The path is taken by value because make_preferred() changes it in place.
    return path.make_preferred().string();
}

Line Converted(const fs::path& path)
{
    return Out("convert file: " + kravel::testing::Quoted(Shown(path)));
}

// Runs the program in this process on a tree built by the test, with a console that records the
// lines. MakeTree() is called by the tests that want the large mixed tree; the others write a few
// files of their own, since in, out and elsewhere do not exist at the start.
class DirectoryRunTest : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args)
    {
        // Drops the lines of an earlier run, so that after a call the console holds those of that
        // call alone. A test that compares two runs has to copy them in between.
        console.lines.clear();
        return RunInProcess(args, console);
    }

    // Packages and textures at several depths, a damaged package, a
    // directory named like a package, files of other kinds and a link to a
    // directory outside, which holds a package of its own.
    void MakeTree()
    {
        // a.pkg and a.mpkg have the same stem and so unpack into the same directory a, and both
        // hold same.txt, which makes them collide there.
        WriteFile(in / "a.pkg", Package({{"same.txt", "from a.pkg"}, {"one.txt", "1"}, {"t.tex", R8Texture()}}));
        WriteFile(in / "a.mpkg", Package({{"same.txt", "from a.mpkg"}, {"two.txt", "22"}}));
        WriteFile(in / "a-b.pkg", Package({{"x.txt", "x"}}));
        // The directory a of the input maps to the same output directory as the two packages named
        // a, so three inputs end up in one place.
        WriteFile(in / "a/b.tex", R8Texture());
        WriteFile(in / "bad.pkg", "PKG, but nothing after it");
        WriteFile(in / "deep/er/c.pkg", Package({{"c.txt", "c"}}));
        // x.pkg is a directory here. It has to be walked like other directories and not opened as
        // a package, and it keeps its full name in the output.
        WriteFile(in / "x.pkg/inner.tex", R8Texture());
        WriteFile(in / "notes.txt", "not an input");
        WriteFile(in / "picture.png", "not an input either");
        // This package lies outside the input and can be reached through the link alone, so an
        // evil.txt in the output would mean that the link was followed.
        WriteFile(elsewhere / "evil.pkg", Package({{"evil.txt", "must not be unpacked"}}));
        kravel::testing::MakeSymbolicLink(elsewhere, in / "link");
    }

    // Has to be declared before the paths below, whose initialisers use it; members are
    // initialised in order of declaration.
    TempDir dir;
    fs::path in = dir / "in";
    fs::path out = dir / "out";
    fs::path elsewhere = dir / "elsewhere";
    RecordingConsole console;
};

TEST_F(DirectoryRunTest, EveryInputInTheOrderOfItsPathIntoOneTreeAndAFailureCostsItAlone)
{
    MakeTree();
    EXPECT_EQ(Run({in.string(), out.string()}), 1) << console.Transcript();

    // The inputs come as a-b.pkg, a.mpkg, a.pkg, a/b.tex, bad.pkg, deep/er/c.pkg and
    // x.pkg/inner.tex. a.mpkg precedes a.pkg because m sorts before p. After the damaged bad.pkg
    // the run goes on with the remaining two.
    const std::vector<Line> expected = {
        // '-' sorts before '.', and '.' before '/'.
        Converted(out / "a-b/x.txt"),
        Converted(out / "a/same.txt"),
        Converted(out / "a/two.txt"),
        // a.pkg shares a/ with a.mpkg, and one set of written files spans them.
        Converted(out / "a/same.txt"),
        Err("replacing a file written earlier in this run: " + Shown(out / "a/same.txt")),
        Converted(out / "a/one.txt"),
        Converted(out / "a/t.tex"),
        Converted(out / "a/t.png"),
        // A loose texture: converted below OUTPUT, the .tex not copied.
        Converted(out / "a/b.png"),
        Err("truncated package: " + Shown(in / "bad.pkg")),
        Converted(out / "deep/er/c/c.txt"),
        Converted(out / "x.pkg/inner.png"),
    };
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    // Ten convert lines make nine files, as a/same.txt was written twice. notes.txt, picture.png
    // and everything behind the link leave no trace.
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a-b/x.txt", "a/b.png", "a/one.txt", "a/same.txt", "a/t.png",
                                                        "a/t.tex", "a/two.txt", "deep/er/c/c.txt", "x.pkg/inner.png"}));
    EXPECT_EQ(ReadFile(out / "a/same.txt"), "from a.pkg") << "the later input wins";
    EXPECT_EQ(ListFiles(elsewhere), std::vector<std::string>{"evil.pkg"});
}

// Textures converted on other threads leave every line of one input before
// those of the next.
TEST_F(DirectoryRunTest, WithThreadsTheLinesAndFilesAreTheSame)
{
    MakeTree();
    EXPECT_EQ(Run({in.string(), out.string()}), 1);
    // Copied, because the next Run() clears the console.
    const std::vector<Line> oneThread = console.lines;
    const std::vector<std::string> files = ListFiles(out);
    // With the first run's output still there, a file that the second run failed to write would go
    // unnoticed in the listing.
    fs::remove_all(out);
    EXPECT_EQ(Run({"-j", "3", in.string(), out.string()}), 1);
    EXPECT_EQ(console.lines, oneThread) << console.Transcript();
    EXPECT_EQ(ListFiles(out), files);
}

TEST_F(DirectoryRunTest, TheStatusIsOneExactlyWhenSomethingWasLeftUndone)
{
    // The whole file would have 103 bytes. The first mipmap record starts at offset 67, so a cut
    // at 70 leaves three of the four bytes of its width.
    TextureBuilder cut;
    cut.TextureFormat(kR8).Mipmap(4, 4, std::string(16, 'a')).TruncateAt(70);
    // Files of other kinds and an empty directory count as nothing to do and give 0. One damaged
    // or refused item is enough for 1, even beside a package that extracts completely.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int status;
    } cases[] = {
        {"everything done", {{"p.pkg", Package({{"p.txt", "p"}})}, {"sub/t.tex", R8Texture()}}, 0},
        {"an empty directory", {}, 0},
        {"only other files", {{"readme.txt", "x"}}, 0},
        {"a damaged package", {{"p.pkg", Package({{"p.txt", "p"}})}, {"q.pkg", "garbage"}}, 1},
        {"a damaged loose texture", {{"t.tex", cut.Build()}}, 1},
        {"an entry refused", {{"p.pkg", Package({{"../up.txt", "u"}, {"p.txt", "p"}})}}, 1},
    };
    for (const auto& c : cases) {
        const TempDir caseDir;
        // Needed for the case without files, where no WriteFile() call would create the input
        // directory.
        fs::create_directory(caseDir / "in");
        for (const auto& [name, bytes] : c.files) WriteFile(caseDir / "in" / name, bytes);
        EXPECT_EQ(Run({(caseDir / "in").string(), (caseDir / "out").string()}), c.status)
            << c.what << "\n" << console.Transcript();
    }
}

TEST_F(DirectoryRunTest, AnOutputDirectoryInsideTheInputIsPassedOverAndASecondRunDoesTheSame)
{
    WriteFile(in / "p.pkg", Package({{"p.txt", "p"}}));
    // Stands for output that is already there. If the walk entered out, this package would be
    // unpacked and the listing would show old/old.txt.
    WriteFile(in / "out/old.pkg", Package({{"old.txt", "from before"}}));
    const std::vector<Line> expected = {Converted(in / "out/p/p.txt")};
    // The second run finds p.txt in place from the first. It writes it again without a "replacing"
    // line and with status 0, because that message is about files written in the same run.
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(Run({in.string(), (in / "out").string()}), 0) << "run " << run << "\n" << console.Transcript();
        EXPECT_EQ(console.lines, expected) << "run " << run;
        EXPECT_EQ(ListFiles(in / "out"), (std::vector<std::string>{"old.pkg", "p/p.txt"})) << "run " << run;
    }
}

// The input directory inside the output: i.pkg unpacks into the input
// directory itself, where its entry z.pkg is the input still to come.
TEST_F(DirectoryRunTest, NoOutputLandsOnAnyInputOfTheRun)
{
    // A package's output directory is its path below the input without the extension, so i.pkg,
    // lying in out/i, unpacks into out/i, which is the input directory.
    const fs::path inside = out / "i";
    const std::string target = Package({{"z.txt", "z"}});
    WriteFile(inside / "i.pkg", Package({{"z.pkg", "would truncate z.pkg"}, {"after.txt", "a"}}));
    WriteFile(inside / "z.pkg", target);
    EXPECT_EQ(Run({inside.string(), out.string()}), 1) << console.Transcript();
    // The convert line comes before the check that refuses the entry. The refusal costs that entry
    // alone: after.txt from the same package still follows, and then z.pkg is unpacked from its
    // untouched bytes.
    const std::vector<Line> expected = {
        Converted(inside / "z.pkg"),
        Err("refused entry, it is the input file: " + Shown(inside / "z.pkg")),
        Converted(inside / "after.txt"),
        Converted(out / "z/z.txt"),
    };
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    EXPECT_EQ(ReadFile(inside / "z.pkg"), target);
    EXPECT_EQ(ReadFile(out / "z/z.txt"), "z");
}

// A converted file is renamed into place, and the rename's target is checked
// like any output path: a hard link of an input standing there is refused,
// and the input keeps its name and its bytes.
TEST_F(DirectoryRunTest, AConvertedFileIsNotRenamedOverAnInput)
{
    const std::string keep = Package({{"k.txt", "k"}});
    WriteFile(in / "keep.pkg", keep);
    WriteFile(in / "t.tex", R8Texture());
    // The link below needs its directory to exist, which is otherwise left to the run.
    fs::create_directories(out);
    std::error_code noLinks;
    // The converted t.tex would be named out/t.png, and that name now belongs to the same file as
    // keep.pkg. The error_code overload reports a file system without hard links instead of
    // throwing, so the test can be skipped there.
    fs::create_hard_link(in / "keep.pkg", out / "t.png", noLinks);
    if (noLinks) GTEST_SKIP() << "no hard links here: " << noLinks.message();
    EXPECT_EQ(Run({in.string(), out.string()}), 1) << console.Transcript();
    const std::vector<Line> expected = {
        Converted(out / "keep/k.txt"),
        Converted(out / "t.png"),
        Err("refused entry, it is the input file: " + Shown(out / "t.png")),
    };
    EXPECT_EQ(console.lines, expected) << console.Transcript();
    EXPECT_EQ(ReadFile(in / "keep.pkg"), keep);
    // Comparing bytes is not enough here: a rename over t.png would give that name to a new file
    // and leave keep.pkg as it was. Both names still meaning one file shows that no rename took
    // place.
    EXPECT_TRUE(fs::equivalent(in / "keep.pkg", out / "t.png"));
    // The exact listing also shows that no temporary file of the abandoned conversion is left in
    // the output.
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"keep/k.txt", "t.png"}));
}

// The walk that follows no link starts at OUTPUT, for every package of the run.
TEST_F(DirectoryRunTest, ALinkBelowTheOutputDirectoryIsNotFollowed)
{
    WriteFile(in / "p.pkg", Package({{"x.txt", "x"}}));
    fs::create_directories(out);
    fs::create_directory(elsewhere);
    // The link stands exactly where p.pkg has its output directory, so following it would put
    // x.txt into elsewhere.
    kravel::testing::MakeSymbolicLink(elsewhere, out / "p");
    EXPECT_EQ(Run({in.string(), out.string()}), 1) << console.Transcript();
    EXPECT_EQ(console.ErrLines(),
              std::vector<std::string>{"refused entry, a symbolic link is in the way: " + Shown(out / "p/x.txt")});
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(DirectoryRunTest, PatternsChooseEntriesByNameAndLooseTexturesByTheirPathBelowTheDirectory)
{
    MakeTree();
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> files;
    } cases[] = {
        {{"-i", "*.txt"}, {"a-b/x.txt", "a/one.txt", "a/same.txt", "a/two.txt", "deep/er/c/c.txt"}},
        {{"-i", "x.pkg/*"}, {"x.pkg/inner.png"}},
        {{"-i", "*.tex", "-x", "a/*"}, {"a/t.png", "a/t.tex", "x.pkg/inner.png"}},
        {{"-x", "*.tex", "-x", "*.txt"}, {}},
    };
    for (const auto& c : cases) {
        // Files chosen by the previous patterns would otherwise be counted for these.
        fs::remove_all(out);
        std::vector<std::string> args = c.options;
        args.push_back(in.string());
        args.push_back(out.string());
        // The tree contains the damaged bad.pkg, so the files written tell more here than the
        // status does.
        Run(args);
        EXPECT_EQ(ListFiles(out), c.files) << c.options.at(1) << "\n" << console.Transcript();
    }
}

TEST_F(DirectoryRunTest, QuietNoConvertAndKeepExistingApplyToEveryInput)
{
    MakeTree();
    // Without the damaged package and the second same.txt nothing is left to complain about, so
    // the runs below can end with 0 and the quiet one without a line.
    fs::remove(in / "bad.pkg");
    fs::remove(in / "a.mpkg");

    // Without conversion a loose texture has nothing to give, so a/b.tex and x.pkg/inner.tex leave
    // no file, while t.tex is extracted from its package as it is.
    EXPECT_EQ(Run({"-n", in.string(), out.string()}), 0) << console.Transcript();
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a-b/x.txt", "a/one.txt", "a/same.txt", "a/t.tex",
                                                        "deep/er/c/c.txt"}));

    fs::remove_all(out);
    EXPECT_EQ(Run({"-q", in.string(), out.string()}), 0) << console.Transcript();
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
    const std::vector<std::string> everything = {"a-b/x.txt", "a/b.png", "a/one.txt", "a/same.txt",
                                                 "a/t.png",   "a/t.tex", "deep/er/c/c.txt", "x.pkg/inner.png"};
    EXPECT_EQ(ListFiles(out), everything);

    // A second run that keeps what is there has nothing left to do; with the
    // loose textures' converted files gone, it makes them again.
    EXPECT_EQ(Run({"-k", in.string(), out.string()}), 0) << console.Transcript();
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
    fs::remove(out / "a/b.png");
    fs::remove(out / "x.pkg/inner.png");
    EXPECT_EQ(Run({"-k", in.string(), out.string()}), 0) << console.Transcript();
    // This run is not quiet, so the two lines are also proof that the files kept from before were
    // passed over without being mentioned.
    EXPECT_EQ(console.lines, (std::vector<Line>{Converted(out / "a/b.png"), Converted(out / "x.pkg/inner.png")}));
    EXPECT_EQ(ListFiles(out), everything);
}

// Reuses the runner and the paths with a smaller tree that has no damaged input: three packages
// and two loose textures, mixed so that both kinds appear at the top and in a subdirectory.
class DirectoryListingTest : public DirectoryRunTest {
protected:
    void SetUp() override
    {
        WriteFile(in / "a.pkg", Package({{"one.txt", "111"}, {"t.tex", R8Texture()}}));
        WriteFile(in / "b.tex", R8Texture());
        WriteFile(in / "c.mpkg", Package({{"two.txt", "22"}}));
        WriteFile(in / "d/e.tex", R8Texture());
        WriteFile(in / "d/f.pkg", Package({{"three.txt", "3"}}));
    }

    const std::string texture = "R8 2x2, 1 mipmap -> .png";
    // 91, taken from the built bytes so that it follows changes to R8Texture().
    const std::size_t textureSize = R8Texture().size();
};

TEST_F(DirectoryListingTest, EveryInputIsListedUnderItsPathAndNothingIsWritten)
{
    ASSERT_EQ(Run({"--list", in.string(), out.string()}), 0) << console.Transcript();
    // A package gets a heading and a row for each entry, with names relative to the package. A
    // loose texture is a single row with its path and no heading. Blank lines stand between inputs
    // and not after the last one.
    const std::vector<std::string> expected = {
        "a.pkg:",
        Row(3, "one.txt"),
        Row(textureSize, "t.tex  " + texture),
        "",
        Row(textureSize, "b.tex  " + texture),
        "",
        "c.mpkg:",
        Row(2, "two.txt"),
        "",
        Row(textureSize, "d/e.tex  " + texture),
        "",
        "d/f.pkg:",
        Row(1, "three.txt"),
    };
    EXPECT_EQ(console.OutLines(), expected);
    EXPECT_TRUE(console.ErrLines().empty()) << console.Transcript();
    EXPECT_FALSE(fs::exists(out));

    // An excluded loose texture must take its blank line with it, or two blank lines would follow
    // each other. The heading of a.pkg stays, as one of its entries is still listed.
    ASSERT_EQ(Run({"-l", "-x", "*.tex", in.string(), out.string()}), 0);
    EXPECT_EQ(console.OutLines(), (std::vector<std::string>{"a.pkg:", Row(3, "one.txt"), "", "c.mpkg:",
                                                            Row(2, "two.txt"), "", "d/f.pkg:", Row(1, "three.txt")}));
}

TEST_F(DirectoryListingTest, JsonObjectsNameTheirPackageAndALooseTextureByItsPath)
{
    // Sorts after the other inputs, so the six objects before it must still be printed although
    // the run ends with 1.
    WriteFile(in / "z.pkg", "damaged");
    ASSERT_EQ(Run({"-l", "--json", in.string(), out.string()}), 1) << console.Transcript();
    std::vector<nlohmann::json> objects;
    // Each line has to be a complete JSON value by itself; parse() throws on one that is not.
    for (const std::string& line : console.OutLines()) objects.push_back(nlohmann::json::parse(line));
    // Ends the test on a wrong count, because the loop below uses the same index for expected,
    // which has six elements.
    ASSERT_EQ(objects.size(), 6u);
    const struct {
        const char* package;  // null: no "package" key
        const char* path;
    } expected[] = {
        {"a.pkg", "one.txt"}, {"a.pkg", "t.tex"}, {nullptr, "b.tex"},
        {"c.mpkg", "two.txt"}, {nullptr, "d/e.tex"}, {"d/f.pkg", "three.txt"},
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i]["path"], expected[i].path) << i;
        if (expected[i].package)
            EXPECT_EQ(objects[i]["package"], expected[i].package) << i;
        else
            EXPECT_FALSE(objects[i].contains("package")) << i;
    }
    // Index 2 is b.tex, the first loose texture.
    EXPECT_EQ(objects[2]["size"], textureSize);
    EXPECT_EQ(objects[2]["texture"]["kind"], "r8");
    EXPECT_EQ(console.ErrLines(), std::vector<std::string>{"truncated package: " + Shown(in / "z.pkg")});
}

// The progress line runs in the kravel executable, whose standard error is a
// pseudo-terminal or a pipe.
class ProgressLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Terminal runs only; the name below holds control bytes besides,
        // which Windows file names cannot.
        if (const std::string why = kravel::testing::TerminalsUnavailable(); !why.empty()) GTEST_SKIP() << why;
        // The two entries hold 5 and 6 bytes, which gives the 11 B expected once this package is
        // done.
        WriteFile(dir / "in/a.pkg", Package({{"a1.txt", "12345"}, {"a2.txt", "678901"}}));
        // ESC ] 0 ; text BEL is the sequence by which a program sets a terminal's window title, so
        // printing this name unescaped would act on the terminal. It sorts after a.pkg and is the
        // second input.
        WriteFile(dir / std::string("in/b\x1b]0;title\x07.pkg"), Package({{"b.txt", "b"}}));
    }

    // Carriage return, then the sequence that clears to the end of the line: four bytes, the
    // number that the substr() calls below cut out.
    static constexpr const char* kErase = "\r\x1b[K";
    TempDir dir;
};

TEST_F(ProgressLineTest, OnATerminalItCountsInputsAndBytesStaysOffTheLinesAndIsRemovedAtTheEnd)
{
    const kravel::testing::TerminalRun run = kravel::testing::RunKravelOnTerminal({"in", "out"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.shown;
    const std::string& shown = run.shown;
    // The status starts with a carriage return to overwrite the one before it, and ends by
    // clearing the rest of the line, where a longer one may have left characters.
    EXPECT_NE(shown.find("\r[0/2] 0 B 0:00 a.pkg\x1b[K"), std::string::npos) << shown;
    // Drawn again after a line of the second package, with all 11 bytes of
    // the first, and the name's control bytes escaped.
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\r\[1/2\] 11 B \d+:\d\d b\\x1b\]0;title\\x07\.pkg\x1b\[K)")))
        << shown;
    EXPECT_EQ(shown.find("\x1b]0;"), std::string::npos) << "no raw control sequence from a name";
    // Each line is printed on a cleared line, never after the status line.
    for (const char* line : {"convert file: \"out/a/a1.txt\"\n", "convert file: \"out/a/a2.txt\"\n"}) {
        const std::size_t at = shown.find(line);
        // Has to stop the test when the line is missing, since the position is used in the
        // subtraction below.
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.substr(at - 4, 4), kErase) << line;
    }
    // The subtraction in the next check is unsigned and would wrap on shorter output.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), kErase) << "removed at the end";
}

TEST_F(ProgressLineTest, OnATerminalItIsShownAsTheOptionsSay)
{
    // A directory run shows the progress line by default, a single package just with --progress.
    // The name is then the path as given, in/a.pkg, where a directory run gives it relative to the
    // directory. -q silences the other lines but not this one.
    const struct {
        std::vector<std::string> args;
        const char* line;  // null: none
    } cases[] = {
        {{"--no-progress", "in", "out"}, nullptr},
        {{"in/a.pkg", "out"}, nullptr},
        {{"--progress", "in/a.pkg", "out"}, "\r[0/1] 0 B 0:00 in/a.pkg\x1b[K"},
        {{"-q", "in", "out"}, "\r[0/2] 0 B 0:00 a.pkg\x1b[K"},
        {{"--list", "in"}, nullptr},
    };
    for (const auto& c : cases) {
        const kravel::testing::TerminalRun run = kravel::testing::RunKravelOnTerminal(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << c.args.at(0) << "\n" << run.shown;
        // A status line starts with a carriage return and the ordinary lines contain none, so its
        // absence proves that no progress was drawn.
        if (c.line)
            EXPECT_NE(run.shown.find(c.line), std::string::npos) << c.args.at(0) << "\n" << run.shown;
        else
            EXPECT_EQ(run.shown.find('\r'), std::string::npos) << c.args.at(0) << "\n" << run.shown;
    }
}

// A terminal of type "dumb", or of none, gets the lines and no escapes.
TEST_F(ProgressLineTest, NoneWhereTermIsDumbOrUnset)
{
    // An entry with a value sets the variable, and the bare name removes it from the child's
    // environment.
    for (const char* environment : {"TERM=dumb", "TERM"}) {
        const kravel::testing::TerminalRun run =
            kravel::testing::RunKravelOnTerminal({"--progress", "in", "out"}, dir.path(), {environment});
        EXPECT_EQ(run.exitCode, 0) << environment << "\n" << run.shown;
        // Compares the whole output, so a single stray escape would fail, even with --progress
        // given. The control bytes in the name are still spelled out, as the output does go to a
        // terminal.
        EXPECT_EQ(run.shown,
                  "convert file: \"out/a/a1.txt\"\n"
                  "convert file: \"out/a/a2.txt\"\n"
                  "convert file: \"out/b\\x1b]0;title\\x07/b.txt\"\n")
            << environment;
    }
}

TEST_F(ProgressLineTest, NeverInAPipe)
{
    // Asking for the line with --progress must not bring it into a pipe either, where another
    // program may read the output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in", "out"}, std::vector<std::string>{"--progress", "in", "out"}}) {
        const kravel::testing::ChildResult run = kravel::testing::RunKravel(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << args.at(0);
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
        EXPECT_EQ(run.out,
                  "convert file: \"out/a/a1.txt\"\n"
                  "convert file: \"out/a/a2.txt\"\n"
                  "convert file: \"out/b\x1b]0;title\x07/b.txt\"\n")
            << "the bytes of names go unchanged";
    }
}

}  // namespace
