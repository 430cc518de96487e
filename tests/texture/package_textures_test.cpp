// Textures inside packages, run through the real executable: every kind
// converts beside its entry, and a texture that cannot be converted costs
// only its own converted file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "support/fake_mp4.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/sample_package.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
#include "support/jpeg_encoder.h"
#endif
#include "texture/stb_png_write.h"


namespace kravel::testing {
namespace {

using fixtures::TextureBuilder;

// Builds packages of textures in memory, runs the program on them in a temporary directory, and
// compares its exit code, printed lines and files with what was predicted. The entry helpers
// return each stored entry together with the converted file it should yield, and EveryKind puts
// them in one list whose order also fixes the order of the expected lines. The first test adds one
// spoiled texture to that list; the second converts a ready-made sample package. Expected PNGs
// come from the stb encoder called here, so files can be compared byte for byte.
std::string StbPng(const std::string& pixels, int width, int height, int channels)
{
    int length = 0;
    // The rows are packed, so the stride is just the width times the channels: 24 pixels of 4
    // channels take 96 bytes.
    unsigned char* png = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(pixels.data()),
                                               width * channels, width, height, channels, &length);
    // The length has to be passed because PNG data contains zero bytes, and the copy must be made
    // before the encoder's buffer is freed.
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
    std::free(png);
    return bytes;
}

// An empty convertedName means that no converted file is expected, which holds for entries that
// are not textures and for the spoiled one. Entries are filled by position in braces, so the order
// of the fields matters.
struct Entry {
    std::string name;
    std::string bytes;
    // For a texture: the converted file's name and bytes.
    std::string convertedName;
    std::string convertedBytes;
};

// With image format -1 the texture format decides how the pixels are read, so channels must agree
// with it: 0 goes with 4 channels, 8 with 2 and 9 with 1. The expected PNG is made from the
// uncompressed pixels whether or not the mipmap is stored as LZ4.
Entry RawEntry(const std::string& name, std::int32_t textureFormat, int channels, bool lz4)
{
    // The last argument follows the length of the name, 6 for "t/rgba" and 10 for "t/rgba_lz4", so
    // the plain and the LZ4 entry are not given the same input.
    const std::string pixels = fixtures::MixedPixels(24, 16, channels, static_cast<std::uint64_t>(name.size()));
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    if (lz4)
        texture.Lz4Mipmap(24, 16, pixels);
    else
        texture.Mipmap(24, 16, pixels);
    return {name + ".tex", texture.Build(), name + ".png", StbPng(pixels, 24, 16, channels)};
}

// The stored data is expected back unchanged, so it serves both as the mipmap and as the converted
// bytes. The extension is passed with its dot. The mipmap is declared as 8 x 8, so picture data
// should be made at that size.
Entry StoredEntry(const std::string& name, std::int32_t textureFormat, std::int32_t imageFormat, std::string data,
                  const std::string& extension, std::int32_t flags = 0)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Flags(flags);
    texture.Container("TEXB0003");
    texture.ImageFormat(imageFormat);
    texture.Mipmap(8, 8, data);
    return {name + ".tex", texture.Build(), name + extension, data};
}

// The mipmap holds an MP4 instead of pixels, and that MP4 is expected back byte for byte. The
// image format is -1 and not 35, the stored format that maps to mp4, so the .mp4 name cannot come
// from the image format.
Entry VideoEntry(const std::string& name)
{
    const std::string mp4 = fixtures::FakeMp4("isom", fixtures::NoisePixels(32, 32, 1, 3));
    TextureBuilder texture;
    texture.Flags(0x20);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(1);
    texture.Mipmap(64, 64, mp4);
    return {name + ".tex", texture.Build(), name + ".mp4", mp4};
}

// Three levels, two as LZ4 and one plain, of which only the first and largest is expected in the
// PNG.
Entry MipmappedEntry(const std::string& name)
{
    TextureBuilder texture;
    texture.TextureFormat(9);
    texture.Container("TEXB0002");
    const std::string first = fixtures::GradientPixels(32, 32, 1);
    texture.Lz4Mipmap(32, 32, first);
    texture.Lz4Mipmap(16, 16, fixtures::GradientPixels(16, 16, 1));
    texture.Mipmap(8, 8, fixtures::GradientPixels(8, 8, 1));
    return {name + ".tex", texture.Build(), name + ".png", StbPng(first, 32, 32, 1)};
}

