// The image container: its four layouts, the record version each one puts in
// force, the three mipmap record layouts, and the containers that cannot be
// read.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "recording_console.h"
#include "support/lz4_block.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "temp_dir.h"
#include "texture/image_container_reader.h"
#include "texture/tex_reader.h"
#include "texture_run.h"

namespace kravel::testing {
namespace {

using fixtures::TextureBuilder;
using PKG::MipmapFormat;

// With no image format to override it, this stored texture format resolves to MipmapFormat::R8. At
// one byte per pixel, 3 x 2 pixels take exactly the six bytes of "abcdef".
constexpr std::int32_t kR8 = 9;

// An R8 texture whose one mipmap is 3 x 2 pixels.
TextureBuilder R8Texture(std::string_view containerMagic)
{
    TextureBuilder texture;
    texture.TextureFormat(kR8);
    texture.Container(containerMagic);
    texture.Mipmap(3, 2, "abcdef");
    return texture;
}

// Each case starts from the same R8 texture, changes its container through `layout`, and then
// compares the settled values and the mipmap. The mipmap checks also prove the field order: a
// field read too many or too few would shift the width, height and data that follow.
TEST(ImageContainer, EachLayoutReadsItsFieldsAndSettlesFormatAndVersion)
{
    const struct {
        const char* what;
        std::function<void(TextureBuilder&)> layout;
        // This is the value after reading, which can differ from the stored one: a stored -1 with
        // a non-zero video flag comes back as 35.
        std::int32_t imageFormat;
        // The record version in force can be lower than the number in the magic: TEXB0004 settles
        // on 3 unless the stored format is -1 and the video flag is non-zero.
        std::int32_t version;
        MipmapFormat format;
        std::vector<std::string> messages;
    } cases[] = {
        // Containers that store no image format start at -1, so the texture
        // format decides: R8, not the bmp code that 0 would give.
        {"TEXB0001, version-1 records", [](TextureBuilder& t) { t.Container("TEXB0001"); }, -1, 1, MipmapFormat::R8, {}},
        {"TEXB0002, version-2 records", [](TextureBuilder& t) { t.Container("TEXB0002"); }, -1, 2, MipmapFormat::R8, {}},
        {"TEXB0003 with raw pixels",
         [](TextureBuilder& t) { t.ImageFormat(-1); }, -1, 3, MipmapFormat::R8, {}},
        // The count comes before the format: read the other way round this
        // would be 13 images of format 1.
        {"TEXB0003 with a PNG", [](TextureBuilder& t) { t.ImageFormat(13); }, 13, 3, MipmapFormat::ImagePng, {}},
        {"TEXB0003 with a video stays at version 3",
         [](TextureBuilder& t) { t.ImageFormat(35); }, 35, 3, MipmapFormat::VideoMp4, {}},
        {"TEXB0004 with -1 and no video flag",
         [](TextureBuilder& t) {
             // This call replaces the TEXB0003 that R8Texture set, although the mipmap has already
             // been added, so a layout may be changed after the content.
             t.Container("TEXB0004");
             t.ImageFormat(-1);
             t.VideoFlag(0);
         },
         -1, 3, MipmapFormat::R8, {}},
        {"TEXB0004 with -1 and video flag 1 is a video with version-4 records",
         [](TextureBuilder& t) {
             t.Container("TEXB0004");
             t.ImageFormat(-1);
             // The flag has two effects that must go together: the image format becomes 35, and
             // the records are read as version 4. Changing one without the other would read the
             // records with the wrong layout or label the bytes wrongly.
             t.VideoFlag(1);
         },
         35, 4, MipmapFormat::VideoMp4, {}},
        {"TEXB0004 with -1 and any non-zero video flag",
         [](TextureBuilder& t) {
             t.Container("TEXB0004");
             t.ImageFormat(-1);
             // A negative flag shows that the comparison is with zero. A reader that tested for 1,
             // or for a positive number, would leave this case at -1 and version 3.
             t.VideoFlag(-7);
         },
         35, 4, MipmapFormat::VideoMp4, {}},
        // Format before flag: the other way round this would be format 1.
        {"TEXB0004 with 13 ignores the video flag",
         [](TextureBuilder& t) {
             t.Container("TEXB0004");
             t.ImageFormat(13);
             t.VideoFlag(1);
         },
         13, 3, MipmapFormat::ImagePng, {}},
        // No format field: the mipmap count follows the image count at once.
        {"TEXC0003", [](TextureBuilder& t) { t.Container("TEXC0003"); }, -1, 3, MipmapFormat::R8,
         {"bad image format"}},
        {"TEXB01",
         [](TextureBuilder& t) {
             t.Container("TEXB01");
             // The magic gives version 1 from its "01" but names none of the known layouts, hence
             // the message. The builder is told the record version outright so that what it writes
             // matches what the reader will expect.
             t.RecordVersion(1);
         },
         -1, 1, MipmapFormat::R8, {"bad image format"}},
        {"a texture format without a code",
         [](TextureBuilder& t) {
             t.TextureFormat(5);
             // With -1 the texture format decides, and 5 has no code. The texture is still read,
             // with an Invalid format. Note that this message is "unknow format" while an image
             // format without a code gives "unknown format"; the two strings must stay distinct.
             t.ImageFormat(-1);
         },
         -1, 3, MipmapFormat::Invalid, {"unknow format"}},
        {"an image format without a code",
         [](TextureBuilder& t) { t.ImageFormat(36); }, 36, 3, MipmapFormat::Invalid, {"unknown format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The builder is made anew for each case, because a layout call changes it and a video
        // flag or format from one case would otherwise leak into the next.
        TextureBuilder texture = R8Texture("TEXB0003");
        c.layout(texture);
        RecordingConsole console;
        const auto tex = ParseTex(texture.Build(), console);
        ASSERT_TRUE(tex.has_value());
        EXPECT_EQ(tex->container.imageFormat, c.imageFormat);
        EXPECT_EQ(tex->container.version, c.version);
        // The whole list is compared, so an empty list demands that no error line was written, and
        // a repeated message fails as surely as a missing one.
        EXPECT_EQ(console.ErrLines(), c.messages);
        ASSERT_EQ(tex->container.images.size(), 1u);
        ASSERT_EQ(tex->container.images[0].mipmaps.size(), 1u);
        const PKG::TexMipmap& mipmap = tex->container.images[0].mipmaps[0];
        EXPECT_EQ(mipmap.format, c.format);
        EXPECT_EQ(mipmap.width, 3);
        EXPECT_EQ(mipmap.height, 2);
        EXPECT_EQ(std::string(mipmap.data.begin(), mipmap.data.end()), "abcdef");
        // Version-1 records leave the decompressed size at 0. The other versions give 6 here, the
        // length of the stored data, even though nothing was compressed.
        EXPECT_EQ(mipmap.decompressedSize, c.version == 1 ? 0 : 6);
        EXPECT_FALSE(mipmap.isLz4Compressed);
    }
}

TEST(ImageContainer, AnUnknownRecordVersionGivesOneEmptyMipmapPerImageAndReadsNoRecord)
{
    TextureBuilder texture;
    texture.TextureFormat(kR8);
    texture.Container("TEXB0005");
    texture.Image();
    // This sets the stored count without adding records. The reader must turn 5 into one empty
    // mipmap, not five, and must not look for the records.
    texture.StoredMipmapCount(5);
    // A count no file could hold: records of this version hold nothing, so
    // none is read and nothing is set aside for them.
    texture.Image();
    texture.StoredMipmapCount(INT_MAX);
    texture.Image();
    texture.StoredMipmapCount(0);

    RecordingConsole console;
    const auto tex = ParseTex(texture.Build(), console);
    ASSERT_TRUE(tex.has_value());
    EXPECT_EQ(tex->container.version, 5);
    // Three images give a single message, so it belongs to the container's layout and is not
    // repeated for each image.
    EXPECT_EQ(console.ErrLines(), std::vector<std::string>{"bad image format"});
    ASSERT_EQ(tex->container.images.size(), 3u);
    // The third image is left out because its stored count was 0; it has no mipmap at all, as the
    // last check shows.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(tex->container.images[i].mipmaps.size(), 1u);
        const PKG::TexMipmap& mipmap = tex->container.images[i].mipmaps[0];
        EXPECT_EQ(mipmap.width, 0);
        EXPECT_EQ(mipmap.height, 0);
        EXPECT_EQ(mipmap.decompressedSize, 0);
        EXPECT_TRUE(mipmap.data.empty());
        // The format comes from the texture's header and not from a record, so it is set even on a
        // mipmap for which nothing was read.
        EXPECT_EQ(mipmap.format, MipmapFormat::R8);
    }
    EXPECT_TRUE(tex->container.images[2].mipmaps.empty());
}

TEST(ImageContainer, VersionComesFromUpToFourCharactersAfterTheFourth)
{
    // The text after the fourth character is cut to four and read as a number with an optional
    // sign, after leading spaces and up to the first other character. "TEXB00031" is cut to "0003"
    // and gives 3; " 12x" gives 12. "XXXX0004" gives 4, so the first four characters are not
    // checked here.
    const struct {
        const char* magic;
        std::int32_t version;
    } cases[] = {
        {"TEXB0003", 3}, {"TEXB00031", 3}, {"TEXB01", 1},  {"TEXB9", 9},      {"TEXB 12x", 12},
        {"TEXB-1", -1},  {"TEXB+7", 7},    {"TEXB7abc", 7}, {"TEXB0000", 0}, {"XXXX0004", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(PKG::ContainerVersion(c.magic), c.version) << c.magic;

    // Without a digit there is no number, which must stay apart from the number 0 that "TEXB0000"
    // gives. A sign or a space alone does not count as a number.
    for (const char* magic : {"", "TEX", "TEXB", "TEXBabcd", "TEXB-", "TEXB x"}) {
        EXPECT_EQ(PKG::ContainerVersion(magic), std::nullopt) << magic;
    }
}

TEST(ImageContainer, ParameterMessagesOfVersion4RecordsComeInOrderAndReadingGoesOn)
{
    // The values 1, 2 and 1 pass in silence. Any other value is reported with its number, in
    // parameter order, and the record is still read to its end.
    const struct {
        std::int32_t param1, param2, param3;
        std::vector<std::string> messages;
    } cases[] = {
        {1, 2, 1, {}},
        {7, 9, 1, {"ReadMipmapV4 unknow param1: 7", "ReadMipmapV4 unknow param2: 9"}},
        {1, 2, -3, {"ReadMipmapV4 unknow param3: -3"}},
        {0, 0, 0,
         {"ReadMipmapV4 unknow param1: 0", "ReadMipmapV4 unknow param2: 0", "ReadMipmapV4 unknow param3: 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.param1 << " " << c.param2 << " " << c.param3);
        TextureBuilder texture;
        texture.Container("TEXB0004");
        texture.ImageFormat(-1);
        // Format -1 and a non-zero flag are what bring version-4 records into force; with a flag
        // of 0 the reader would take the records as version 3 and find no parameters.
        texture.VideoFlag(1);
        texture.Mipmap(4, 4, "first");
        // The parameters are set after each mipmap, since they belong to the one added last.
        texture.V4Params(c.param1, c.param2, c.param3);
        // The text lies ahead of the second record, so reading too much or too little of it would
        // show up as wrong data or a wrong width there.
        texture.V4Text("a text of any length, read and dropped");
        texture.Mipmap(2, 2, "second");
        texture.V4Params(c.param1, c.param2, c.param3);
        RecordingConsole console;
        const auto tex = ParseTex(texture.Build(), console);
        ASSERT_TRUE(tex.has_value());
        // Both mipmaps carry the same parameters, so the messages are expected once per record:
        // {7, 9, 1} gives its two lines for the first mipmap and then the same two again.
        std::vector<std::string> twice = c.messages;
        twice.insert(twice.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(console.ErrLines(), twice);
        const auto& mipmaps = tex->container.images.at(0).mipmaps;
        ASSERT_EQ(mipmaps.size(), 2u);
        EXPECT_EQ(std::string(mipmaps[0].data.begin(), mipmaps[0].data.end()), "first");
        EXPECT_EQ(std::string(mipmaps[1].data.begin(), mipmaps[1].data.end()), "second");
        EXPECT_EQ(mipmaps[1].width, 2);
    }
}

TEST(ImageContainer, EveryMipmapOfEveryImageIsReadAndDecompressed)
{
    TextureBuilder texture;
    // Format 0 resolves to RGBA8888, hence the 4 bytes per pixel passed to MixedPixels below.
    texture.TextureFormat(0);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    std::vector<std::string> pixels;
    for (int image = 0; image < 2; ++image) {
        texture.Image();
        for (int size = 16; size >= 4; size /= 2) {
            // The seed is size plus image, which gives 16, 8, 4 and then 17, 9, 5. The six pixel
            // sets therefore differ, and a mipmap returned in the wrong place cannot pass.
            pixels.push_back(fixtures::MixedPixels(size, size, 4, static_cast<std::uint64_t>(size + image)));
            // The middle mipmap is stored plain between two LZ4 ones, so the reader has to decide
            // per record and cannot carry the compression over from the one before.
            if (size == 8)
                texture.Mipmap(size, size, pixels.back());
            else
                texture.Lz4Mipmap(size, size, pixels.back());
        }
    }
    RecordingConsole console;
    const auto tex = ParseTex(texture.Build(), console);
    ASSERT_TRUE(tex.has_value());
    ASSERT_EQ(tex->container.images.size(), 2u);
    std::size_t next = 0;
    for (const PKG::TexImage& image : tex->container.images) {
        ASSERT_EQ(image.mipmaps.size(), 3u);
        for (const PKG::TexMipmap& mipmap : image.mipmaps) {
            // The flag describes the bytes now held, not those in the file: it is cleared once the
            // block has been decompressed.
            EXPECT_FALSE(mipmap.isLz4Compressed);
            EXPECT_EQ(mipmap.format, MipmapFormat::RGBA8888);
            // `next` runs on across the images, which ties the result to file order.
            EXPECT_EQ(std::string(mipmap.data.begin(), mipmap.data.end()), pixels.at(next++));
        }
    }
    EXPECT_TRUE(console.lines.empty()) << console.Transcript();
}

// A conversion keeps the first mipmap and a DDS writer the first image; the
// mipmaps they drop are still read and their LZ4 blocks still decoded, so
// that a damaged one fails the texture just as when every mipmap is kept.
TEST(ImageContainer, MipmapsThatAreNotKeptAreStillChecked)
{
    // Two images of three mipmaps, 16, 8 (stored plain) and 4 pixels square;
    // `spoil` damages the last mipmap of the second image.
    const auto pixelsOf = [](int index) {
        // The size follows from the position: index 4 gives 16 >> 1 = 8, the middle mipmap of the
        // second image, and its seed is 8 + 1 = 9.
        const int size = 16 >> (index % 3);
        return fixtures::MixedPixels(size, size, 4, static_cast<std::uint64_t>(size + index / 3));
    };
    const auto build = [&](const std::function<void(TextureBuilder&)>& spoil) {
        TextureBuilder texture;
        texture.TextureFormat(0).Container("TEXB0003").ImageFormat(-1);
        for (int index = 0; index < 6; ++index) {
            if (index % 3 == 0) texture.Image();
            const int size = 16 >> (index % 3);
            if (size == 8)
                texture.Mipmap(size, size, pixelsOf(index));
            else
                texture.Lz4Mipmap(size, size, pixelsOf(index));
        }
        // The damage comes after the loop because the builder's setters act on the mipmap added
        // last, here index 5, which FirstMipmap and FirstImage both drop.
        spoil(texture);
        return texture.Build();
    };
    const std::string sound = build([](TextureBuilder&) {});
    // The true size is 4 * 4 * 4 = 64 bytes. Being off by one is plausible as a size, so it takes
    // decoding to find it, and Skip lets it through.
    const std::string corrupt = build([](TextureBuilder& t) { t.DecompressedSize(65); });
    // LZ4 yields at most about 255 bytes per byte of block, so a block made from 64 bytes cannot
    // hold 1 GiB. The sizes alone show this, which is why it fails under Skip too.
    const std::string impossible = build([](TextureBuilder& t) { t.DecompressedSize(1 << 30); });

    const struct {
        PKG::MipmapBytes mipmaps;
        std::vector<bool> kept;  // the six mipmaps in file order
        bool corruptFails;       // Skip decodes nothing, so it sees sizes only
    } cases[] = {
        {PKG::MipmapBytes::Read, {true, true, true, true, true, true}, true},
        {PKG::MipmapBytes::FirstMipmap, {true, false, false, false, false, false}, true},
        {PKG::MipmapBytes::FirstImage, {true, true, true, false, false, false}, true},
        {PKG::MipmapBytes::Skip, {false, false, false, false, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mipmaps));
        RecordingConsole console;
        const auto tex = ParseTex(sound, console, c.mipmaps);
        ASSERT_TRUE(tex.has_value());
        int index = 0;
        for (const PKG::TexImage& image : tex->container.images) {
            for (const PKG::TexMipmap& mipmap : image.mipmaps) {
                SCOPED_TRACE(index);
                // Skip leaves the flag as stored: nothing was decompressed.
                if (c.mipmaps != PKG::MipmapBytes::Skip) {
                    EXPECT_FALSE(mipmap.isLz4Compressed);
                }
                // The dimensions are filled in for dropped mipmaps as well; dropping empties the
                // data but keeps the entry, so the count of six below holds in all four modes.
                EXPECT_EQ(mipmap.width, 16 >> (index % 3));
                const std::string data(mipmap.data.begin(), mipmap.data.end());
                EXPECT_EQ(data, c.kept.at(static_cast<std::size_t>(index)) ? pixelsOf(index) : "");
                ++index;
            }
        }
        EXPECT_EQ(index, 6);

        for (const std::string* damaged : {&corrupt, &impossible}) {
            // The impossible size fails in every mode, while the corrupt block fails just where
            // blocks are decoded.
            const bool fails = damaged == &impossible || c.corruptFails;
            RecordingConsole damagedConsole;
            EXPECT_EQ(ParseTex(*damaged, damagedConsole, c.mipmaps).has_value(), !fails);
            if (fails) {
                ASSERT_FALSE(damagedConsole.lines.empty());
                EXPECT_EQ(damagedConsole.lines.back().text, "LZ4 decompression failed");
            }
        }
    }
}

// Over memory, a conversion's reading copies nothing that is stored as it
// is: a kept mipmap points into the texture's bytes, and an LZ4 block is
// decompressed, or left to check later, from where it lies. Over a file, or
// when not asked for, the bytes are copied as before; they are the same.
TEST(ImageContainer, BytesStoredAsTheyAreStayWhereAReaderOverMemoryHasThem)
{
    const std::string raw = fixtures::MixedPixels(8, 8, 4, 1);
    const std::string compressed = fixtures::MixedPixels(4, 4, 4, 2);
    const std::string later = fixtures::MixedPixels(4, 4, 4, 3);
    TextureBuilder builder;
    builder.TextureFormat(0).Container("TEXB0003").ImageFormat(-1);
    builder.Image().Mipmap(8, 8, raw).Lz4Mipmap(4, 4, compressed);
    // This block is in the second image, which FirstImage does not keep. It is thus the one whose
    // check can be put off.
    builder.Image().Lz4Mipmap(4, 4, later);
    // These bytes must outlive the reader's results: in the in-place case the mipmap and the later
    // check hold pointers into them.
    const std::string bytes = builder.Build();
    const TempDir dir;
    WriteFile(dir / "t.tex", bytes);

    // Both conditions are needed for in-place bytes: a reader over memory and a caller that asks
    // for them. The other two rows each lack one.
    const struct {
        bool overMemory;
        PKG::InPlaceBytes inPlace;
        bool expectInPlace;
    } cases[] = {
        {true, PKG::InPlaceBytes::WhereInMemory, true},
        {true, PKG::InPlaceBytes::Never, false},
        {false, PKG::InPlaceBytes::WhereInMemory, false},
    };
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overMemory ? "over memory" : "over a file");
        const std::shared_ptr<PKG::BinaryReader> reader =
            c.overMemory ? PKG::BinaryReader::OverMemory("t.tex", bytes.data(), bytes.size())
                         : PKG::BinaryReader::Open(dir / "t.tex").value;
        ASSERT_TRUE(reader);
        PKG::Outcome outcome;
        // Lz4Checks::Later changes what happens to dropped blocks alone: the kept LZ4 mipmap is
        // decompressed during the read, and the dropped one is recorded in laterChecks.
        PKG::Tex tex = PKG::ReadTex(*reader, outcome, PKG::MipmapBytes::FirstImage, PKG::Lz4Checks::Later, c.inPlace);
        ASSERT_TRUE(outcome.Ok());
        const PKG::TexMipmap& first = tex.container.images.at(0).mipmaps.at(0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Bytes()), first.ByteCount()), raw);
        // storedAt counts from the start of the texture's bytes, so the pointer must be exactly
        // that far into the buffer. Equal content would not prove this, since a copy has it too.
        EXPECT_EQ(first.inPlace == begin + first.storedAt, c.expectInPlace);
        EXPECT_EQ(first.data.empty(), c.expectInPlace);
        const PKG::TexMipmap& second = tex.container.images.at(0).mipmaps.at(1);
        // Decompressed pixels lie nowhere in the file, so this mipmap owns its data in all three
        // cases.
        EXPECT_EQ(second.inPlace, nullptr);
        EXPECT_EQ(std::string(second.data.begin(), second.data.end()), compressed);
        ASSERT_EQ(tex.container.laterChecks.size(), 1u);
        const PKG::LaterLz4Check& check = tex.container.laterChecks[0];
        // A waiting check holds its block in one of two ways, as a copy in `block` or as a pointer
        // in `inPlace`. BlockSize gives the compressed length for both.
        EXPECT_EQ(check.block.empty(), c.expectInPlace);
        EXPECT_EQ(check.inPlace != nullptr, c.expectInPlace);
        EXPECT_EQ(check.BlockSize(), fixtures::Lz4Block(later).size());
        // An empty result means that the checks found no error. They must run while the texture's
        // bytes are still there, since a check may point into them.
        EXPECT_FALSE(PKG::RunLz4Checks(tex.container.laterChecks).has_value());
    }
}

TEST(ImageContainer, OnlyCompressionFlag1MeansLz4)
{
    // A real LZ4 block stored under any other flag is data as it stands.
    const std::string block = fixtures::Lz4Block(std::string(64, 'x'));
    for (const std::int32_t flag : {0, 2, -1}) {
        SCOPED_TRACE(flag);
        TextureBuilder texture = R8Texture("TEXB0003");
        // R8Texture already has one mipmap, so this one is at index 1. Its data is the block
        // itself, shorter than the 64 bytes that 8 x 8 R8 pixels take, and it is accepted as it
        // stands.
        texture.Mipmap(8, 8, block);
        texture.CompressionFlag(flag);
        texture.DecompressedSize(64);
        RecordingConsole console;
        const auto tex = ParseTex(texture.Build(), console);
        ASSERT_TRUE(tex.has_value());
        const PKG::TexMipmap& mipmap = tex->container.images.at(0).mipmaps.at(1);
        EXPECT_EQ(std::string(mipmap.data.begin(), mipmap.data.end()), block);
        // The stored size is passed on unchanged even though the data was not decompressed, so it
        // need not equal the length of `data`.
        EXPECT_EQ(mipmap.decompressedSize, 64);
        EXPECT_FALSE(mipmap.isLz4Compressed);
    }
}

TEST(ImageContainer, CountsOfZeroOrLessGiveNoImageOrAnEmptyImage)
{
    // INT_MIN stands for the counts that go wrong if they are negated or turned into an unsigned
    // size; they must end as zero does.
    for (const std::int32_t count : {0, -3, INT_MIN}) {
        SCOPED_TRACE(count);
        TextureBuilder noImages = R8Texture("TEXB0003");
        // The stored count is overridden here, not the content: a count of zero or less is a
        // valid, empty container and not a truncated one.
        noImages.StoredImageCount(count);
        RecordingConsole console;
        const auto tex = ParseTex(noImages.Build(), console);
        ASSERT_TRUE(tex.has_value());
        EXPECT_TRUE(tex->container.images.empty());

        // The format is resolved once per image, empty or not: a texture
        // format without a code says so for each.
        TextureBuilder emptyImages;
        emptyImages.TextureFormat(5);
        emptyImages.Container("TEXB0003");
        emptyImages.Image();
        emptyImages.StoredMipmapCount(count);
        emptyImages.Image();
        emptyImages.StoredMipmapCount(count);
        RecordingConsole console2;
        const auto tex2 = ParseTex(emptyImages.Build(), console2);
        ASSERT_TRUE(tex2.has_value());
        ASSERT_EQ(tex2->container.images.size(), 2u);
        EXPECT_TRUE(tex2->container.images[0].mipmaps.empty());
        EXPECT_TRUE(tex2->container.images[1].mipmaps.empty());
        EXPECT_EQ(console2.ErrLines(), (std::vector<std::string>{"unknow format", "unknow format"}));
    }
}

TEST(ImageContainer, ContainersThatCannotBeReadEndWithTheirError)
{
    // The cases damage a texture whose single mipmap holds six bytes, so a stored length of 7 is
    // the smallest that is too long. Counts and lengths at INT_MAX must end in the same error as
    // small excesses.
    const struct {
        const char* what;
        std::function<void(TextureBuilder&)> spoil;
        std::string line;  // the error's line for a texture at "p"
    } cases[] = {
        {"magic shorter than four characters", [](TextureBuilder& t) { t.Container("TEX"); },
         "bad texture container magic: t.tex"},
        {"magic of exactly four characters", [](TextureBuilder& t) { t.Container("TEXB"); },
         "bad texture container magic: t.tex"},
        {"magic without version digits", [](TextureBuilder& t) { t.Container("TEXBabcd"); },
         "bad texture container magic: t.tex"},
        {"empty magic", [](TextureBuilder& t) { t.Container(""); }, "bad texture container magic: t.tex"},
        {"data length beyond the file", [](TextureBuilder& t) { t.StoredDataLength(7); }, "truncated texture: t.tex"},
        {"negative data length", [](TextureBuilder& t) { t.StoredDataLength(-1); }, "truncated texture: t.tex"},
        {"largest data length", [](TextureBuilder& t) { t.StoredDataLength(INT_MAX); }, "truncated texture: t.tex"},
        {"image count the file cannot hold", [](TextureBuilder& t) { t.StoredImageCount(INT_MAX); },
         "truncated texture: t.tex"},
        {"second image missing", [](TextureBuilder& t) { t.StoredImageCount(2); }, "truncated texture: t.tex"},
        {"mipmap count the file cannot hold", [](TextureBuilder& t) { t.StoredMipmapCount(INT_MAX); },
         "truncated texture: t.tex"},
        {"second mipmap missing", [](TextureBuilder& t) { t.StoredMipmapCount(2); }, "truncated texture: t.tex"},
        {"header cut short", [](TextureBuilder& t) { t.TruncateAt(30); }, "truncated texture: t.tex"},
        {"file ends after the container magic", [](TextureBuilder& t) { t.TruncateAt(55); },
         "truncated texture: t.tex"},
        {"corrupt LZ4 block",
         [](TextureBuilder& t) {
             // Read as LZ4, "abcdef" starts with the token 'a', 0x61, whose upper four bits
             // announce 6 literal bytes. Five are left, so the block runs out and decoding fails.
             t.CompressionFlag(1);
             t.DecompressedSize(6);
         },
         "LZ4 decompression failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureBuilder texture = R8Texture("TEXB0003");
        c.spoil(texture);
        RecordingConsole console;
        EXPECT_FALSE(ParseTex(texture.Build(), console)) << "read without an error";
        ASSERT_FALSE(console.lines.empty());
        // The last line is the one compared, as the error ends the reading; messages written
        // before it do not matter here.
        EXPECT_EQ(console.lines.back().text, c.line);
    }
}

}  // namespace
}  // namespace kravel::testing
