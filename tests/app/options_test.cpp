// The options of a run as a user types them: --list in both forms, include
// and exclude patterns, --no-convert and --quiet. Everything runs in process
// on a package built here; the files it leaves are compared afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "in_process_run.h"
#include "recording_console.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "platform_text.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ListFiles;
using kravel::testing::NativePath;
using kravel::testing::Quoted;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// The pixels are all 'r' and the mipmap data comes last, so the last byte of the built file is the
// last pixel. KeepExistingResumesAnInterruptedRun relies on this when it changes only that byte.
// The picture size is independent of the mipmap size, so a test can ask for a picture that does
// not fit.
std::string R8Texture(int width, int height, int pictureWidth = 0, int pictureHeight = 0)
{
    TextureBuilder texture;
    texture.TextureFormat(kR8).Extra(3, pictureWidth).Extra(4, pictureHeight);
    texture.Mipmap(width, height, std::string(static_cast<std::size_t>(width * height), 'r'));
    return texture.Build();
}

// DXT5 stores each 4x4 block in 16 bytes, so an 8x4 mipmap has two blocks and needs exactly the 32
// bytes given here before LZ4 packs them.
std::string Dxt5Texture()
{
    TextureBuilder texture;
    texture.TextureFormat(kOpaque4).Lz4Mipmap(8, 4, std::string(32, 'd'));
    return texture.Build();
}

// One entry of every kind a listing shows differently.
std::string MixedPackage()
{
    // The cut leaves a file of 70 bytes, too short for the texture it announces. The listing test
    // expects this 70 as the entry's size.
    TextureBuilder cut;
    cut.TextureFormat(kR8).Mipmap(4, 4, std::string(16, 'a')).TruncateAt(70);
    // The listing tests find these entries by position, from 0 for readme.txt to 6 for last.bin,
    // so a new entry or another order shifts their indices. StoredSize makes last.bin claim 1000
    // bytes while the package ends after its 10, which is why it has to stay the last entry.
    return PackageBuilder()
        .Entry("readme.txt", "hello")
        .Entry("tex/sky.tex", R8Texture(4, 2, 3, 2))
        .Entry("tex/dxt.tex", Dxt5Texture())
        .Entry("tex/broken.tex", cut.Build())
        .Entry("../escape.txt", "x")
        .Entry(std::string("bad\xFFname.txt"), "yz")
        .Entry("last.bin", "0123456789")
        .StoredSize(1000)
        .Build();
}

// A listing line: the size in 10 columns, two blanks, the rest.
std::string Row(std::size_t size, const std::string& rest)
{
    // 1000 has four digits and so gets six blanks before it. The size must have no more than 10
    // digits, because the subtraction below is unsigned and would wrap around.
    const std::string digits = std::to_string(size);
    return std::string(10 - digits.size(), ' ') + digits + "  " + rest;
}

// Each test gets its own instance, hence a fresh directory and console. Tests write the package
// themselves, start a run with Run and then compare its status, its printed lines and the files on
// disk. Nothing clears the output directory between two runs of one test; tests that need it empty
// remove it.
class OptionsTest : public ::testing::Test {
protected:
    // Clears the console first, so that its lines are those of the latest run only. A test that
    // still needs the output of an earlier run must copy it before calling this again.
    int Run(std::vector<std::string> args)
    {
        console.lines.clear();
        return RunInProcess(args, console);
    }
    // Lists from the temporary directory, so the package itself appears as "p.pkg" and extracted
    // files begin with "out/". ListFiles(out), used in other tests, gives the names without that
    // prefix.
    std::vector<std::string> Files() const { return ListFiles(dir.path()); }

    // Must stay declared before the two paths below, whose initializers use it; members are
    // initialized in the order of their declaration.
    TempDir dir;
    std::string package = (dir / "p.pkg").string();
    std::string out = (dir / "out").string();
    RecordingConsole console;
};

