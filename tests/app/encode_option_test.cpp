// --encode: textures written from PNG and DDS pictures, judged by kravel's
// own reader and --decode, by Pillow (Debian's /usr/bin/python3) for the
// pictures it makes and the files kravel gives back, and every bad input
// with its line, its status and nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "in_process_run.h"
#include "io/binary_reader.h"
#include "io/outcome.h"
#include "recording_console.h"
#include "support/dxt_compress.h"
#include "support/fake_mp4.h"
#include "support/format_numbers.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture/dds_format.h"
#include "texture/tex_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

const fs::path kPython = "/usr/bin/python3";

// Why Pillow cannot be used here; empty when it can.
std::string PillowMissing()
{
#ifdef _WIN32
    return "Pillow is a Linux program";
#else
    // Only the interpreter is looked for. A Python without the PIL module shows itself later, as a
    // failed exit status in RunPillow.
    if (!fs::exists(kPython)) return "no /usr/bin/python3";
    return {};
#endif
}

// Runs a Python script with Pillow in dir; its standard output.
std::string RunPillow(const fs::path& dir, const std::string& script)
{
    // The script sits in dir and runs with dir as its working directory, so scripts can open and
    // save pictures by bare file names. The import is put in front here, and callers leave it out.
    WriteFile(dir / "script.py", "from PIL import Image\n" + script);
    const kravel::testing::ChildResult result = kravel::testing::RunChild(kPython, {"script.py"}, dir);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After
    // a failed script the caller still gets whatever was printed, and the test is already marked
    // as failed with Python's error text.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    fs::remove(dir / "script.py");
    return result.out;
}

// A repeatable byte pattern, tightly packed without row padding. The i / 5 term adds an extra step
// at every fifth byte, so bytes 4, 5 and 6 are 28, 36 and 43, and the pattern does not simply
// repeat after 256 bytes: byte 0 is 0 but byte 256 is 51. A shifted, swapped or dropped byte
// therefore shows in a comparison.
std::string Pixels(int width, int height, int channels)
{
    std::string pixels;
    for (int i = 0; i < width * height * channels; ++i) pixels.push_back(static_cast<char>((i * 7 + i / 5) % 256));
    return pixels;
}

