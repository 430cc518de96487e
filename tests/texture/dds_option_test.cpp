// --dds end to end: a DXT texture becomes a DDS file holding its mipmap
// chain with the blocks exactly as stored. Readers written by others judge
// it: Pillow decodes it to the pixels of a DDS the test makes itself from
// the stored blocks, and nvddsinfo accepts it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "in_process_run.h"
#include "io/path_text.h"
#include "recording_console.h"
#include "support/dxt_blocks.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture/dds_format.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunChild;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

const fs::path kPython = "/usr/bin/python3";
const fs::path kNvddsinfo = "/usr/bin/nvddsinfo";

// Block bytes that differ with the level and the position, so that a level
// dropped, repeated, cut or moved shows.
std::string Blocks(std::size_t bytes, int level)
{
    // The bytes depend only on the level and the position, so the expected data can be generated
    // again later instead of being kept. A shorter request for the same level is a prefix of a
    // longer one.
    std::string data(bytes, '\0');
    std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(level + 1);
    for (char& c : data) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Partial blocks count as whole ones: 5 x 3 needs 2 x 1 blocks, which is 16 bytes in DXT1 and 32
// in the other two formats.
std::size_t BlockBytes(int format, int width, int height)
{
    return static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4) *
           (format == kTextureFormatDxt1 ? 8u : 16u);
}

// Anything that is neither DXT1 nor DXT3 comes out as DXT5, so pass only those three formats.
const char* FourCc(int format)
{
    return format == kTextureFormatDxt1 ? "DXT1" : format == kTextureFormatDxt3 ? "DXT3" : "DXT5";
}

// A DDS of one level, written here field by field.
std::string OneLevelDds(int format, int width, int height, const std::string& blocks)
{
    // Built without WriteDdsHeader, so that a mistake there cannot appear in the reference as well
    // and cancel out.
    std::string dds = "DDS ";
    const auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) dds += static_cast<char>(value >> (8 * i));
    };
    put(124);
    // Caps, height, width and pixel format. The mipmap-count and linear-size flags stay off, which
    // agrees with the zeros written for those fields below.
    put(0x1 | 0x2 | 0x4 | 0x1000);
    put(static_cast<std::uint32_t>(height));
    put(static_cast<std::uint32_t>(width));
    // These 14 words fill bytes 20 to 75, which puts the pixel format at byte 76, where readers
    // expect it.
    for (int i = 0; i < 2 + 1 + 11; ++i) put(0);  // pitch, depth, mipmap count, reserved
    put(32);
    put(0x4);
    dds += FourCc(format);
    for (int i = 0; i < 5; ++i) put(0);  // bit count, masks
    put(0x1000);
    // Brings the header to 128 bytes in all; one word more or less would shift every block that
    // follows.
    for (int i = 0; i < 4; ++i) put(0);
    return dds + blocks;
}

struct Level {
    int width, height;
    // Kept apart from the width and height so that a test can store more or fewer bytes than the
    // blocks need.
    std::size_t bytes;  // stored
};

// Levels from width x height down, as the chain has them.
std::vector<Level> Chain(int format, int width, int height, int count)
{
    std::vector<Level> levels;
    // Sides halve rounding down but never go below 1: 5 x 3, 2 x 1, 1 x 1. The loop does not stop
    // at 1 x 1, so a larger count repeats that level.
    for (int i = 0; i < count; ++i) {
        levels.push_back({width, height, BlockBytes(format, width, height)});
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return levels;
}

std::string Texture(int format, const std::vector<Level>& levels, bool lz4)
{
    TextureBuilder texture;
    texture.TextureFormat(format).Image();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string data = Blocks(levels[i].bytes, static_cast<int>(i));
        // With lz4 set only the first level is compressed, so one texture mixes compressed and
        // plain levels.
        if (lz4 && i == 0) texture.Lz4Mipmap(levels[i].width, levels[i].height, data);
        else texture.Mipmap(levels[i].width, levels[i].height, data);
    }
    return texture.Build();
}

// Pillow's RGBA pixels of a DDS, or an empty string when it cannot read it.
std::string PillowPixels(const fs::path& dds)
{
    // The script prints the size before the pixels, so two pictures with equally many bytes but
    // different shapes do not compare equal.
    const auto result = RunChild(kPython,
                                 {"-c",
                                  "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                  "sys.stdout.buffer.write(b'%dx%d:' % im.size + im.convert('RGBA').tobytes())",
                                  dds.string()},
                                 dds.parent_path());
    return result.exitCode == 0 ? result.out : std::string();
}