// The output directory is passed although a listing writes nothing: it shows up in the line for
// the broken texture, which is the one an extraction would print. Truncated and refused entries do
// not make a listing fail, so the status is 0.
TEST_F(OptionsTest, ListingShowsEveryEntryAndWritesNothing)
{
    WriteFile(package, MixedPackage());
    ASSERT_EQ(Run({"--list", package, out}), 0) << console.Transcript();
    const std::vector<std::string> expected = {
        "         5  readme.txt",
        Row(R8Texture(4, 2, 3, 2).size(), "tex/sky.tex  R8 4x2, picture 3x2, 1 mipmap -> .png"),
        console.OutLines().at(2),  // checked below
        "        70  tex/broken.tex  truncated texture: " + out + NativePath("/tex/broken.tex"),
        "         1  ../escape.txt  (refused)",
        "         2  bad\xFFname.txt",
        "      1000  last.bin  (truncated, 10 of 1000 bytes)",
    };
    // Row 2 is compared with itself here, because the expected list takes it from the output. Its
    // text is checked by the next line, without the size, which depends on how well LZ4 packed the
    // data.
    EXPECT_EQ(console.OutLines(), expected);
    EXPECT_NE(console.OutLines().at(2).find("tex/dxt.tex  DXT5 8x4, 1 mipmap, LZ4 -> .unknown"), std::string::npos);
    EXPECT_TRUE(console.ErrLines().empty()) << console.Transcript();
    EXPECT_EQ(Files(), std::vector<std::string>{"p.pkg"});

    // Short options can be joined: -ld is -l with -d. The DXT5 texture listed as .unknown above
    // now gets .png.
    ASSERT_EQ(Run({"-ld", package, out}), 0);
    EXPECT_NE(console.OutLines().at(2).find("LZ4 -> .png"), std::string::npos) << "decoded DXT becomes PNG";
    // With -n nothing is converted, so the row ends after the mipmap count and has no arrow.
    ASSERT_EQ(Run({"-ln", package, out}), 0);
    EXPECT_EQ(console.OutLines().at(1), Row(R8Texture(4, 2, 3, 2).size(), "tex/sky.tex  R8 4x2, picture 3x2, 1 mipmap"));
}

// Reads the same package as the test before it, so the indices below follow the order of entries
// in MixedPackage.
TEST_F(OptionsTest, JsonListingIsOneObjectPerLine)
{
    WriteFile(package, MixedPackage());
    ASSERT_EQ(Run({"--list", "--json", package, out}), 0) << console.Transcript();
    std::vector<nlohmann::json> objects;
    // Each line is parsed by itself. An object spread over several lines, or an array around them
    // all, would make parse throw.
    for (const std::string& line : console.OutLines()) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 7u);

    // Compares the whole object, so an additional key such as "texture" or "pathHex" on a plain
    // file would fail here. The order of keys does not matter.
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"path":"readme.txt","offset":0,"size":5,"status":"ok"})"));
    const nlohmann::json& sky = objects[1]["texture"];
    EXPECT_EQ(sky["container"], "TEXB0003");
    EXPECT_EQ(sky["kind"], "r8");
    EXPECT_EQ(sky["textureFormat"], kR8);
    EXPECT_EQ(sky["imageFormat"], -1);
    // Width and height are those of the mipmap, 4x2; imageWidth and imageHeight below are those of
    // the picture, 3x2.
    EXPECT_EQ(sky["width"], 4);
    EXPECT_EQ(sky["height"], 2);
    EXPECT_EQ(sky["imageWidth"], 3);
    EXPECT_EQ(sky["imageHeight"], 2);
    EXPECT_EQ(sky["images"], 1);
    EXPECT_EQ(sky["mipmaps"], 1);
    EXPECT_EQ(sky["lz4"], false);
    EXPECT_EQ(sky["output"], ".png");
    EXPECT_EQ(objects[2]["texture"]["kind"], "dxt5");
    EXPECT_EQ(objects[2]["texture"]["lz4"], true);
    // A texture that cannot be read has the error as its only key, with the same text as the plain
    // listing.
    EXPECT_EQ(objects[3]["texture"],
              nlohmann::json({{"error", "truncated texture: " + out + NativePath("/tex/broken.tex")}}));
    EXPECT_EQ(objects[4]["status"], "refused");
    EXPECT_EQ(objects[5]["path"], "bad\xEF\xBF\xBDname.txt") << "a byte that is not UTF-8 becomes U+FFFD";
    // The replacement character loses the original byte, so the exact name is given in hexadecimal
    // as well: 62 61 64 is "bad", then comes ff. A name that is valid UTF-8 has no such key, as
    // the next line checks.
    EXPECT_EQ(objects[5]["pathHex"], "626164ff6e616d652e747874");
    EXPECT_FALSE(objects[0].contains("pathHex"));
    EXPECT_EQ(objects[6]["status"], "truncated");
    // The size is the one the package claims, not the 10 bytes that are there.
    EXPECT_EQ(objects[6]["size"], 1000);
    // The entry before it holds "yz", 2 bytes, so last.bin starts 2 bytes later.
    EXPECT_EQ(objects[6]["offset"], objects[5]["offset"].get<int>() + 2) << "offsets as stored";

    // A texture file can be listed without a package. It gives one object whose path is the
    // argument as typed and whose size is that of the whole file.
    const std::string tex = (dir / "t.tex").string();
    WriteFile(tex, R8Texture(2, 2));
    ASSERT_EQ(Run({"-l", "--json", tex}), 0);
    ASSERT_EQ(console.OutLines().size(), 1u);
    const nlohmann::json single = nlohmann::json::parse(console.OutLines()[0]);
    EXPECT_EQ(single["path"], tex);
    EXPECT_EQ(single["size"], R8Texture(2, 2).size());
    EXPECT_EQ(single["texture"]["kind"], "r8");
}