// ReadTex reports failure through the Outcome, not its return value, so that must be asked before
// the Tex is used. Callers assert on the optional before dereferencing it.
std::optional<PKG::Tex> ReadTexture(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    const auto reader = PKG::BinaryReader::OverMemory("t", bytes.data(), bytes.size());
    PKG::Outcome read;
    PKG::Tex tex = PKG::ReadTex(*reader, read);
    if (!read.Ok()) return std::nullopt;
    return tex;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// console and may reuse names such as t.tex.
class EncodeOptionTest : public ::testing::Test {
protected:
    // Runs kravel inside the test process with dir as the current directory, because the tests
    // pass bare file names and compare messages that quote them as given. The current directory
    // belongs to the whole process, so it is put back before returning; tests in this process must
    // not call this from several threads at once.
    int Run(std::vector<std::string> args)
    {
        console.lines.clear();
        const fs::path here = fs::current_path();
        fs::current_path(dir.path());
        const int status = RunInProcess(args, console);
        fs::current_path(here);
        return status;
    }

    TempDir dir;
    // Holds the lines of the latest Run only, since Run clears it first. Check a run's output
    // before starting the next one.
    RecordingConsole console;
};

TEST_F(EncodeOptionTest, RawFormatsGiveThePicturesPixelsBackThroughDecode)
{
    // Pillow makes the pictures and compares the pixels kravel decodes; where
    // there is no Pillow (under Wine) libpng does both.
    const bool pillow = PillowMissing().empty();
    // mode is both Pillow's mode name and the start of the file name; channels is the same layout
    // told to libpng. LA, grey with alpha, goes into the two channels of rg88.
    const struct {
        const char* mode;
        int channels;
        const char* format;
    } formats[] = {{"RGBA", 4, "rgba8888"}, {"L", 1, "r8"}, {"LA", 2, "rg88"}};
    // The smallest picture, odd sides, and widths one past 256 and 4096. The script below repeats
    // this list and must be changed with it, or the loop will look for pictures nobody made.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {257, 4}, {4097, 3}};
    if (pillow) {
        // putdata wants plain numbers for a one-band picture and tuples otherwise, hence the two
        // forms. The 91 per band keeps channels apart: the RGBA pixel at x = 1, y = 0 is (7, 98,
        // 189, 24), the last being 280 % 256.
        RunPillow(dir.path(), R"(
for (w, h) in [(1, 1), (3, 5), (257, 4), (4097, 3)]:
    for mode in ['RGBA', 'L', 'LA']:
        im = Image.new(mode, (w, h))
        bands = len(mode)
        im.putdata([tuple((x * 7 + y * 13 + b * 91 + x * y) % 256 for b in range(bands)) if bands > 1
                    else (x * 7 + y * 13) % 256 for y in range(h) for x in range(w)])
        im.save('%s_%dx%d.png' % (mode, w, h))
)");
    }
    std::string names;
    for (const auto& [width, height] : sizes) {
        for (const auto& f : formats) {
            // Must spell names as the script does, for example LA_257x4.
            const std::string stem = std::string(f.mode) + "_" + std::to_string(width) + "x" + std::to_string(height);
            if (!pillow) WriteFile(dir / (stem + ".png"), EncodePngWithLibpng(width, height, f.channels,
                                                                             Pixels(width, height, f.channels)));
            ASSERT_EQ(Run({"--encode", stem + ".png", "--format", f.format, "-q", stem + ".tex"}), 0)
                << console.Transcript();
            // The decoded picture is written beside the texture: another name.
            fs::rename(dir / (stem + ".png"), dir / (stem + "_in.png"));
            ASSERT_EQ(Run({"-d", "-q", stem + ".tex"}), 0) << console.Transcript();
            // Grows into the inside of a Python list, 'RGBA_1x1','L_1x1', and so on; Python
            // accepts the comma left at the end. One script then compares all the pairs.
            names += "'" + stem + "',";
            if (!pillow) {
                const auto before = DecodePngWithLibpng(ReadFile(dir / (stem + "_in.png")));
                const auto after = DecodePngWithLibpng(ReadFile(dir / (stem + ".png")));
                ASSERT_TRUE(before && after) << stem;
                EXPECT_EQ(after->channels, f.channels) << stem;
                EXPECT_EQ(after->width, width) << stem;
                EXPECT_EQ(after->pixels, before->pixels) << stem;
            }
        }
    }
    if (!pillow) return;
    const std::string out = RunPillow(dir.path(), "for n in [" + names + R"(]:
    a, b = Image.open(n + '_in.png'), Image.open(n + '.png')
    print(n, a.mode == b.mode and a.size == b.size and list(a.getdata()) == list(b.getdata()))
)");
    EXPECT_EQ(out.find("False"), std::string::npos) << out;
    // Four sizes times three formats give twelve lines. Without the count, a script that printed
    // nothing would pass, as it has no False in it either.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 12) << out;
}

TEST_F(EncodeOptionTest, Dxt5IsWithinTheBlockFormatsErrorOfASmoothPicture)
{
    if (const std::string why = PillowMissing(); !why.empty()) GTEST_SKIP() << why;
    // Red rises with x, green with y, blue along the diagonal, each from 0 to 255, and alpha stays
    // opaque. Neighbouring pixels differ little, which suits blocks that hold two end colours and
    // steps between them.
    RunPillow(dir.path(), R"(
w, h = 256, 128
im = Image.new('RGBA', (w, h))
im.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), (x + y) * 255 // (w + h - 2), 255) for y in range(h) for x in range(w)])
im.save('smooth.png')
)");
    // This run goes without -q so that its success line can be checked next, and a single level is
    // enough for the comparison.
    ASSERT_EQ(Run({"--encode", "smooth.png", "--format", "dxt5", "--mipmaps", "1", "smooth.tex"}), 0)
        << console.Transcript();
    EXPECT_EQ(console.OutLines(), std::vector<std::string>{"encoded file: \"smooth.tex\""});
    // kravel's DDS of it, for Pillow's own DXT decoder.
    ASSERT_EQ(Run({"--dds", "-q", "smooth.tex"}), 0) << console.Transcript();
    // Sums the squared error over 256 * 128 * 3 = 98304 colour samples and turns it into decibels.
    // A sum of zero would divide by zero, so that case prints a word instead. Alpha is dropped by
    // the conversion to RGB.
    const std::string out = RunPillow(dir.path(), R"(
import math
a = Image.open('smooth.png').convert('RGB').getdata()
b = Image.open('smooth.dds').convert('RGB').getdata()
se = sum((p - q) ** 2 for u, v in zip(a, b) for p, q in zip(u, v))
print(round(10 * math.log10(255 ** 2 * len(a) * 3 / se), 2) if se else 'equal')
)");
    // Has to come before std::stod, which throws on a word.
    ASSERT_NE(out, "equal\n") << "the blocks reproduce the picture exactly: this test could not fail";
    // 40 dB is a mean squared error of 255 * 255 / 10000, about 6.5, or roughly 2.5 steps of 255
    // per sample.
    EXPECT_GE(std::stod(out), 40.0) << out;
    std::printf("RGB PSNR of the DXT5 blocks: %s", out.c_str());
}

