// The texture header: the two magics, the seven values, the video bit, and
// the limit on how much of a magic is read.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/binary_reader.h"
#include "recording_console.h"
#include "support/fake_mp4.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture_run.h"

namespace kravel::testing {
namespace {

using fixtures::TextureBuilder;

// A valid RGBA8888 texture of one 2 x 2 mipmap; its 16 data bytes also pass
// as the start of an MP4 file.
TextureBuilder SmallTexture()
{
    // Starts from a file that converts, so a test that changes one setting knows the outcome comes
    // from that change. Later setter calls replace these values: TextureFormat(0) here gives way
    // to 9 in the first test.
    TextureBuilder texture;
    texture.TextureFormat(0);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    // RGBA8888 takes 4 bytes a pixel, so 2 x 2 pixels need exactly the 16 bytes cut here.
    texture.Mipmap(2, 2, fixtures::FakeMp4("isom", "").substr(0, 16));
    return texture;
}

TEST(TexHeader, AValidFileIsReadWithTheContainerFromByte46)
{
    // The container starts at 46 because each magic takes 8 characters and a NUL, 18 bytes
    // together, and the seven values of 4 bytes add 28.
    TextureBuilder texture = SmallTexture();
    texture.TextureFormat(9);
    texture.Flags(4);
    // The extras become 100, 200 up to 500, each different, so a value read from a neighbour's
    // place shows up in the checks of the first and the last.
    for (int which = 1; which <= 5; ++which) texture.Extra(which, 100 * which);
    ASSERT_EQ(texture.ContainerStart(), 46u);

    RecordingConsole console;
    const auto tex = ParseTex(texture.Build(), console);
    ASSERT_TRUE(tex.has_value());
    EXPECT_EQ(tex->texvMagic, "TEXV0005");
    EXPECT_EQ(tex->texiMagic, "TEXI0001");
    EXPECT_EQ(tex->header.textureFormat, 9);
    EXPECT_EQ(tex->header.flags, 4);
    EXPECT_EQ(tex->header.extra1, 100);
    EXPECT_EQ(tex->header.extra5, 500);
    EXPECT_FALSE(tex->isVideo);
    EXPECT_EQ(tex->container.magic, "TEXB0003");
    // Stops the test here if the count is wrong, since the next check indexes images[0].
    ASSERT_EQ(tex->container.images.size(), 1u);
    // Texture format 9 comes out as R8, which shows that the mipmap's format follows the header
    // value and not the 0 set by SmallTexture.
    EXPECT_EQ(tex->container.images[0].mipmaps.at(0).format, PKG::MipmapFormat::R8);
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

TEST(TexHeader, EveryWrongMagicGivesExactlyOneBadMagicAndNothingElse)
{
    // Each row changes an otherwise valid texture through the reference it is given. A first magic
    // with its NUL is 9 bytes, so TruncateAt(9) leaves it whole and the second one absent; that
    // still has to read as a bad magic and not as a truncated file.
    const struct {
        const char* what;
        std::function<void(TextureBuilder&)> spoil;
    } cases[] = {
        {"first magic of another version", [](TextureBuilder& t) { t.TexvMagic("TEXV0004"); }},
        {"first magic in lower case", [](TextureBuilder& t) { t.TexvMagic("texv0005"); }},
        {"first magic with a ninth character", [](TextureBuilder& t) { t.TexvMagic("TEXV0005X"); }},
        {"first magic one character short", [](TextureBuilder& t) { t.TexvMagic("TEXV000"); }},
        {"first magic empty", [](TextureBuilder& t) { t.TexvMagic(""); }},
        {"first magic without its NUL", [](TextureBuilder& t) { t.TexvMagicRaw("TEXV0005"); }},
        {"first magic longer than the read limit",
         [](TextureBuilder& t) { t.TexvMagic("TEXV0005TEXV0005TEXV0005"); }},
        {"second magic of another version", [](TextureBuilder& t) { t.TexiMagic("TEXI0002"); }},
        {"second magic in lower case", [](TextureBuilder& t) { t.TexiMagic("texi0001"); }},
        {"second magic with a trailing blank", [](TextureBuilder& t) { t.TexiMagic("TEXI0001 "); }},
        {"second magic empty", [](TextureBuilder& t) { t.TexiMagic(""); }},
        {"magics swapped",
         [](TextureBuilder& t) {
             t.TexvMagic("TEXI0001");
             t.TexiMagic("TEXV0005");
         }},
        {"file ends after the first magic", [](TextureBuilder& t) { t.TruncateAt(9); }},
        {"empty file", [](TextureBuilder& t) { t.TruncateAt(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture = SmallTexture();
        c.spoil(texture);
        // A new directory for each case, so that the file list below holds nothing from an earlier
        // run.
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, texture.Build());
        // Compares the whole transcript, so a second message or one on the other stream fails the
        // test too.
        EXPECT_EQ(run.console.lines, (std::vector<RecordingConsole::Line>{{RecordingConsole::Stream::Err, "bad magic"}}))
            << run.console.Transcript();
        // Only the input is left: a rejected header must not leave an output behind.
        EXPECT_EQ(run.files, std::vector<std::string>{"t.tex"});
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST(TexHeader, Bit0x20OfTheFlagsAloneMakesAVideo)
{
    // 0x24 is 0x20 with bit 4 added and -1 has every bit set, so other bits must not hide the
    // video bit. 0x1F sets the five bits below it and must not count as video.
    const struct {
        std::int32_t flags;
        bool video;
    } cases[] = {{0x20, true}, {0x24, true}, {-1, true}, {4, false}, {0, false}, {0x1F, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        TextureBuilder texture = SmallTexture();
        texture.Flags(c.flags);
        const std::string bytes = texture.Build();
        const TempDir dir;
        const Conversion run = ConvertInProcess(dir, bytes);
        EXPECT_EQ(run.exitStatus, 0) << run.console.Transcript();
        EXPECT_TRUE(run.console.ErrLines().empty()) << run.console.Transcript();
        if (c.video) {
            // Stored bytes as they are, no PNG even though the format is RGBA8888.
            EXPECT_EQ(run.files, (std::vector<std::string>{"t.mp4", "t.tex"}));
            EXPECT_EQ(ReadFile(dir / "t.mp4"), fixtures::FakeMp4("isom", "").substr(0, 16));
        } else {
            // Without the bit the same 16 bytes are taken as 2 x 2 RGBA pixels and become a PNG.
            EXPECT_EQ(run.files, (std::vector<std::string>{"t.png", "t.tex"}));
        }
    }
}

// The NUL is consumed only when it is reached before the limit. With "AB", a NUL and Z, a limit of
// 2 stops after B and leaves the NUL as the next byte, while -1 sets no limit, reads past the NUL
// and leaves Z.
TEST(BinaryReaderNString, AnyLimitOfZeroOrMoreStopsAtTheNulOrAfterThatManyBytes)
{
    const struct {
        // Built with an explicit length, because a string made from the literal alone would end at
        // its first NUL and lose the bytes after it.
        std::string file;
        std::int32_t maxLength;
        std::string expected;
        std::uint8_t nextByte;  // what the following ReadByte gives
    } cases[] = {
        {std::string("TEXV0005\0Z", 10), 16, "TEXV0005", 'Z'},
        {std::string("ABCDEFGHIJKLMNOPQRST\0Z", 22), 16, "ABCDEFGHIJKLMNOP", 'Q'},
        {std::string("ABCDEFGHIJKLMNOP\0Z", 18), 16, "ABCDEFGHIJKLMNOP", 0},
        {std::string("AB\0Z", 4), 0, "", 'A'},
        {std::string("AB\0Z", 4), 1, "A", 'B'},
        {std::string("AB\0Z", 4), 2, "AB", 0},
        {std::string("AB\0Z", 4), -1, "AB", 'Z'},
        {std::string("\0Z", 2), 16, "", 'Z'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " limit " + std::to_string(c.maxLength));
        const TempDir dir;
        WriteFile(dir / "f", c.file);
        const auto reader = PKG::BinaryReader::Open(dir / "f").value;
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->ReadNString(c.maxLength), c.expected);
        // Asked before the next read, so it speaks for ReadNString alone: stopping at the limit is
        // no failure.
        EXPECT_FALSE(reader->Failed());
        EXPECT_EQ(reader->ReadByte(), c.nextByte);
    }
}

TEST(BinaryReaderNString, RunningIntoTheEndOfTheFileKeepsWhatWasReadAndFails)
{
    // The file has neither a NUL nor 16 bytes, so the read ends after 2 bytes by running out. The
    // caller gets the partial text and has to ask Failed() to tell it from a complete string.
    const TempDir dir;
    WriteFile(dir / "f", "AB");
    const auto reader = PKG::BinaryReader::Open(dir / "f").value;
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->ReadNString(16), "AB");
    EXPECT_TRUE(reader->Failed());
}

}  // namespace
}  // namespace kravel::testing