TEST_F(OptionsTest, AListingOfARejectedPackageFails)
{
    WriteFile(package, PackageBuilder().Header("XYZ").Entry("a", "b").Build());
    EXPECT_EQ(Run({"-l", package}), 1);
    // The blank at the end of the second line is part of the expected text.
    EXPECT_EQ(console.ErrLines(), (std::vector<std::string>{"unknown header: " + package, "not a pkg file "}));
    EXPECT_TRUE(console.OutLines().empty());
}

TEST_F(OptionsTest, IncludeAndExcludeChooseTheEntriesWritten)
{
    const std::string bytes = PackageBuilder()
                                  .Entry("a.txt", "1")
                                  .Entry("shaders/x.frag", "2")
                                  .Entry("shaders/deep/y.vert", "3")
                                  .Entry("img/sky.tex", R8Texture(2, 2))
                                  .Entry("./top.tex", R8Texture(2, 2))
                                  .Build();
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> files;
    } cases[] = {
        {{}, {"a.txt", "img/sky.png", "img/sky.tex", "shaders/deep/y.vert", "shaders/x.frag", "top.png", "top.tex"}},
        {{"-i*.tex"}, {"img/sky.png", "img/sky.tex", "top.png", "top.tex"}},
        {{"-x", "shaders/*"}, {"a.txt", "img/sky.png", "img/sky.tex", "top.png", "top.tex"}},
        {{"--include=shaders/*", "--exclude", "*.vert"}, {"shaders/x.frag"}},
        {{"-i", "?.txt", "-i", "[x-z].*"}, {"a.txt", "shaders/deep/y.vert", "shaders/x.frag"}},
        {{"-i", "[!a-s]*.tex"}, {"top.png", "top.tex"}},
        {{"-i", "./top.tex"}, {"top.png", "top.tex"}},
        {{"-i", "nothing"}, {}},
    };
    for (const auto& c : cases) {
        // Files left by the previous case would otherwise be counted as written by this one.
        fs::remove_all(out);
        WriteFile(package, bytes);
        std::vector<std::string> args = c.options;
        args.push_back(package);
        args.push_back(out);
        EXPECT_EQ(Run(args), 0) << console.Transcript();
        EXPECT_EQ(ListFiles(out), c.files) << testing::PrintToString(c.options);
        // A converted file has its own line, so the first case prints seven lines for its five
        // entries.
        EXPECT_EQ(console.OutLines().size(), c.files.size()) << "unchosen entries print nothing";
    }
}