// Every kind of texture, with other entries among them.
std::vector<Entry> EveryKind()
{
    // The first and last entries are not textures, so the run has to pass over such entries at
    // both ends of the package as well as convert those between them.
    std::vector<Entry> entries;
    entries.push_back({"scene.json", "{\"objects\": []}\n", "", ""});
    entries.push_back(RawEntry("t/rgba", 0, 4, false));
    entries.push_back(RawEntry("t/rgba_lz4", 0, 4, true));
    entries.push_back(RawEntry("t/r8", 9, 1, false));
    entries.push_back(RawEntry("t/r8_lz4", 9, 1, true));
    entries.push_back(RawEntry("t/rg88", 8, 2, false));
    entries.push_back(RawEntry("t/rg88_lz4", 8, 2, true));
    // Texture format 7 gives code 6, which has no extension of its own, so the 64 bytes come out
    // as .unknown and add three lines to the error output.
    entries.push_back(StoredEntry("t/raw6", 7, -1, fixtures::NoisePixels(8, 8, 1, 6), ".unknown"));
    // Image format 13 gives png whatever the texture format says; the 0 passed before it is not
    // consulted.
    entries.push_back(StoredEntry("t/png", 0, 13,
                                  fixtures::EncodePngWithLibpng(8, 8, 4, fixtures::GradientPixels(8, 8, 4)), ".png"));
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
    entries.push_back(
        StoredEntry("t/jpeg", 0, 2, fixtures::EncodeJpeg(8, 8, 3, fixtures::GradientPixels(8, 8, 3)), ".jpg"));
#endif
    entries.push_back(VideoEntry("t/video"));
    entries.push_back(MipmappedEntry("t/mipmapped"));
    // These 640 bytes of noise have to be extracted as they are, with no converted file beside
    // them.
    entries.push_back({"models/rock.mdl", fixtures::NoisePixels(40, 4, 4, 1), "", ""});
    return entries;
}

std::vector<std::string> Lines(const std::string& text)
{
    return OutputLines(text);
}

// The lines that one .unknown texture prints, in order. They are matched letter for letter,
// spelling and repetition included.
const std::vector<std::string> kRawLines = {"raw mipmap meybe compressed", "raw mipmap meybe compressed",
                                            "unknown file type"};

