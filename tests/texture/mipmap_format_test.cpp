// The format codes: from a stored image format or a texture format to a
// code, and from a code to the extension of the converted file.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "recording_console.h"
#include "texture/mipmap_format.h"

namespace kravel::testing {
namespace {

using PKG::MipmapFormat;

// A fixed line of the texture code, which names no file.
PKG::Line Fixed(const char* text)
{
    return {PKG::Line::Stream::Err, PKG::Line::Naming::Fixed, text};
}

// An image format that no texture format table lists, so that a code taken
// from the texture format would show.
constexpr std::int32_t kUnlistedTextureFormat = 5;

// Each row is checked in as many directions as it has values: the code to its extension in all
// cases, an image format to the code through both lookups, and a texture format to the code
// through ResolveMipmapFormat alone. A row with neither format, such as 0 or 1006, is checked for
// its extension only.
TEST(MipmapFormat, TheWholeTableOfCodesFormatsAndExtensions)
{
    // Image formats 0 to 5 give 1000 plus the format, but from 6 on it is 1001 plus the format,
    // because no stored format gives 1006: 5 gives 1005, 6 gives 1007 and 34 gives 1035. Format 35
    // leaves the pattern and gives 7, so the lookup cannot be a plain addition.
    const struct {
        std::int32_t code;
        std::optional<std::int32_t> imageFormat;    // the stored image format that gives it
        std::optional<std::int32_t> textureFormat;  // with image format -1
        // Only ".unknown" carries its own dot; the other extensions are bare, so joining one to a
        // file name needs a dot added.
        std::string extension;
    } table[] = {
        {0, std::nullopt, std::nullopt, ".unknown"},
        {1, std::nullopt, 0, ".unknown"},
        {2, std::nullopt, 9, ".unknown"},
        {3, std::nullopt, 8, ".unknown"},
        {4, std::nullopt, 4, ".unknown"},
        {5, std::nullopt, 6, ".unknown"},
        {6, std::nullopt, 7, ".unknown"},
        {7, 35, std::nullopt, "mp4"},
        {1000, 0, std::nullopt, "bmp"},
        {1001, 1, std::nullopt, "ico"},
        {1002, 2, std::nullopt, "jpg"},
        {1003, 3, std::nullopt, "jng"},
        {1004, 4, std::nullopt, "koa"},
        {1005, 5, std::nullopt, "lbm"},
        {1006, std::nullopt, std::nullopt, "iff"},
        {1007, 6, std::nullopt, "mng"},
        {1008, 7, std::nullopt, "pbm"},
        {1009, 8, std::nullopt, "pbm"},
        {1010, 9, std::nullopt, "pcd"},
        {1011, 10, std::nullopt, "pcx"},
        {1012, 11, std::nullopt, "pgm"},
        {1013, 12, std::nullopt, "pgm"},
        {1014, 13, std::nullopt, "png"},
        {1015, 14, std::nullopt, "ppm"},
        {1016, 15, std::nullopt, "ppm"},
        {1017, 16, std::nullopt, "ras"},
        {1018, 17, std::nullopt, "tga"},
        {1019, 18, std::nullopt, "tif"},
        {1020, 19, std::nullopt, "wbmp"},
        {1021, 20, std::nullopt, "psd"},
        {1022, 21, std::nullopt, "cut"},
        {1023, 22, std::nullopt, "xbm"},
        {1024, 23, std::nullopt, "xpm"},
        {1025, 24, std::nullopt, "dds"},
        {1026, 25, std::nullopt, "gif"},
        {1027, 26, std::nullopt, "hdr"},
        {1028, 27, std::nullopt, "g3"},
        {1029, 28, std::nullopt, "sgi"},
        {1030, 29, std::nullopt, "exr"},
        {1031, 30, std::nullopt, "j2k"},
        {1032, 31, std::nullopt, "jp2"},
        {1033, 32, std::nullopt, "pfm"},
        {1034, 33, std::nullopt, "pict"},
        {1035, 34, std::nullopt, "raw"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        const auto code = static_cast<MipmapFormat>(row.code);
        const auto extension = PKG::GetExtension(code);
        EXPECT_EQ(extension.value, row.extension);
        // The line goes with the ".unknown" result, not with a failed lookup: codes 0 to 6 are in
        // the table and still report it.
        const PKG::Lines expectedLines =
            row.extension == ".unknown" ? PKG::Lines{Fixed("unknown file type")} : PKG::Lines{};
        EXPECT_EQ(extension.outcome.lines, expectedLines);

        if (row.imageFormat) {
            const auto direct = PKG::ImageFormatToMipmapFormat(*row.imageFormat);
            const auto resolved = PKG::ResolveMipmapFormat(*row.imageFormat, kUnlistedTextureFormat);
            EXPECT_EQ(direct.value, code);
            EXPECT_EQ(resolved.value, code);
            EXPECT_TRUE(direct.outcome.lines.empty());
            EXPECT_TRUE(resolved.outcome.lines.empty());
        }
        if (row.textureFormat) {
            // Image format -1 is the one value that hands the choice over to the texture format.
            const auto resolved = PKG::ResolveMipmapFormat(-1, *row.textureFormat);
            EXPECT_EQ(resolved.value, code);
            EXPECT_TRUE(resolved.outcome.lines.empty());
        }
    }
}

TEST(MipmapFormat, NumbersWithoutACodeGiveInvalidWithTheirOwnLine)
{
    // -2 and 36 lie just outside the accepted values -1 to 35, and 1000 is a code rather than a
    // stored image format.
    for (const std::int32_t imageFormat : {-2, 36, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(imageFormat);
        // The texture format is no fallback, not even one with a code.
        const auto resolved = PKG::ResolveMipmapFormat(imageFormat, 0);
        // Texture format 0 would give code 1, so a fallback to it would show here as 1 instead of
        // Invalid.
        EXPECT_EQ(resolved.value, MipmapFormat::Invalid);
        EXPECT_EQ(resolved.outcome.lines, PKG::Lines{Fixed("unknown format")});
    }
    // 1, 2, 3 and 5 are the gaps between the listed texture formats, and 10 is one past the last.
    // The -1 also shows that the value with a special meaning for the image format has none here.
    for (const std::int32_t textureFormat : {1, 2, 3, 5, 10, -1, INT_MAX}) {
        SCOPED_TRACE(textureFormat);
        const auto resolved = PKG::ResolveMipmapFormat(-1, textureFormat);
        EXPECT_EQ(resolved.value, MipmapFormat::Invalid);
        // This text differs by one letter from the one for a bad image format and tells which of
        // the two lookups failed, so the two strings cannot be merged.
        EXPECT_EQ(resolved.outcome.lines, PKG::Lines{Fixed("unknow format")});
    }
}

TEST(MipmapFormat, CodesOutsideTheTableHaveNoExtension)
{
    // 8 and 999 are the ends of the gap between the low codes and the thousands; -1 and 1036 lie
    // one step outside the table.
    for (const std::int32_t code : {8, 999, 1036, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        const auto extension = PKG::GetExtension(static_cast<MipmapFormat>(code));
        EXPECT_EQ(extension.value, ".unknown");
        EXPECT_EQ(extension.outcome.lines, PKG::Lines{Fixed("unknown file type")});
    }
}

}  // namespace
}  // namespace kravel::testing
