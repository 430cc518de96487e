// Converting one texture: PNG for raw 8-bit pixels, the stored file for
// embedded images, .mp4 for video, and every way a conversion can fail.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/extractor.h"
#include "io/binary_reader.h"
#include "io/thread_pool.h"
#include "texture/texture_conversion.h"
#include "child_process.h"
#include "platform_text.h"
#include "recording_console.h"
#include "support/fake_mp4.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture_run.h"
#include "texture/stb_png_write.h"

// The encoder's settings; a comparison with its own output would prove
// nothing if the conversion had changed them.
extern "C" int stbi_write_png_compression_level;
// Left at -1, the library chooses a filter for each row by itself. The first test below checks
// both variables after its conversions, which run in this same process and so share them.
extern "C" int stbi_write_force_png_filter;

namespace kravel::testing {
namespace {

using fixtures::TextureBuilder;
using Line = RecordingConsole::Line;
// The console keeps the lines of both streams in a single list, each tagged with its stream, so
// the tests can check their order across the two.
constexpr auto kOut = RecordingConsole::Stream::Out;
constexpr auto kErr = RecordingConsole::Stream::Err;

// The numbers a texture's header stores for its raw pixel layouts, with 4, 2 and 1 bytes per
// pixel.
constexpr std::int32_t kRgba8888 = 0;
constexpr std::int32_t kRg88 = 8;
constexpr std::int32_t kR8 = 9;
// A bit of the flags in the texture's header. The container has a video field of its own, and the
// videos below set both.
constexpr std::int32_t kVideoFlag = 0x20;

// A builder for raw pixels without any mipmap yet. Image format -1 leaves the meaning of the data
// to the texture format, and TEXB0003 records have a compression flag, so a test may add plain or
// LZ4 mipmaps. Tests go on changing the result, some even its container.
TextureBuilder RawTexture(std::int32_t textureFormat)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    return texture;
}

// What the encoder makes of these pixels at its default settings.
std::string StbPng(const std::string& pixels, int width, int height, int channels)
{
    int length = 0;
    // The second argument is the distance between rows in bytes; width * channels says that they
    // follow each other without padding.
    unsigned char* png = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(pixels.data()),
                                               width * channels, width, height, channels, &length);
    // An empty string can never equal a PNG that was written, so a failed encoding fails the
    // comparison instead of passing unnoticed.
    if (!png) return {};
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
    // The encoder allocates its result with malloc and leaves it to the caller, hence free once
    // the bytes have been copied.
    std::free(png);
    return bytes;
}