// -x and -i choose the file that is written, however the package spells its
// name: an excluded path is not written over by "cfg//settings.json" or
// "cfg/./settings.json" (nor, on Windows, "cfg\\settings.json"), and the
// listing shows what the extraction would take.
TEST_F(OptionsTest, PatternsChooseThePathThatIsWrittenWhateverItsSpelling)
{
    // Elsewhere a backslash is an ordinary character in a name, so that spelling would be a
    // different file and the expectations below would not hold.
    constexpr bool kWindowsPaths = fs::path::preferred_separator == '\\';
    PackageBuilder builder;
    builder.Entry("cfg//settings.json", "2").Entry("cfg/./settings.json", "3").Entry("keep.txt", "k");
    // Kept in the order of the entries, which is the order the listing prints them in.
    std::vector<std::string> spellings = {"cfg//settings.json", "cfg/./settings.json"};
    if (kWindowsPaths) {
        builder.Entry("cfg\\settings.json", "4");
        spellings.push_back("cfg\\settings.json");
    }
    WriteFile(package, builder.Build());
    const std::string mine = (dir / "out/cfg/settings.json").string();

    // The pattern's own spelling does not matter either: "./cfg//settings.json" must work like
    // "cfg/settings.json". The last two match by file name and by star.
    for (const char* pattern : {"cfg/settings.json", "./cfg//settings.json", "settings.json", "cfg/*"}) {
        fs::remove_all(out);
        fs::create_directories(dir / "out/cfg");
        WriteFile(mine, "mine");
        // Run without --keep-existing, so only the pattern protects the file: any of the spellings
        // that slipped through would write over "mine".
        EXPECT_EQ(Run({"-x", pattern, package, out}), 0) << console.Transcript();
        EXPECT_EQ(kravel::testing::ReadFile(mine), "mine") << "-x " << pattern;
        EXPECT_EQ(console.OutLines(), std::vector<std::string>{"convert file: " + Quoted(out + NativePath("/keep.txt"))});

        EXPECT_EQ(Run({"-l", "-x", pattern, package}), 0);
        EXPECT_EQ(console.OutLines(), std::vector<std::string>{"         1  keep.txt"}) << "-l -x " << pattern;
        EXPECT_EQ(Run({"-l", "-i", pattern, package}), 0);
        // The names are matched in their cleaned form but printed as the package spells them, so
        // each spelling has a row of its own.
        std::vector<std::string> listed;
        for (const std::string& name : spellings) listed.push_back("         1  " + name);
        EXPECT_EQ(console.OutLines(), listed) << "-l -i " << pattern;
    }
}