TEST_F(EncodeOptionTest, LikeGivesATextureThatDiffersOnlyInItsPixels)
{
    TextureBuilder original;
    // Values other than zero in the flags and the last extra field make a field that was not
    // carried over visible. The picture is smaller than the allocated size, so the encoder has to
    // fill the rest of the 16 x 8 level itself.
    original.Container("TEXB0004").TextureFormat(kOpaque7).Flags(6).Extra(5, 77).AllocatedSize(16, 8).PictureSize(10, 7);
    // The second level is 2 x 1 blocks of 8 bytes, so 16. The letters are filler; only their
    // length has to fit the format.
    original.Lz4Mipmap(16, 8, std::string(64, 'x')).Lz4Mipmap(8, 4, std::string(16, 'y'));
    WriteFile(dir / "original.tex", original.Build());
    // One colour: its blocks repeat, so LZ4 makes them smaller.
    WriteFile(dir / "edited.png", EncodePngWithLibpng(10, 7, 4, std::string(10 * 7 * 4, '\x55')));
    // Into a tree of its own, whose directories are made.
    ASSERT_EQ(Run({"--encode", "edited.png", "--like", "original.tex", "mod/a/new.tex"}), 0) << console.Transcript();
    const std::optional<PKG::Tex> before = ReadTexture(dir / "original.tex");
    const std::optional<PKG::Tex> after = ReadTexture(dir / "mod" / "a" / "new.tex");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->container.magic, "TEXB0004");
    const PKG::TexHeader& a = after->header;
    const PKG::TexHeader& b = before->header;
    // Compared as vectors so that a mismatch prints all seven values at once.
    EXPECT_EQ(std::vector<int>({a.textureFormat, a.flags, a.extra1, a.extra2, a.extra3, a.extra4, a.extra5}),
              std::vector<int>({b.textureFormat, b.flags, b.extra1, b.extra2, b.extra3, b.extra4, b.extra5}));
    const auto& mipmaps = after->container.images.at(0).mipmaps;
    ASSERT_EQ(mipmaps.size(), 2u);
    // The allocated width, not the 10 of the edited picture.
    EXPECT_EQ(mipmaps[0].width, 16);
    EXPECT_EQ(mipmaps[0].data.size(), 64u);  // DXT1: 4 x 2 blocks of 8 bytes
    // Compressed, as the original was.
    EXPECT_LT(mipmaps[0].storedLength, 64u);
}