TEST(ConvertTex, RawPixelsBecomeAPngThatLibpngReadsBackSampleForSample)
{
    const struct {
        const char* what;
        std::int32_t textureFormat;
        int channels;
        // As PNG numbers them: 0 is grey, 4 grey with alpha and 6 RGB with alpha. The two channels
        // of RG88 are therefore stored as grey and alpha.
        int colourType;
        int width, height;
        bool lz4;
    } cases[] = {
        {"RGBA8888", kRgba8888, 4, 6, 5, 3, false},
        {"RGBA8888 from LZ4", kRgba8888, 4, 6, 64, 32, true},
        {"R8", kR8, 1, 0, 7, 3, false},
        {"R8 from LZ4", kR8, 1, 0, 3, 70, true},
        {"RG88", kRg88, 2, 4, 5, 4, false},
        {"RG88 from LZ4", kRg88, 2, 4, 33, 9, true},
        {"one pixel", kRgba8888, 4, 6, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Noise gives neighbouring samples unrelated values, so a swapped channel or a shifted row
        // cannot go unseen.
        const std::string pixels = fixtures::NoisePixels(c.width, c.height, c.channels, 21);
        TextureBuilder texture = RawTexture(c.textureFormat);
        if (c.lz4)
            texture.Lz4Mipmap(c.width, c.height, pixels);
        else
            texture.Mipmap(c.width, c.height, pixels);
        // A new directory for each case, because the list of files is compared whole and an
        // earlier t.png would be taken for this one's.
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());

        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console.lines, (std::vector<Line>{{kOut, ConvertLine(dir / "t.png")}}))
            << run.console.Transcript();
        ASSERT_EQ(run.files, (std::vector<std::string>{"t.png", "t.tex"}));
        const std::string png = ReadFile(dir / "t.png");
        // Bytes 24 and 25 are read next. The signature takes 8 bytes, the length and type of the
        // IHDR chunk 8, and width and height 8, so the bit depth is at 24 and the colour type at
        // 25.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 8) << "bits per sample";
        EXPECT_EQ(png[25], c.colourType) << "colour type";
        const auto decoded = fixtures::DecodePngWithLibpng(png);
        ASSERT_TRUE(decoded.has_value()) << "libpng rejects the file";
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->channels, c.channels);
        // Compared inside EXPECT_TRUE so that a mismatch prints this message and not thousands of
        // binary bytes.
        EXPECT_TRUE(decoded->pixels == pixels) << "decoded samples differ from the stored bytes";
        EXPECT_TRUE(png == StbPng(pixels, c.width, c.height, c.channels))
            << "not the bytes stb_image_write makes at its defaults";
    }
    // Checked after the conversions: had one of them changed a setting, StbPng would have used the
    // changed value too, and the comparison above would still have passed.
    EXPECT_EQ(stbi_write_png_compression_level, 8);
    EXPECT_EQ(stbi_write_force_png_filter, -1);
}