// A texture that the conversion refuses is listed with the line the
// conversion prints, with and without --decode, in both forms; one that
// converts is listed with the file it becomes.
TEST_F(OptionsTest, ListingAndExtractionAgreeOnTexturesThatDoNotConvert)
{
    // The byte count is given apart from the width and height, so that a mipmap can hold too
    // little data or have a size that is not positive.
    auto texture = [](int format, int width, int height, std::size_t bytes) {
        TextureBuilder builder;
        builder.TextureFormat(format).Mipmap(width, height, std::string(bytes, 'b'));
        return builder.Build();
    };
    // DXT5 at 64x64 needs 256 blocks of 16 bytes, 4096 in all, so 100 are too few. DXT1 at 5x5
    // rounds up to 2x2 blocks of 8 bytes, so 32 are just enough. R8 at 8x8 needs 64 bytes and 63
    // are one short. A width of 0 or a height of -4 is refused whatever the data.
    const struct {
        const char* name;
        std::string bytes;
        bool decode;
        std::string problem;  // empty: converts
    } cases[] = {
        {"short.tex", texture(kOpaque4, 64, 64, 100), true, "could not decode mipmap as DXT5 (64x64, 100 bytes)"},
        {"narrow.tex", texture(kOpaque7, 0, 4, 16), true, "could not decode mipmap as DXT1 (0x4, 16 bytes)"},
        {"flat.tex", texture(kOpaque6, 4, -4, 16), true, "could not decode mipmap as DXT3 (4x-4, 16 bytes)"},
        {"enough.tex", texture(kOpaque7, 5, 5, 32), true, ""},
        {"short.tex", texture(kOpaque4, 64, 64, 100), false, ""},  // written as stored
        {"raw.tex", texture(kR8, 8, 8, 63), false, "could not encode mipmap as png (8x8, 63 bytes)"},
        {"raw.tex", texture(kR8, 8, 8, 63), true, "could not encode mipmap as png (8x8, 63 bytes)"},
        {"wide.tex", texture(kRg88, 0, 8, 64), true, "could not encode mipmap as png (0x8, 64 bytes)"},
        {"raw.tex", texture(kR8, 8, 8, 64), true, ""},
    };
    for (const auto& c : cases) {
        WriteFile(package, PackageBuilder().Entry(c.name, c.bytes).Build());
        const std::string file = out + NativePath("/") + c.name;
        const std::string what = std::string(c.name) + (c.decode ? " with -d" : "");
        std::vector<std::string> options = {package, out};
        if (c.decode) options.insert(options.begin(), "-d");

        fs::remove_all(out);
        const int status = Run(options);
        // Copied now, together with the files, because the listing runs below clear the console.
        const std::vector<std::string> errors = console.ErrLines();
        const std::vector<std::string> written = Files();

        // The listing gets the same arguments as the extraction, including -d, so both judge the
        // texture under the same settings.
        std::vector<std::string> listing = {"-l"};
        listing.insert(listing.end(), options.begin(), options.end());
        EXPECT_EQ(Run(listing), 0) << what;
        ASSERT_EQ(console.OutLines().size(), 1u) << what;
        const std::string row = console.OutLines()[0];
        // Goes in right after -l, which gives for example -l --json -d and then the two paths.
        listing.insert(listing.begin() + 1, "--json");
        EXPECT_EQ(Run(listing), 0) << what;
        ASSERT_EQ(console.OutLines().size(), 1u) << what;
        const nlohmann::json listed = nlohmann::json::parse(console.OutLines()[0])["texture"];

        if (c.problem.empty()) {
            EXPECT_EQ(status, 0) << what << "\n" << console.Transcript();
            // Throws if the listing reported an error in place of an output, so a disagreement
            // cannot go unnoticed.
            const std::string extension = listed.at("output");
            const std::string converted = fs::path(c.name).replace_extension(extension).string();
            EXPECT_NE(std::find(written.begin(), written.end(), "out/" + converted), written.end())
                << what << ": listed as " << extension << ", written " << testing::PrintToString(written);
            EXPECT_NE(row.find(" -> " + extension), std::string::npos) << row;
            // The checks below are for refused textures only.
            continue;
        }
        const std::string line = c.problem + ": " + file;
        // The extraction fails with status 1, while both listings of the same texture returned 0.
        EXPECT_EQ(status, 1) << what;
        EXPECT_EQ(errors, std::vector<std::string>{line}) << what;
        // The refused texture itself is still written as stored; only the converted file is
        // absent.
        EXPECT_EQ(written, (std::vector<std::string>{"out/" + std::string(c.name), "p.pkg"})) << what;
        EXPECT_EQ(row, Row(c.bytes.size(), std::string(c.name) + "  " + line));
        EXPECT_EQ(listed, nlohmann::json({{"error", line}})) << what;
    }
}