// Gives the reason to skip, or an empty string when Pillow can be used. The interpreter is looked
// for before it is started, then the import of the DDS plugin is tried through its exit code.
std::string PillowUnavailable()
{
#ifdef _WIN32
    return "Pillow runs on the build machine, not under Windows";
#endif
    if (!fs::exists(kPython)) return kPython.string() + " is missing";
    const auto result = RunChild(kPython, {"-c", "from PIL import DdsImagePlugin"}, fs::current_path());
    return result.exitCode == 0 ? "" : "Pillow (python3-pil) is not installed";
}

class DdsOptionTest : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args)
    {
        // Without this the lines of earlier runs would remain, and the exact comparisons of output
        // would fail from the second run on.
        console.lines.clear();
        return RunInProcess(args, console);
    }
    TempDir dir;
    RecordingConsole console;
};

TEST_F(DdsOptionTest, TheChainIsWrittenAsStoredAndOthersReadIt)
{
    // Only noted here: the checks that need no outside tool still run, and the skip is reported at
    // the end.
    const std::string pillowMissing = PillowUnavailable();
#ifdef _WIN32
    const bool nvddsinfo = false;
#else
    const bool nvddsinfo = fs::exists(kNvddsinfo);
#endif
    auto broken = Chain(kTextureFormatDxt5, 64, 64, 4);
    // Only the width is wrong: 15 x 16 still needs 4 x 4 blocks, 256 bytes, the same as the 16 x
    // 16 expected at this place. The size in bytes alone would not reveal it.
    broken[2] = {15, 16, BlockBytes(kTextureFormatDxt5, 15, 16)};
    auto shortData = Chain(kTextureFormatDxt1, 16, 16, 3);
    // An 8 x 8 DXT1 level needs 32 bytes, so 31 leaves its last block incomplete.
    shortData[1].bytes -= 1;
    auto beyondOne = Chain(kTextureFormatDxt3, 2, 2, 2);
    // The 2 x 2 chain already ends at 1 x 1, so this repeated level has no place in it.
    beyondOne.push_back({1, 1, 16});
    auto longData = Chain(kTextureFormatDxt1, 8, 8, 4);
    longData[0].bytes += 5;
    const struct {
        const char* what;
        int format;
        std::vector<Level> levels;
        bool lz4;
        // Counts the levels before the first one that breaks the chain; later ones are dropped
        // even if they are sound themselves.
        std::size_t kept;
        std::string shortfall;
    } cases[] = {
        {"1x1", kTextureFormatDxt1, Chain(kTextureFormatDxt1, 1, 1, 1), false, 1, ""},
        {"4x4 with its chain", kTextureFormatDxt5, Chain(kTextureFormatDxt5, 4, 4, 3), false, 3, ""},
        {"5x3 with its chain", kTextureFormatDxt3, Chain(kTextureFormatDxt3, 5, 3, 3), true, 3, ""},
        {"4096x1024 with its chain, LZ4", kTextureFormatDxt5, Chain(kTextureFormatDxt5, 4096, 1024, 13), true, 13, ""},
        {"part of a chain", kTextureFormatDxt1, Chain(kTextureFormatDxt1, 32, 8, 3), false, 3, ""},
        {"a level of the wrong size", kTextureFormatDxt5, broken, false, 2,
         "DDS holds 2 of 4 mipmaps, mipmap 3 breaks the chain (15x16, 256 bytes)"},
        {"a level short of its blocks", kTextureFormatDxt1, shortData, false, 1,
         "DDS holds 1 of 3 mipmaps, mipmap 2 breaks the chain (8x8, 31 bytes)"},
        {"a level after 1x1", kTextureFormatDxt3, beyondOne, false, 2,
         "DDS holds 2 of 3 mipmaps, mipmap 3 breaks the chain (1x1, 16 bytes)"},
        {"bytes beyond the blocks", kTextureFormatDxt1, longData, false, 4, ""},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "t.tex", Texture(c.format, c.levels, c.lz4));
        // The same names serve every case, so a run that wrote nothing would otherwise be judged
        // by the previous case's file.
        fs::remove(dir / "t.dds");
        const std::string texPath = (dir / "t.tex").string();
        // A shortened chain gives exit code 1 although the DDS is still written, and the checks
        // below read that file.
        EXPECT_EQ(Run({"--dds", texPath}), c.shortfall.empty() ? 0 : 1) << c.what << console.Transcript();
        // The whole list is compared, so an extra or missing error line fails. A shortfall comes
        // last, after the two lines expected in each case.
        std::vector<std::string> errors(2, "raw mipmap meybe compressed");
        if (!c.shortfall.empty()) errors.push_back(c.shortfall + ": " + texPath);
        EXPECT_EQ(console.ErrLines(), errors) << c.what;
        EXPECT_EQ(console.OutLines(), std::vector<std::string>{"convert file: " + PKG::QuotedPath(dir / "t.dds")})
            << c.what;

        const std::string dds = ReadFile(dir / "t.dds");
        const auto parsed = PKG::ParseDdsHeader(std::span(reinterpret_cast<const std::uint8_t*>(dds.data()), dds.size()));
        // Also guards the substr below, which would throw on a file shorter than the header.
        ASSERT_TRUE(parsed.surface) << c.what << ": " << parsed.problem;
        EXPECT_EQ(parsed.surface->width, static_cast<std::uint32_t>(c.levels[0].width)) << c.what;
        EXPECT_EQ(parsed.surface->height, static_cast<std::uint32_t>(c.levels[0].height)) << c.what;
        EXPECT_EQ(parsed.surface->mipmapCount, c.kept) << c.what;
        std::string blocks;
        // Each level is cut to its whole blocks: the 8 x 8 DXT1 level stored with 37 bytes must
        // appear as its first 32.
        for (std::size_t i = 0; i < c.kept; ++i)
            blocks += Blocks(c.levels[i].bytes, static_cast<int>(i))
                          .substr(0, BlockBytes(c.format, c.levels[i].width, c.levels[i].height));
        // Compared inside EXPECT_TRUE, so a mismatch prints the message instead of megabytes of
        // block data.
        EXPECT_TRUE(dds.substr(PKG::kDdsHeaderBytes) == blocks) << c.what << ": the levels are not the stored blocks";

        if (nvddsinfo) {
            const auto info = RunChild(kNvddsinfo, {(dir / "t.dds").string()}, dir.path());
            EXPECT_EQ(info.exitCode, 0) << c.what << info.out << info.err;
            EXPECT_NE(info.out.find(std::string("FourCC: '") + FourCc(c.format) + "'"), std::string::npos) << c.what;
            // For a single level the tool is expected to report 0, not 1.
            EXPECT_NE(info.out.find("Mipmap count: " + std::to_string(c.kept > 1 ? c.kept : 0)), std::string::npos)
                << c.what << info.out;
        }
        // Leaves the 4096 x 1024 case to the next test, which decodes it by itself.
        if (pillowMissing.empty() && c.levels[0].width <= 1024) {
            const std::string reference = OneLevelDds(c.format, c.levels[0].width, c.levels[0].height,
                                                      blocks.substr(0, BlockBytes(c.format, c.levels[0].width, c.levels[0].height)));
            WriteFile(dir / "reference.dds", reference);
            const std::string ours = PillowPixels(dir / "t.dds");
            // Needed beside the comparison: if Pillow failed on both files, two empty strings
            // would count as equal.
            EXPECT_FALSE(ours.empty()) << c.what << ": Pillow cannot read the DDS";
            EXPECT_TRUE(ours == PillowPixels(dir / "reference.dds")) << c.what;
        }
    }
    // Skipping returns at once, so when both tools are missing only this reason is shown.
    if (!nvddsinfo) GTEST_SKIP() << "nvddsinfo (libnvtt-bin) is missing: only our own reader checked the files";
    if (!pillowMissing.empty()) GTEST_SKIP() << pillowMissing;
}