TEST_F(EncodeOptionTest, UnchangedPixelsGiveTheTextureBackByteForByte)
{
    // -d out and --encode --like back: a raw texture's pixels go through a
    // PNG unchanged, so the texture comes back whole, header included.
    TextureBuilder old;
    // 3 * 5 * 4 = 60 bytes stored raw, in the container that cannot hold compressed mipmaps.
    old.Container("TEXB0001").TextureFormat(kRgba8888).Mipmap(3, 5, Pixels(3, 5, 4));
    TextureBuilder grey;
    // A negative extra field checks that the sign survives. Two channels of 8 x 4 make the 64
    // bytes below.
    grey.TextureFormat(kRg88).Flags(4).AllocatedSize(8, 4).PictureSize(8, 4).Extra(5, -3);
    grey.Lz4Mipmap(8, 4, std::string(64, 'g'));
    TextureBuilder embedded;
    // Here the mipmap is a whole PNG file, so its bytes, and not just its pixels, have to survive
    // the trip.
    embedded.ImageFormat(kImagePng).Mipmap(6, 2, EncodePngWithLibpng(6, 2, 3, Pixels(6, 2, 3)));
    // The pairs hold references, so the builders must outlive the loop.
    const std::pair<const char*, const TextureBuilder&> cases[] = {{"old", old}, {"grey", grey}, {"embedded", embedded}};
    for (const auto& [name, texture] : cases) {
        SCOPED_TRACE(name);
        const std::string stem = name;
        const std::string bytes = texture.Build();
        WriteFile(dir / (stem + ".tex"), bytes);
        ASSERT_EQ(Run({"-d", "-q", stem + ".tex"}), 0) << console.Transcript();
        // Written under new/ because kravel refuses an OUTPUT that is the texture of --like, and
        // because the directory has to be made on the way.
        ASSERT_EQ(Run({"--encode", stem + ".png", "--like", stem + ".tex", "-q", "new/" + stem + ".tex"}), 0)
            << console.Transcript();
        EXPECT_EQ(ReadFile(dir / "new" / (stem + ".tex")), bytes);
    }
}