// The listing names a picture only where it lies inside the mipmap, which is
// where --decode crops the PNG to it.
TEST_F(OptionsTest, ThePictureListedIsThePictureWritten)
{
    // A picture as large as the mipmap still counts as inside and is named. One that is too wide
    // (5x2), too high (3x3) or empty (0x2) is not named, and the PNG then keeps the full 4x2.
    const struct {
        std::string texture;
        const char* listed;
        int width, height;  // of the PNG written with --decode
    } cases[] = {
        {R8Texture(4, 2, 3, 2), "R8 4x2, picture 3x2, 1 mipmap -> .png", 3, 2},
        {R8Texture(4, 2, 4, 2), "R8 4x2, picture 4x2, 1 mipmap -> .png", 4, 2},
        {R8Texture(4, 2, 5, 2), "R8 4x2, 1 mipmap -> .png", 4, 2},
        {R8Texture(4, 2, 3, 3), "R8 4x2, 1 mipmap -> .png", 4, 2},
        {R8Texture(4, 2, 0, 2), "R8 4x2, 1 mipmap -> .png", 4, 2},
    };
    for (const auto& c : cases) {
        WriteFile(package, PackageBuilder().Entry("a.tex", c.texture).Build());
        ASSERT_EQ(Run({"-l", "-d", package}), 0);
        EXPECT_EQ(console.OutLines(), std::vector<std::string>{Row(c.texture.size(), std::string("a.tex  ") + c.listed)});
        // Makes sure that the PNG read below comes from this case and not from the one before.
        fs::remove_all(out);
        ASSERT_EQ(Run({"-d", package, out}), 0) << console.Transcript();
        const auto png = DecodePngWithLibpng(kravel::testing::ReadFile(dir / "out/a.png"));
        ASSERT_TRUE(png.has_value()) << c.listed;
        EXPECT_EQ(png->width, c.width) << c.listed;
        EXPECT_EQ(png->height, c.height) << c.listed;
    }
}

TEST_F(OptionsTest, NoConvertAndQuiet)
{
    // The second entry would land outside the output directory. It is refused and makes both runs
    // end with status 1, although the texture is written each time.
    WriteFile(package, PackageBuilder().Entry("a.tex", R8Texture(2, 2)).Entry("../bad", "x").Build());
    EXPECT_EQ(Run({"-n", package, out}), 1);
    EXPECT_EQ(ListFiles(out), std::vector<std::string>{"a.tex"});
    // With no conversion the texture gives one line; the refusal goes to the error lines.
    EXPECT_EQ(console.OutLines().size(), 1u);

    fs::remove_all(out);
    EXPECT_EQ(Run({"--quiet", package, out}), 1);
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a.png", "a.tex"}));
    EXPECT_TRUE(console.OutLines().empty()) << console.Transcript();
    EXPECT_EQ(console.ErrLines(), std::vector<std::string>{"refused entry: ../bad"}) << "problems are still said";
}