// Each case puts one spoiled texture among good ones and expects exit code 1, while every other
// entry gives the same lines and files as it would without it.
TEST(PackageTextures, OneTextureThatCannotBeConvertedCostsOnlyItsOwnConvertedFile)
{
    // A function rather than a shared builder, so that each case spoils a fresh copy and no change
    // carries over to the next.
    const auto good = [] {
        TextureBuilder texture;
        texture.TextureFormat(0);
        texture.Container("TEXB0003");
        texture.ImageFormat(-1);
        texture.Lz4Mipmap(4, 4, fixtures::MixedPixels(4, 4, 4, 1));
        return texture;
    };
    // Taken from the unspoiled texture, so that the "cut short" case drops exactly the last byte.
    const std::size_t goodSize = good().Build().size();
    const std::string bad = NativePath("out/t/bad.tex");

    // The good texture decodes to 4 x 4 x 4 = 64 bytes, so a claimed size of 65 is wrong by a
    // single byte. The last case leaves the texture intact and gets in the way of its output file
    // instead.
    const struct {
        const char* what;
        std::function<void(TextureBuilder&)> spoil;
        // Empty for a line of the program's own wording that names the file.
        std::vector<std::string> errLines;
        // True only for the blocked file, whose line is printed although the file cannot then be
        // created; the other cases fail before that line.
        bool convertLine;  // whether the converted file's line is printed
        bool blockOutput = false;
    } cases[] = {
        {"corrupt LZ4 block", [](TextureBuilder& t) { t.DecompressedSize(65); }, {"LZ4 decompression failed"}, false},
        {"cut short", [&](TextureBuilder& t) { t.TruncateAt(goodSize - 1); }, {"truncated texture: " + bad}, false},
        {"bad magic", [](TextureBuilder& t) { t.TexiMagic("TEXI0002"); }, {"bad magic"}, false},
        {"container magic without digits", [](TextureBuilder& t) { t.Container("TEXBxxxx"); },
         {"bad image format", "bad texture container magic: " + bad}, false},
        {"pixels too few for the size",
         [](TextureBuilder& t) {
             // Starting over drops the container and formats set by good(). Four bytes are too few
             // for 100 x 100 pixels even at one byte each, which would take 10000.
             t = TextureBuilder();
             t.Mipmap(100, 100, "abcd");
         },
         {}, false},
        {"converted file blocked by a directory", [](TextureBuilder&) {}, {"cound not create file: " + NativePath("out/t/bad.png")},
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder badTexture = good();
        c.spoil(badTexture);
        std::vector<Entry> entries = EveryKind();
        // EveryKind gives 12 entries, or 13 with the JPEG one, and half of either is 6, so the bad
        // texture lands just before "t/rg88_lz4" in both builds.
        const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
        entries.insert(middle, Entry{"t/bad.tex", badTexture.Build(), "", ""});

        fixtures::PackageBuilder package;
        for (const Entry& entry : entries) package.Entry(entry.name, entry.bytes);
        const TempDir dir;
        WriteFile(dir / "p.pkg", package.Build());
        // This also creates out and out/t, so the program starts with part of its output tree
        // already there.
        if (c.blockOutput) std::filesystem::create_directories(dir / "out/t/bad.png");
        const ChildResult run = RunKravel({"p.pkg"}, dir.path());

        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> expectedOut;
        std::vector<std::string> expectedErr;
        std::vector<std::string> expectedFiles;
        for (const Entry& entry : entries) {
            // The bad texture's own .tex file is expected like any other; only its conversion
            // fails.
            expectedOut.push_back(ConvertFileLine("out/" + entry.name));
            expectedFiles.push_back(entry.name);
            if (entry.name == "t/bad.tex") {
                if (c.convertLine) expectedOut.push_back(ConvertFileLine("out/t/bad.png"));
                if (!c.errLines.empty()) {
                    expectedErr.insert(expectedErr.end(), c.errLines.begin(), c.errLines.end());
                } else {
                    // The exact wording is left open: below, an actual line that names the bad
                    // file is replaced by this same text, so its place and number are still
                    // checked.
                    expectedErr.push_back("(a line naming out/t/bad.tex)");
                }
                continue;
            }
            // Without this, an entry that is not a texture would be expected to print a line for a
            // file with an empty name.
            if (entry.convertedName.empty()) continue;
            expectedOut.push_back(ConvertFileLine("out/" + entry.convertedName));
            expectedFiles.push_back(entry.convertedName);
            if (entry.convertedName.ends_with(".unknown"))
                expectedErr.insert(expectedErr.end(), kRawLines.begin(), kRawLines.end());
            EXPECT_TRUE(ReadFile(dir / "out" / entry.convertedName) == entry.convertedBytes) << entry.convertedName;
        }
        std::vector<std::string> errLines = Lines(run.err);
        for (std::string& line : errLines)
            if (c.errLines.empty() && line.find(bad) != std::string::npos) line = "(a line naming out/t/bad.tex)";
        EXPECT_EQ(Lines(run.out), expectedOut);
        EXPECT_EQ(errLines, expectedErr) << run.err;
        // The printed lines are compared in package order, but the file names in sorted order. The
        // directory blocking bad.png is not in the list, so the comparison relies on ListFiles
        // leaving directories out.
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(ListFiles(dir / "out"), expectedFiles);
        // Covers the bad texture too: its spoiled bytes must be extracted exactly as they were
        // packed.
        for (const Entry& entry : entries) EXPECT_TRUE(ReadFile(dir / "out" / entry.name) == entry.bytes) << entry.name;
    }
}

TEST(PackageTextures, TheSamplePackageConvertsEveryTexture)
{
    const TempDir dir;
    WriteFile(dir / "demo.pkg", fixtures::BuildSamplePackage());
    const ChildResult run = RunKravel({"demo.pkg", "demo"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;

    std::vector<std::string> expectedErr;
    // Two opaque textures and two block-compressed pictures.
    for (int i = 0; i < 4; ++i) expectedErr.insert(expectedErr.end(), kRawLines.begin(), kRawLines.end());
    EXPECT_EQ(Lines(run.err), expectedErr);

    const std::vector<std::string> files = ListFiles(dir / "demo");
    const auto has = [&](const std::string& name) {
        return std::find(files.begin(), files.end(), "materials/textures/" + name) != files.end();
    };
    for (const char* name : {"rgba_plain", "rgba_lz4", "r8_plain", "r8_lz4", "rg88_plain", "rg88_lz4", "legacy_v1",
                             "legacy_v2", "mipmapped", "embedded_png"}) {
        EXPECT_TRUE(has(std::string(name) + ".tex")) << name;
        EXPECT_TRUE(has(std::string(name) + ".png")) << name;
        if (std::string(name) == "embedded_png") continue;
        // Decoding with libpng checks the written files with a different library from the stb
        // encoder used for the expected files above.
        const auto decoded = fixtures::DecodePngWithLibpng(ReadFile(dir / "demo/materials/textures" / (std::string(name) + ".png")));
        EXPECT_TRUE(decoded.has_value()) << name;
    }
    EXPECT_TRUE(has("opaque_4.unknown"));
    EXPECT_TRUE(has("opaque_7.unknown"));
    EXPECT_TRUE(has("video.mp4"));
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
    EXPECT_TRUE(has("embedded_jpeg.jpg"));
#endif
}

}  // namespace
}  // namespace kravel::testing