TEST_F(EncodeOptionTest, DdsOfATextureComesBackAsTheSameBlocks)
{
    // DXT5 with its whole chain and LZ4; DXT1 of one level in TEXB0002; DXT3
    // whose third level breaks the chain, so that its DDS holds two.
    auto blocks = [](int format, int width, int height) {
        return CompressDxt(format, width, height, Pixels(width, height, 4));
    };
    TextureBuilder dxt5;
    dxt5.TextureFormat(kOpaque4).AllocatedSize(16, 8).PictureSize(13, 7);
    // Gives 16x8, 8x4, 4x2, 2x1 and 1x1, the five levels expected below. std::max keeps the height
    // at 1 once it would halve to 0, and the loop ends when w does become 0.
    for (int w = 16, h = 8; w >= 1; w /= 2, h = std::max(1, h / 2))
        dxt5.Lz4Mipmap(w, h, blocks(kOpaque4, w, h));
    TextureBuilder dxt1;
    // Sides that are no multiple of four: 5 x 3 takes 2 x 1 blocks.
    dxt1.Container("TEXB0002").TextureFormat(kOpaque7).Flags(2).Mipmap(5, 3, blocks(kOpaque7, 5, 3));
    TextureBuilder dxt3;
    dxt3.TextureFormat(kOpaque6).Extra(5, 9);
    // After 4x4 the chain would go on with 2x2, so the repeated 4x4 is where the DDS stops.
    dxt3.Mipmap(8, 8, blocks(kOpaque6, 8, 8)).Mipmap(4, 4, blocks(kOpaque6, 4, 4)).Mipmap(4, 4, blocks(kOpaque6, 4, 4));
    const struct {
        const char* name;
        const TextureBuilder& texture;
        std::size_t levels;
        int ddsStatus;  // the broken chain is said, and costs the run its 0
    } cases[] = {{"dxt5", dxt5, 5, 0}, {"dxt1", dxt1, 1, 0}, {"dxt3", dxt3, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        WriteFile(dir / (name + ".tex"), c.texture.Build());
        // A status of 1 for dxt3 does not mean that no file came out: the next run reads the
        // two-level DDS it left.
        ASSERT_EQ(Run({"--dds", "-q", name + ".tex"}), c.ddsStatus) << console.Transcript();
        ASSERT_EQ(Run({"--encode", name + ".dds", "--like", name + ".tex", "-q", name + "-new.tex"}), 0)
            << console.Transcript();
        const std::optional<PKG::Tex> before = ReadTexture(dir / (name + ".tex"));
        const std::optional<PKG::Tex> after = ReadTexture(dir / (name + "-new.tex"));
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->container.magic, before->container.magic);
        const PKG::TexHeader& a = after->header;
        const PKG::TexHeader& b = before->header;
        EXPECT_EQ(std::vector<int>({a.textureFormat, a.flags, a.extra1, a.extra2, a.extra3, a.extra4, a.extra5}),
                  std::vector<int>({b.textureFormat, b.flags, b.extra1, b.extra2, b.extra3, b.extra4, b.extra5}));
        const auto& old = before->container.images.at(0).mipmaps;
        const auto& now = after->container.images.at(0).mipmaps;
        // The number of levels follows the DDS and not the --like texture, so dxt3 comes back with
        // two of its three.
        ASSERT_EQ(now.size(), c.levels);
        for (std::size_t i = 0; i < c.levels; ++i) {
            EXPECT_EQ(now[i].width, old[i].width);
            EXPECT_EQ(now[i].height, old[i].height);
            // Compares the unpacked blocks, so this holds whether or not a level is stored with
            // LZ4.
            EXPECT_EQ(now[i].data, old[i].data) << "level " << i;
        }
    }
}

TEST_F(EncodeOptionTest, ThreadsChangeNoByteAndALinkAtOutputIsReplaced)
{
    // 61 x 45 rounds up to 16 x 12 blocks, which gives eight threads something to share and leaves
    // partly filled blocks at two edges.
    WriteFile(dir / "p.png", EncodePngWithLibpng(61, 45, 4, Pixels(61, 45, 4)));
    ASSERT_EQ(Run({"--encode", "p.png", "--format", "dxt1", "--lz4", "one.tex"}), 0) << console.Transcript();
    WriteFile(dir / "target.txt", "keep me");
    std::error_code noLinks;
    // Where links cannot be made the error is swallowed, many.tex is written as a plain new file,
    // and the checks below still hold.
    fs::create_symlink("target.txt", dir / "many.tex", noLinks);
    ASSERT_EQ(Run({"--encode", "p.png", "--format", "dxt1", "--lz4", "-j", "8", "-q", "many.tex"}), 0)
        << console.Transcript();
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
    EXPECT_EQ(ReadFile(dir / "one.tex"), ReadFile(dir / "many.tex"));
    EXPECT_FALSE(fs::is_symlink(dir / "many.tex"));
    // Writing through the link would have changed this file, so it shows that the link itself was
    // replaced.
    EXPECT_EQ(ReadFile(dir / "target.txt"), "keep me");
}