// A second run with --keep-existing finishes what an interrupted one left:
// what stands there stays, a file of the wrong size is a leftover and is
// replaced, and a kept texture whose converted file is missing is converted
// from the kept file, unless that is a link.
TEST_F(OptionsTest, KeepExistingResumesAnInterruptedRun)
{
    const std::string sky = R8Texture(2, 2);
    std::string otherSky = sky;
    otherSky.back() = 'z';  // same size, other pixels
    // Kept links are passed over where the system can make them.
    const bool links = kravel::testing::FileLinksUnavailable().empty();
    PackageBuilder resumed;
    resumed.Entry("same.txt", "fresh")
        .Entry("short.txt", "complete")
        .Entry("new.txt", "new")
        .Entry("sky.tex", sky)
        .Entry("done.tex", sky);
    // Both entries meet a link of the same name in the output directory, so they are added only
    // where links can be made.
    if (links) resumed.Entry("linked.tex", sky).Entry("dangling/x", "x");
    WriteFile(package, resumed.Build());
    fs::create_directories(out);
    // "stale" is as long as "fresh". A kept file is judged by its size, not its content, so this
    // one stays.
    WriteFile(dir / "out/same.txt", "stale");
    // Four of the eight bytes of "complete", as an interrupted write would leave them.
    WriteFile(dir / "out/short.txt", "comp");
    // Has the right size but no sky.png beside it, so the texture is kept and only its conversion
    // is made up for.
    WriteFile(dir / "out/sky.tex", otherSky);
    WriteFile(dir / "out/done.tex", sky);
    // The texture and its converted file both exist, so neither is touched; the text is not a real
    // PNG and would change if the conversion ran again.
    WriteFile(dir / "out/done.png", "kept png");
    // The target has the size of the packaged texture, so only its being reached through a link
    // keeps it from being converted.
    WriteFile(dir / "elsewhere.tex", sky);
    if (links) {
        kravel::testing::MakeSymbolicLink(dir / "elsewhere.tex", dir / "out/linked.tex");
        fs::create_directories(dir / "out/dangling");
        WriteFile(dir / "out/dangling/x", "");
        fs::remove(dir / "out/dangling/x");
        // The target does not exist. A check that follows links would take the path for free; the
        // link must count as something that stands there.
        kravel::testing::MakeSymbolicLink("nowhere", dir / "out/dangling/x");
    }

    ASSERT_EQ(Run({"-k", package, out}), 0) << console.Transcript();
    EXPECT_TRUE(console.ErrLines().empty()) << console.Transcript();
    // Only what is written gets a line, so the kept sky.tex has none while its new PNG has one.
    EXPECT_EQ(console.OutLines(), (std::vector<std::string>{
                                      "convert file: " + Quoted(out + NativePath("/short.txt")),
                                      "convert file: " + Quoted(out + NativePath("/new.txt")),
                                      "convert file: " + Quoted(out + NativePath("/sky.png")),
                                  }));
    EXPECT_EQ(kravel::testing::ReadFile(dir / "out/same.txt"), "stale");
    EXPECT_EQ(kravel::testing::ReadFile(dir / "out/short.txt"), "complete");
    EXPECT_EQ(kravel::testing::ReadFile(dir / "out/sky.tex"), otherSky);
    EXPECT_EQ(kravel::testing::ReadFile(dir / "out/done.png"), "kept png");
    EXPECT_FALSE(fs::exists(dir / "out/linked.png")) << "a kept link is not read";
    // is_symlink looks at the link itself, so it holds even though the target is absent.
    if (links) EXPECT_TRUE(fs::is_symlink(dir / "out/dangling/x"));
    const auto png = DecodePngWithLibpng(kravel::testing::ReadFile(dir / "out/sky.png"));
    ASSERT_TRUE(png.has_value());
    // The packaged texture would have given "rrrr"; the z comes from the file on disk.
    EXPECT_EQ(png->pixels, "rrrz") << "converted from the kept file";

    // What this run wrote itself is no existing file.
    WriteFile(package, PackageBuilder().Entry("twice.txt", "1").Entry("twice.txt", "2").Build());
    // Both contents are one byte long, so judging by size alone would keep "1". The second entry
    // replaces the first, and the run reports it and ends with status 1.
    EXPECT_EQ(Run({"--keep-existing", package, out}), 1);
    EXPECT_EQ(kravel::testing::ReadFile(dir / "out/twice.txt"), "2");
    EXPECT_EQ(console.ErrLines(),
              std::vector<std::string>{"replacing a file written earlier in this run: " + out + NativePath("/twice.txt")});
}

TEST_F(OptionsTest, KeepExistingConvertsATextureItReplacesWhateverStandsAtItsConvertedFile)
{
    // An interrupted run left the texture cut short, and a PNG made from
    // another texture of that name.
    const std::string sky = R8Texture(2, 2);
    WriteFile(package, PackageBuilder().Entry("sky.tex", sky).Build());
    // The result and the order of the lines must be the same with one job and with eight.
    for (const char* jobs : {"-j1", "-j8"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(out);
        fs::create_directories(out);
        // Ten bytes are fewer than the packaged texture has, so the file counts as a leftover and
        // is replaced.
        WriteFile(dir / "out/sky.tex", sky.substr(0, 10));
        // Unlike done.png in the test above, this one must not be kept: its texture is being
        // replaced, so it no longer belongs to it.
        WriteFile(dir / "out/sky.png", "made from another sky.tex");
        ASSERT_EQ(Run({jobs, "-k", package, out}), 0) << console.Transcript();
        EXPECT_EQ(console.OutLines(), (std::vector<std::string>{"convert file: " + Quoted(out + NativePath("/sky.tex")),
                                                                "convert file: " + Quoted(out + NativePath("/sky.png"))}));
        EXPECT_TRUE(console.ErrLines().empty()) << console.Transcript();
        const auto png = DecodePngWithLibpng(kravel::testing::ReadFile(dir / "out/sky.png"));
        ASSERT_TRUE(png.has_value());
        // These are the pixels of the packaged texture, which shows that the old PNG was replaced.
        EXPECT_EQ(png->pixels, "rrrr");
    }
}

}  // namespace