TEST(ConvertTex, BytesBeyondTheLastRowAreLeftOut)
{
    const std::string pixels = fixtures::GradientPixels(4, 4, 2);
    TextureBuilder texture = RawTexture(kRg88);
    // The picture needs 4 * 4 * 2 = 32 bytes and the mipmap holds 14 more. The surplus is no error
    // and must not reach the PNG.
    texture.Mipmap(4, 4, pixels + "trailing bytes");
    const TempDir dir;
    const Conversion run = ConvertInProcess(dir, texture.Build());
    EXPECT_EQ(run.exitStatus, 0);
    const auto decoded = fixtures::DecodePngWithLibpng(ReadFile(dir / "t.png"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->pixels == pixels);
}

// These formats are copied out instead of encoded, under the extension .unknown. The lines about
// them are complaints and not failures: the file is still written and the exit status stays 0.
TEST(ConvertTex, OpaqueRawFormatsAreWrittenAsStoredAfterTheirLinesInOrder)
{
    const struct {
        std::int32_t textureFormat;
        bool lz4;
        std::vector<std::string> errLines;
    } cases[] = {
        {4, false, {"raw mipmap meybe compressed", "raw mipmap meybe compressed", "unknown file type"}},
        {6, true, {"raw mipmap meybe compressed", "raw mipmap meybe compressed", "unknown file type"}},
        {7, false, {"raw mipmap meybe compressed", "raw mipmap meybe compressed", "unknown file type"}},
        // A texture format without a code: no raw lines, nothing to encode.
        {5, false, {"unknow format", "unknown file type"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textureFormat);
        // 256 arbitrary bytes. They are never decoded here, so they need not be valid blocks of
        // the format.
        const std::string stored = fixtures::MixedPixels(16, 16, 1, 8);
        TextureBuilder texture = RawTexture(c.textureFormat);
        if (c.lz4)
            texture.Lz4Mipmap(16, 16, stored);
        else
            texture.Mipmap(16, 16, stored);
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());

        std::vector<Line> expected;
        // The complaints come first and the convert line last, so the expected list is put
        // together in that order.
        for (const std::string& line : c.errLines) expected.push_back({kErr, line});
        expected.push_back({kOut, ConvertLine(dir / "t.unknown")});
        EXPECT_EQ(run.console.lines, expected) << run.console.Transcript();
        EXPECT_EQ(run.files, (std::vector<std::string>{"t.tex", "t.unknown"}));
        // In the LZ4 case the file holds the decompressed bytes, not the block from the texture.
        EXPECT_TRUE(ReadFile(dir / "t.unknown") == stored);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(ConvertTex, EmbeddedFilesAreWrittenAsStoredUnderTheirExtension)
{
    // The only real image in the table. The other rows hold text that no decoder would take, which
    // shows that the extension follows from the image format alone; the last row shows that empty
    // data still makes a file.
    const std::string png = fixtures::EncodePngWithLibpng(6, 5, 3, fixtures::MixedPixels(6, 5, 3, 4));
    const struct {
        std::int32_t imageFormat;
        std::string data;
        const char* file;
    } cases[] = {
        {13, png, "t.png"},
        {2, "\xFF\xD8\xFF\xE0 not decoded, only copied", "t.jpg"},
        {0, "BM", "t.bmp"},
        {27, "g3 data", "t.g3"},
        {33, "pict data", "t.pict"},
        // Without the video flag no brand is looked for.
        {35, "not an mp4 at all", "t.mp4"},
        {13, "", "t.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TextureBuilder texture;
        texture.TextureFormat(kRgba8888);
        texture.Container("TEXB0003");
        texture.ImageFormat(c.imageFormat);
        texture.Mipmap(6, 5, c.data);
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());
        EXPECT_EQ(run.console.lines, (std::vector<Line>{{kOut, ConvertLine(dir / c.file)}}))
            << run.console.Transcript();
        // The texture and its one output. An assertion, so that the output is not read when it was
        // never written.
        ASSERT_EQ(run.files.size(), 2u);
        EXPECT_TRUE(ReadFile(dir / c.file) == c.data);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// The brand is matched exactly, so "MP42" draws the same complaint as "avc1". Twelve bytes are the
// least that can be judged: the box size, "ftyp" and the major brand, 4 bytes each. Below that a
// different line is written. Neither complaint stops the conversion: the data is stored unchanged
// and the exit status is 0.
TEST(ConvertTex, VideoIsWrittenAsStoredAfterALightLookAtItsFirstBox)
{
    const struct {
        const char* what;
        std::string data;
        std::vector<std::string> errLines;
    } cases[] = {
        {"brand mp42", fixtures::FakeMp4("mp42", "frames"), {}},
        {"brand isom", fixtures::FakeMp4("isom", ""), {}},
        {"brand msnv", fixtures::FakeMp4("msnv", "x"), {}},
        {"exactly twelve bytes", fixtures::FakeMp4("mp42", "").substr(0, 12), {}},
        {"another brand", fixtures::FakeMp4("avc1", "frames"), {"bad mp4 magic header"}},
        {"brand in lower case", fixtures::FakeMp4("MP42", "frames"), {"bad mp4 magic header"}},
        {"eleven bytes", fixtures::FakeMp4("mp42", "").substr(0, 11), {"expect mp4 magic header"}},
        {"four bytes", "\0\0\0\x20", {"expect mp4 magic header"}},
        {"no bytes", "", {"expect mp4 magic header"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture;
        texture.TextureFormat(kRgba8888);
        texture.Flags(kVideoFlag);
        texture.Container("TEXB0004");
        // The same setting as for raw pixels; with TEXB0004 and the video flag it selects version
        // 4 records.
        texture.ImageFormat(-1);
        texture.VideoFlag(1);
        texture.Mipmap(320, 180, c.data);
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());
        std::vector<Line> expected;
        for (const std::string& line : c.errLines) expected.push_back({kErr, line});
        expected.push_back({kOut, ConvertLine(dir / "t.mp4")});
        EXPECT_EQ(run.console.lines, expected) << run.console.Transcript();
        EXPECT_TRUE(ReadFile(dir / "t.mp4") == c.data);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(ConvertTex, OnlyTheFirstMipmapOfTheFirstImageIsConverted)
{
    const std::string first = fixtures::GradientPixels(8, 8, 1);
    TextureBuilder texture = RawTexture(kR8);
    // Opens the first image explicitly. The next Image() closes its list of mipmaps, so the 16 x
    // 16 one belongs to the second image.
    texture.Image();
    texture.Lz4Mipmap(8, 8, first);
    texture.Mipmap(4, 4, fixtures::FlatPixels(4, 4, 1, 1));
    texture.Image();
    texture.Mipmap(16, 16, fixtures::FlatPixels(16, 16, 1, 2));
    const TempDir dir;
    const Conversion run = ConvertInProcess(dir, texture.Build());
    EXPECT_EQ(run.files, (std::vector<std::string>{"t.png", "t.tex"}));
    const auto decoded = fixtures::DecodePngWithLibpng(ReadFile(dir / "t.png"));
    ASSERT_TRUE(decoded.has_value());
    // The three mipmaps are 8, 4 and 16 wide, so the width alone tells which one was converted.
    EXPECT_EQ(decoded->width, 8);
    EXPECT_TRUE(decoded->pixels == first);
    EXPECT_EQ(run.exitStatus, 0);
}

// The mipmaps that are not converted are checked beside the conversion, on
// the pool, yet a bad one ends the texture exactly as if it had been found
// while reading: the lines said before it, then its own, and nothing
// converted; whatever follows it in the file is not heard of.
TEST(ConvertTex, ABadMipmapThatIsNotConvertedEndsTheTextureAsWhenItIsRead)
{
    const std::string pixels = fixtures::MixedPixels(4, 4, 4, 1);
    const std::string bad = std::string(8, '\xFF');  // no LZ4 block of 64 bytes
    // The first mipmap, then a damaged second one; `after` adds what follows.
    const auto texture = [&](bool video, const std::function<void(TextureBuilder&)>& after) {
        TextureBuilder t = RawTexture(kRgba8888);
        // Replaces the TEXB0003 container that RawTexture set, which has no video field.
        if (video) t.Flags(kVideoFlag).Container("TEXB0004").ImageFormat(-1).VideoFlag(1);
        t.Mipmap(4, 4, video ? fixtures::FakeMp4("isom", "moov") : pixels);
        // Mipmap stores the bytes as they are, and the flag and the size are then set by hand.
        // Lz4Mipmap would have compressed them into a block that decodes without error.
        t.Mipmap(4, 4, bad).CompressionFlag(1).DecompressedSize(64);
        // Applies to the mipmap added last, the damaged one. Its second parameter, 7, is what
        // draws the line about param2 that has to come before the failure.
        if (video) t.V4Params(1, 7, 1);
        after(t);
        return t.Build();
    };
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a bad block", texture(false, [](TextureBuilder&) {}), {"LZ4 decompression failed"}},
        {"then a good one and another image",
         texture(false,
                 [&](TextureBuilder& t) {
                     t.Lz4Mipmap(4, 4, pixels);
                     t.Image().Lz4Mipmap(4, 4, pixels);
                 }),
         {"LZ4 decompression failed"}},
        {"then a file cut short", texture(false, [](TextureBuilder& t) { t.Mipmap(4, 4, "x").StoredDataLength(99); }),
         {"LZ4 decompression failed"}},
        {"in a video, its own line before it and none after",
         texture(true,
                 [&](TextureBuilder& t) {
                     t.Lz4Mipmap(4, 4, pixels);
                     // Parameters that differ from the usual ones, on the mipmap after the bad
                     // one. Nothing about them may be reported, because the texture has already
                     // ended.
                     t.V4Params(9, 2, 1);
                 }),
         {"ReadMipmapV4 unknow param2: 7", "LZ4 decompression failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0 runs without a pool. One and four threads must give the same lines in the same order,
        // whichever check finishes first.
        for (int threads : {0, 1, 4}) {
            SCOPED_TRACE(threads);
            // Declared before the settings that point to it, so that it still exists while
            // ConvertTexture uses it.
            std::optional<PKG::ThreadPool> pool;
            if (threads > 0) pool.emplace(threads);
            const auto reader = PKG::BinaryReader::OverMemory("t.tex", c.bytes.data(), c.bytes.size());
            PKG::ConversionSettings settings;
            settings.decode = true;
            settings.pool = pool ? &*pool : nullptr;
            // Called directly and not through ConvertInProcess, so that the test can choose the
            // pool. The lines are therefore taken from the outcome and not from a console.
            const PKG::TextureConversion converted = PKG::ConvertTexture(*reader, settings);
            std::vector<std::string> lines;
            for (const PKG::Line& line : converted.outcome.lines) lines.push_back(line.text);
            EXPECT_EQ(lines, c.lines);
            EXPECT_FALSE(converted.outcome.Ok());
            // The first mipmap is good in every case, so its conversion alone would have
            // succeeded. Its result has to be dropped once the second proves bad.
            EXPECT_FALSE(converted.HasOutput());
        }
    }
}

TEST(ConvertTex, NothingToConvertEndsQuietly)
{
    const struct {
        const char* what;
        std::function<void(TextureBuilder&)> shape;
    } cases[] = {
        {"no image", [](TextureBuilder&) {}},
        {"first image without mipmaps",
         [](TextureBuilder& t) {
             // Two calls in a row leave the first image empty and put the mipmap into the second.
             // The converter does not go on to look for one there.
             t.Image();
             t.Image();
             t.Mipmap(2, 2, std::string(16, 'x'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture = RawTexture(kRgba8888);
        c.shape(texture);
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());
        // Having nothing to convert is no failure: no line on either stream, no file and exit
        // status 0.
        EXPECT_TRUE(run.console.lines.empty()) << run.console.Transcript();
        EXPECT_EQ(run.files, std::vector<std::string>{"t.tex"});
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(ConvertTex, RawPixelsTheEncoderCannotTakeAreRefusedWithALineNamingTheFile)
{
    const struct {
        const char* what;
        // Applied to an RGBA8888 texture, so 2 x 2 pixels need 16 bytes and 15 are too few. In the
        // second wrapping case, 0x40000001 * 4 * 4 is 2^34 + 16, which in 32 bits leaves 16, just
        // the number of bytes stored; only a wider product can tell that they do not match.
        std::function<void(TextureBuilder&)> shape;
    } cases[] = {
        {"width 0", [](TextureBuilder& t) { t.Mipmap(0, 2, std::string(16, 'x')); }},
        {"height 0", [](TextureBuilder& t) { t.Mipmap(2, 0, std::string(16, 'x')); }},
        {"negative width", [](TextureBuilder& t) { t.Mipmap(-2, 2, std::string(16, 'x')); }},
        {"negative height", [](TextureBuilder& t) { t.Mipmap(2, INT_MIN, std::string(16, 'x')); }},
        {"one byte short", [](TextureBuilder& t) { t.Mipmap(2, 2, std::string(15, 'x')); }},
        {"no data", [](TextureBuilder& t) { t.Mipmap(2, 2, ""); }},
        // 2^30 x 4 pixels of 4 bytes: the size in bytes wraps to 0 in 32 bits.
        {"a size that wraps around", [](TextureBuilder& t) { t.Mipmap(1 << 30, 4, ""); }},
        {"a size that wraps to what is stored",
         [](TextureBuilder& t) { t.Mipmap(0x40000001, 4, std::string(16, 'x')); }},
        {"largest dimensions", [](TextureBuilder& t) { t.Mipmap(INT_MAX, INT_MAX, std::string(64, 'x')); }},
        // Records of an unknown version leave an empty 0 x 0 mipmap.
        {"unknown record version",
         [](TextureBuilder& t) {
             // Replaces the container from RawTexture with one whose version the reader does not
             // know.
             t.Container("TEXB0009");
             t.Mipmap(2, 2, std::string(16, 'x'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture = RawTexture(kRgba8888);
        c.shape(texture);
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());
        // Other lines may come earlier, as reading can have complaints of its own, so only the
        // last one has to name the file.
        const std::vector<std::string> errLines = run.console.ErrLines();
        ASSERT_FALSE(errLines.empty()) << run.console.Transcript();
        EXPECT_NE(errLines.back().find((dir / "t.tex").string()), std::string::npos) << errLines.back();
        // The refusal comes before the convert line: no output is announced, and none is left
        // behind.
        EXPECT_TRUE(run.console.OutLines().empty()) << run.console.Transcript();
        EXPECT_EQ(run.files, std::vector<std::string>{"t.tex"});
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST(ConvertTex, ATextureCutShortAnywhereGivesOneLineAndNoFile)
{
    // Between them the three textures cover record versions 1, 3 and 4, with a second image, a
    // compressed mipmap and a version 4 text, so the cuts fall into each kind of field.
    TextureBuilder v1;
    v1.TextureFormat(kR8);
    v1.Container("TEXB0001");
    v1.Mipmap(3, 3, "abcdefghi");
    v1.Image();
    v1.Mipmap(1, 1, "z");
    TextureBuilder lz4 = RawTexture(kRgba8888);
    lz4.Lz4Mipmap(8, 8, fixtures::MixedPixels(8, 8, 4, 2));
    lz4.Mipmap(4, 4, fixtures::NoisePixels(4, 4, 4, 3));
    TextureBuilder video;
    video.Flags(kVideoFlag);
    video.Container("TEXB0004");
    video.ImageFormat(-1);
    video.VideoFlag(1);
    video.Mipmap(2, 2, fixtures::FakeMp4("mp42", "abc"));
    video.V4Text("text");

    for (const TextureBuilder* texture : {&v1, &lz4, &video}) {
        const std::string whole = texture->Build();
        const TempDir dir;
        const std::string path = (dir / "t.tex").string();
        // Tries every length short of the whole file, the empty one included. The limit of 17
        // below is the first magic with its NUL, 9 bytes, and the 8 letters of the second.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "cut at " << length << " of " << whole.size());
            // The directory is shared by all the cuts, each of which writes t.tex anew. A file
            // left by one of them would fail the check of the list right after it.
            const Conversion run = ConvertInProcess(dir, whole.substr(0, length));
            // Cut before the second magic is whole the file is not a texture; a
            // second magic that lacks only its NUL still reads as one.
            const std::string line = length < 17 ? "bad magic" : "truncated texture: " + path;
            // Assertions here, since a mistake would otherwise be repeated for nearly every
            // length.
            ASSERT_EQ(run.console.lines, (std::vector<Line>{{kErr, line}})) << run.console.Transcript();
            ASSERT_EQ(run.files, std::vector<std::string>{"t.tex"});
            ASSERT_EQ(run.exitStatus, 1);
        }
    }
}

TEST(ConvertTex, AConvertedFileThatCannotBeOpenedIsReported)
{
    TextureBuilder texture = RawTexture(kR8);
    texture.Mipmap(2, 2, "abcd");
    const TempDir dir;
    // A directory under the output's name makes opening it for writing fail whatever rights the
    // user has, unlike a file marked read-only.
    std::filesystem::create_directory(dir / "t.png");
    const Conversion run = ConvertInProcess(dir, texture.Build());
    const std::string png = (dir / "t.png").string();
    // The convert line is written before the file is opened, so it appears even though nothing is
    // converted in the end.
    EXPECT_EQ(run.console.lines,
              (std::vector<Line>{{kOut, ConvertLine(png)}, {kErr, "cound not create file: " + png}}))
        << run.console.Transcript();
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(ConvertTex, AConvertedFileThatCannotBeWrittenWholeIsReportedAndRemoved)
{
    const TempDir dir;
    TextureBuilder texture = RawTexture(kRgba8888);
    texture.Mipmap(256, 256, fixtures::NoisePixels(256, 256, 4, 1));
    // Written by the test itself, which the limit below does not touch; only the child process is
    // held to it.
    WriteFile(dir / "t.tex", texture.Build());
    // Room for the texture but not for its PNG, which noise keeps as large.
    ChildLimits limits;
    // 65536 bytes, against 262144 bytes of noise that the PNG cannot shrink. Opening the file
    // therefore works, and it is the writing that fails part of the way through.
    limits.fileSize = 64 * 1024;
    // UnenforcedLimits returns a reason when this system cannot impose the limit. Without it the
    // conversion would succeed and the checks below would fail for no fault of the converter.
    if (const std::string why = UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const ChildResult run = RunKravel({"t.tex"}, dir.path(), limits);
    EXPECT_EQ(run.out, WithLineEnds("convert file: \"t.png\"\n"));
    EXPECT_EQ(run.err, WithLineEnds("could not write file: t.png\n"));
    // The part already written has to be removed, or a damaged t.png would look like a finished
    // one.
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"t.tex"});
    EXPECT_EQ(run.exitCode, 1);
}

TEST(ConvertTex, ATextureNamedOnTheCommandLineConvertsBesideItself)
{
    const std::string pixels = fixtures::GradientPixels(4, 4, 4);
    TextureBuilder texture = RawTexture(kRgba8888);
    texture.Mipmap(4, 4, pixels);
    const TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "sub/x.tex", texture.Build());
    WriteFile(dir / "sub/x.png", std::string(100000, 'o'));  // an older output, larger than the new one

    // Run from the directory above the texture, so that the path in the convert line is the
    // relative one from the command line.
    const ChildResult run = RunKravel({"sub/x.tex", "outdir"}, dir.path());
    EXPECT_EQ(run.out, WithLineEnds("convert file: \"sub/x.png\"\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // The output directory plays no part.
    EXPECT_EQ(ListFiles(dir.path()), (std::vector<std::string>{"sub/x.png", "sub/x.tex"}));
    const std::string png = ReadFile(dir / "sub/x.png");
    // Compares the whole file. If the older one had been overwritten without being cut to size,
    // its remaining bytes would still follow the new PNG.
    EXPECT_TRUE(png == StbPng(pixels, 4, 4, 4));
}

TEST(ConvertTex, ATextureThatCannotBeOpenedAgainEndsOnlyItsConversion)
{
    TextureBuilder texture = RawTexture(kR8);
    texture.Mipmap(2, 2, "abcd");
    const TempDir dir;
    const std::string input = (dir / "in.tex").string();
    WriteFile(input, texture.Build());
    RecordingConsole console;
    int keyWaits = 0;
    // The first argument stands for the program's name, as in main, so the texture comes second.
    const char* argv[] = {"kravel", input.c_str()};
    // The callback takes the place of waiting for a key, which lets the test count how often the
    // run would have stopped for one.
    PKG::Extractor run(2, argv, console, [&] { ++keyWaits; });
    // A successful run comes first, so that the exit status of 1 at the end can only stem from the
    // missing file. Its lines are then cleared for the same reason.
    ASSERT_EQ(run.Execute(), 0) << console.Transcript();
    console.lines.clear();

    const std::string missing = (dir / "gone.tex").string();
    run.ConvertTex(missing);
    EXPECT_EQ(console.lines, (std::vector<Line>{{kErr, "Failed to open file " + missing}}));
    EXPECT_EQ(keyWaits, 0) << "no waiting for a key in the middle of a run";
    // The failure is remembered in the run's exit status although ConvertTex itself returns to its
    // caller.
    EXPECT_EQ(run.ExitStatus(), 1);
}

TEST(ConvertTex, TheConvertLineQuotesBackslashesAndDoubleQuotes)
{
    if (OnWindows()) GTEST_SKIP() << "no Windows file name holds a '\"', and '\\' separates elements there; the doubled "
                                     "backslashes of Windows paths are in every other line";
    TextureBuilder texture = RawTexture(kR8);
    texture.Mipmap(2, 2, "abcd");
    const TempDir dir;
    // The name is a\b"c.d.tex. Only the last extension is replaced, so the result ends in c.d.png.
    const Conversion run = ConvertInProcess(dir, texture.Build(), "a\\b\"c.d.tex");
    // In the line the backslash is doubled and the quote gets a backslash before it; the directory
    // is joined on with a plain slash.
    const std::string expected = "convert file: \"" + dir.path().string() + "/a\\\\b\\\"c.d.png\"";
    EXPECT_EQ(run.console.OutLines(), std::vector<std::string>{expected});
    // The escapes belong to the line alone: on disk the name has one backslash and a bare quote.
    EXPECT_EQ(run.files, (std::vector<std::string>{"a\\b\"c.d.png", "a\\b\"c.d.tex"}));
}

TEST(ConvertTex, SizesBeyondTheFileAreRefusedWithoutSettingMemoryAsideForThem)
{
    // Each of these would ask for gigabytes if taken at its word; under a
    // ceiling of 256 MiB the run would die of it instead of reporting.
    const struct {
        const char* what;
        // Builds a sound mipmap and then falsifies one stored number; the builder leaves the data
        // as it is, so the file stays tiny.
        std::function<void(TextureBuilder&)> spoil;
        const char* line;
    } cases[] = {
        {"decompressed size of 2 GiB",
         [](TextureBuilder& t) {
             t.Lz4Mipmap(2, 2, "abcdefghijklmnop");
             // An LZ4 block can grow to about 255 times its length at most, so the one made from
             // 16 letters cannot give 2 GiB.
             t.DecompressedSize(INT_MAX);
         },
         "LZ4 decompression failed\n"},
        {"negative decompressed size",
         [](TextureBuilder& t) {
             t.Lz4Mipmap(2, 2, "abcdefghijklmnop");
             t.DecompressedSize(-16);
         },
         "LZ4 decompression failed\n"},
        {"data length of 2 GiB",
         [](TextureBuilder& t) {
             t.Mipmap(2, 2, "abcd");
             t.StoredDataLength(INT_MAX);
         },
         "truncated texture: t.tex\n"},
        {"data length of 4 GiB less one",
         [](TextureBuilder& t) {
             t.Mipmap(2, 2, "abcd");
             // All bits set, which is 4 GiB less one when the length is read as unsigned.
             t.StoredDataLength(-1);
         },
         "truncated texture: t.tex\n"},
        {"image count",
         [](TextureBuilder& t) {
             t.Mipmap(2, 2, "abcd");
             t.StoredImageCount(INT_MAX);
         },
         "truncated texture: t.tex\n"},
        {"mipmap count",
         [](TextureBuilder& t) {
             t.Mipmap(2, 2, "abcd");
             // The one real mipmap is read without trouble and the file ends where the second
             // should begin, so the count is exposed by the missing data.
             t.StoredMipmapCount(INT_MAX);
         },
         "truncated texture: t.tex\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture = RawTexture(kR8);
        c.spoil(texture);
        const TempDir dir;
        WriteFile(dir / "t.tex", texture.Build());
        ChildLimits limits;
        // 256 MiB, far below each of the sizes claimed. The limit applies to a whole process,
        // which is why the texture is converted in a child.
        limits.addressSpace = 256ull << 20;
        const ChildResult run = RunKravel({"t.tex"}, dir.path(), limits);
        // The stream must hold this line and nothing else, so a message from an allocation that
        // failed would not pass for it.
        EXPECT_EQ(run.err, WithLineEnds(c.line));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"t.tex"});
    }
}

}  // namespace
}  // namespace kravel::testing