TEST_F(EncodeOptionTest, EveryBadInputHasItsLineAndWritesNothing)
{
    const std::string png = EncodePngWithLibpng(8, 4, 4, Pixels(8, 4, 4));
    WriteFile(dir / "p.png", png);
    // A PNG ends with a 12-byte IEND chunk, so the cut also takes 8 bytes of the chunk before it.
    WriteFile(dir / "cut.png", png.substr(0, png.size() - 20));
    WriteFile(dir / "junk.png", "GIF89a not a png");
    // A PNG under a texture's name, so that the same path can serve as both picture and OUTPUT and
    // the refusal is about that alone.
    WriteFile(dir / "same.tex", png);
    const auto header = PKG::WriteDdsHeader({PKG::BlockFormat::Dxt1, 8, 8, 4});
    const std::string ddsHeader(header.begin(), header.end());
    // Four DXT1 levels of an 8 x 8 picture need 32 + 8 + 8 + 8 = 56 bytes, because levels below 4
    // x 4 still take a whole block. Only 40 follow.
    WriteFile(dir / "short.dds", ddsHeader + std::string(40, 'b'));
    std::string chain = ddsHeader + std::string(200, 'b');
    // Byte 28 of a DDS file is the low byte of its mipmap count. The 200 bytes of data would cover
    // even nine levels, 32 + 8 * 8 = 96, so the count is the only thing to complain about.
    chain[28] = 9;  // nine levels of an 8 x 8 chain, which has four
    WriteFile(dir / "chain.dds", chain);
    WriteFile(dir / "old.tex", TextureBuilder().Container("TEXB0001").TextureFormat(kRgba8888).Mipmap(1, 1, "abcd").Build());
    WriteFile(dir / "video.tex", TextureBuilder()
                                     .Container("TEXB0004")
                                     .VideoFlag(1)
                                     .Flags(kVideoFlag)
                                     .Mipmap(4, 4, FakeMp4("isom", "v"))
                                     .Build());
    // The content is no JPEG at all; the format named in the texture is what has to cause the
    // refusal.
    WriteFile(dir / "jpeg.tex", TextureBuilder().ImageFormat(kImageJpeg).Mipmap(4, 4, "jpeg").Build());
    // The mipmap alone has 64 bytes, so a file of 60 is certain to end too early.
    WriteFile(dir / "cut.tex", TextureBuilder().Mipmap(4, 4, std::string(64, 'a')).TruncateAt(60).Build());
    WriteFile(dir / "exists.tex", "before");
    // Taken after the last input is written; a file added later would make every case fail.
    const std::vector<std::string> before = ListFiles(dir.path());

    // p.png is 8 x 4 with differing colours, so r8 and rg88 cannot hold it, and its chain is 8x4,
    // 4x2, 2x1, 1x1, which makes five mipmaps one too many. Lines about the command line itself
    // end by pointing to --help; those about a file's content do not.
    const struct {
        std::vector<std::string> args;
        std::string line;  // a line that ends in ')' at libpng's message is matched up to it
    } cases[] = {
        {{"--encode", "p.png", "out.png"}, "--encode writes a .tex file: out.png"},
        {{"--encode", "missing.png", "t.tex"}, "Failed to open file missing.png"},
        {{"--encode", "junk.png", "t.tex"}, "not a PNG or DDS picture: junk.png"},
        {{"--encode", "cut.png", "t.tex"}, "damaged PNG picture ("},
        {{"--encode", "short.dds", "t.tex"}, "DDS data cut short (40 of 56 bytes): short.dds"},
        {{"--encode", "chain.dds", "t.tex"}, "DDS mipmap count beyond its chain (9): chain.dds"},
        {{"--encode", "short.dds", "--format", "dxt5", "t.tex"}, "DDS data cut short (40 of 56 bytes): short.dds"},
        {{"--encode", "p.png", "--format", "r8", "t.tex"}, "picture has colours, and r8 holds grey alone: p.png"},
        {{"--encode", "p.png", "--format", "rg88", "t.tex"}, "picture has colours, and rg88 holds grey alone: p.png"},
        {{"--encode", "p.png", "--mipmaps", "5", "t.tex"}, "--mipmaps 5: a 8x4 mipmap has a chain of 4: p.png"},
        {{"--encode", "p.png", "--like", "old.tex", "--lz4", "t.tex"},
         "--lz4: container TEXB0001 cannot hold compressed mipmaps: old.tex"},
        {{"--encode", "p.png", "--like", "video.tex", "t.tex"}, "the texture to take after holds no picture: video.tex"},
        {{"--encode", "p.png", "--like", "jpeg.tex", "t.tex"},
         "the texture to take after embeds an image file of another kind than the picture: jpeg.tex"},
        {{"--encode", "p.png", "--like", "cut.tex", "t.tex"}, "truncated texture: cut.tex"},
        {{"--encode", "p.png", "--like", "missing.tex", "t.tex"}, "Failed to open file missing.tex"},
        {{"--encode", "same.tex", "same.tex"}, "refused, OUTPUT is the picture itself: same.tex"},
        {{"--encode", "p.png", "--like", "old.tex", "old.tex"}, "refused, OUTPUT is the texture of --like: old.tex"},
        {{"--encode", "p.png", "-k", "exists.tex"}, "not replacing an existing file (--keep-existing): exists.tex"},
        {{"--encode", "p.png"}, "--encode needs OUTPUT, the texture to write (see kravel --help)"},
        {{"--encode", "p.png", "a.tex", "b.tex"}, "too many arguments: --encode writes one texture: b.tex (see kravel --help)"},
        {{"--encode", "p.png", "-i", "*", "t.tex"}, "--encode cannot be combined with --include (see kravel --help)"},
        {{"--encode", "p.png", "-x", "*", "t.tex"}, "--encode cannot be combined with --exclude (see kravel --help)"},
        {{"--encode", "p.png", "-n", "t.tex"}, "--encode cannot be combined with --no-convert (see kravel --help)"},
        {{"--encode", "p.png", "-d", "t.tex"}, "--encode cannot be combined with --decode (see kravel --help)"},
        {{"--encode", "p.png", "-l", "t.tex"}, "--encode cannot be combined with --list (see kravel --help)"},
        {{"--encode", "p.png", "--dds", "t.tex"}, "--encode cannot be combined with --dds (see kravel --help)"},
        {{"--encode", "p.png", "--pack", ".", "t.tex"}, "--encode cannot be combined with --pack (see kravel --help)"},
        {{"--format", "dxt1", "p.tex"}, "--format needs --encode (see kravel --help)"},
        {{"--like", "old.tex", "p.tex"}, "--like needs --encode (see kravel --help)"},
        {{"--lz4", "p.tex"}, "--lz4 needs --encode (see kravel --help)"},
        {{"--encode", "p.png", "--format", "bc7", "t.tex"},
         "not a texture format (rgba8888, r8, rg88, dxt1, dxt3, dxt5): --format 'bc7' (see kravel --help)"},
        {{"--encode", "p.png", "--mipmaps", "0", "t.tex"},
         "not a number of mipmaps from 1 to 32: --mipmaps '0' (see kravel --help)"},
        {{"--encode", "p.png", "--quality", "max", "t.tex"},
         "not a quality (fast, normal, best): --quality 'max' (see kravel --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.args), 1);
        // Exactly one line, neither silence nor a second message. ASSERT protects the index below,
        // and it ends the whole test, so later cases do not run after it fails.
        ASSERT_EQ(console.lines.size(), 1u) << console.Transcript();
        EXPECT_EQ(console.lines[0].stream, RecordingConsole::Stream::Err);
        // An expected line ending in '(' is matched only as a beginning, since the rest is
        // libpng's wording. rfind with position 0 tries index 0 alone: it gives 0 for a match
        // there and npos otherwise.
        if (c.line.back() == '(') EXPECT_EQ(console.lines[0].text.rfind(c.line, 0), 0u) << console.Transcript();
        else EXPECT_EQ(console.lines[0].text, c.line);
        // Checked after each case, so a leftover output or temporary file is blamed on the case
        // that made it.
        EXPECT_EQ(ListFiles(dir.path()), before);
        // The listing shows names only, so an overwritten file has to be caught by its content.
        EXPECT_EQ(ReadFile(dir / "exists.tex"), "before");
    }
}

}  // namespace