TEST_F(DdsOptionTest, PillowReadsTheLargeChain)
{
    if (const std::string why = PillowUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const auto levels = Chain(kTextureFormatDxt5, 4096, 1024, 13);
    WriteFile(dir / "t.tex", Texture(kTextureFormatDxt5, levels, true));
    ASSERT_EQ(Run({"-q", "--dds", (dir / "t.tex").string()}), 0) << console.Transcript();
    WriteFile(dir / "reference.dds", OneLevelDds(kTextureFormatDxt5, 4096, 1024, Blocks(levels[0].bytes, 0)));
    const std::string ours = PillowPixels(dir / "t.dds");
    // The size prefix plus four bytes for each pixel. An empty result from a failed decode stops
    // here, before the comparison.
    ASSERT_EQ(ours.size(), std::string("4096x1024:").size() + 4096u * 1024 * 4);
    EXPECT_TRUE(ours == PillowPixels(dir / "reference.dds"));
}

TEST_F(DdsOptionTest, OtherTexturesFollowTheOtherOptions)
{
    // A picture of 5 x 3 drawn in the corner: the DDS keeps the whole 8 x 8.
    TextureBuilder dxtBuilder;
    dxtBuilder.TextureFormat(kTextureFormatDxt1).PictureSize(5, 3).Image();
    // Stored sizes match the blocks exactly: 8 x 8 DXT1 is four blocks of 8 bytes, 4 x 4 is one.
    dxtBuilder.Mipmap(8, 8, Blocks(32, 0)).Mipmap(4, 4, Blocks(8, 1));
    const std::string dxt = dxtBuilder.Build();
    TextureBuilder r8;
    // One byte per pixel in rows of four. The PNG checked below holds just "ab", the start of the
    // first row.
    r8.TextureFormat(kR8).Extra(3, 2).Extra(4, 1).Mipmap(4, 2, "abcdefgh");
    // The last entry lacks one byte: 8 x 8 DXT5 needs 64 and has 63. It is the first level, so no
    // shorter chain can be kept.
    WriteFile(dir / "p.pkg",
              PackageBuilder().Entry("d.tex", dxt).Entry("g.tex", r8.Build()).Entry("bad.tex",
                  Texture(kTextureFormatDxt5, {{8, 8, 63}}, false)).Build());
    const std::string package = (dir / "p.pkg").string();

    // Listing succeeds and names .dds even for bad.tex, whose missing byte only counts as a
    // failure once files are written.
    ASSERT_EQ(Run({"-l", "--dds", package}), 0);
    const std::vector<std::string> listed = console.OutLines();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[0].ends_with("-> .dds")) << listed[0];
    EXPECT_TRUE(listed[1].ends_with("-> .png")) << listed[1];
    EXPECT_TRUE(listed[2].ends_with("-> .dds")) << listed[2];

    // With --decode as well, DXT gives the DDS and the grey texture its
    // cropped PNG; blocks too short for their mipmap give no file.
    EXPECT_EQ(Run({"-q", "--dds", "-d", package, (dir / "out").string()}), 1);
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"bad.tex", "d.dds", "d.tex", "g.png", "g.tex"}));
    EXPECT_EQ(console.ErrLines().back(),
              "could not write mipmap as DDS DXT5 (8x8, 63 bytes): " + (dir / "out" / "bad.tex").string());
    const std::string dds = ReadFile(dir / "out" / "d.dds");
    const auto parsed = PKG::ParseDdsHeader(std::span(reinterpret_cast<const std::uint8_t*>(dds.data()), dds.size()));
    ASSERT_TRUE(parsed.surface) << parsed.problem;
    EXPECT_EQ(parsed.surface->width, 8u);
    EXPECT_EQ(parsed.surface->height, 8u);
    EXPECT_EQ(parsed.surface->mipmapCount, 2u);
    // Both levels follow the header directly, 40 bytes in all, with nothing cropped to the 5 x 3
    // picture.
    EXPECT_TRUE(dds.substr(PKG::kDdsHeaderBytes) == Blocks(32, 0) + Blocks(8, 1));
    const auto png = DecodePngWithLibpng(ReadFile(dir / "out" / "g.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 2);
    EXPECT_EQ(png->pixels, "ab");

    // -j 4 gives the same files.
    ASSERT_EQ(Run({"-q", "-j", "4", "--dds", "-d", package, (dir / "threads").string()}), 1);
    for (const char* name : {"d.dds", "g.png"}) EXPECT_TRUE(ReadFile(dir / "threads" / name) == ReadFile(dir / "out" / name));
}

}  // namespace
