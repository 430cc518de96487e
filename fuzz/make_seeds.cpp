// kravel_fuzz_seeds DIRECTORY
// Writes the seed corpora of the fuzz targets: DIRECTORY/package/*.pkg and
// DIRECTORY/texture/*.tex. Every seed is small, so that a fuzzer spends its
// time on many inputs rather than on a few large ones, and together they
// reach every container and record version, LZ4 blocks, real PNG and JPEG
// payloads, video and packages of several entries. Inputs that once crashed
// or hung kravel are kept here as well, written from code.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/format_numbers.h"
#include "support/byte_builder.h"
#include "support/fake_mp4.h"
#include "support/lz4_block.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "texture/dds_format.h"
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
#include "support/jpeg_encoder.h"
#endif

namespace {

using kravel::fixtures::kRgba8888;
using kravel::fixtures::kOpaque4;
using kravel::fixtures::kOpaque7;
using kravel::fixtures::kRg88;
using kravel::fixtures::kR8;
using kravel::fixtures::kImageJpeg;
using kravel::fixtures::kImagePng;
using kravel::fixtures::kImageVideo;
using kravel::fixtures::kVideoFlag;

using kravel::fixtures::FakeMp4;
using kravel::fixtures::GradientPixels;
using kravel::fixtures::MixedPixels;
using kravel::fixtures::NoisePixels;
using kravel::fixtures::PackageBuilder;
using kravel::fixtures::TextureBuilder;

using Seeds = std::vector<std::pair<std::string, std::string>>;


// One square level is enough to reach a container version and pixel format. The bytes are the
// gradient at the given channel count, stored as they are or packed as an LZ4 block, so the same
// picture can be seeded on both paths.
std::string RawTexture(const char* magic, int textureFormat, int channels, int size, bool lz4)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container(magic);
    texture.ImageFormat(-1);
    const std::string pixels = GradientPixels(size, size, channels);
    if (lz4)
        texture.Lz4Mipmap(size, size, pixels);
    else
        texture.Mipmap(size, size, pixels);
    return texture.Build();
}

// A DXT texture (texture format 7: 8-byte blocks; 4: 16) with its mipmap
// chain down to 1 x 1, the last level one block short when broken.
std::string BlockChainTexture(int textureFormat, int width, int height, int blockBytes, bool broken)
{
    // Format 7 must come with blockBytes 8 and format 4 with 16. Nothing here checks the pair, and
    // a wrong one gives levels whose byte counts do not fit their sizes.
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Container("TEXB0003").ImageFormat(-1).Image();
    for (int level = 0;; ++level) {
        // Sides are rounded up to whole 4 x 4 blocks, since a level smaller than a block still
        // takes a full one: 16 x 4 in 16-byte blocks is 4 * 1 * 16 = 64 bytes, and 2 x 1 is 16.
        std::size_t bytes = static_cast<std::size_t>((width + 3) / 4 * ((height + 3) / 4) * blockBytes);
        const bool last = width == 1 && height == 1;
        // Only one byte is dropped, so the final block is incomplete rather than absent: 15 bytes
        // of 16 for format 4. The levels before it keep their full size.
        if (last && broken) bytes -= 1;
        // Each level is filled with its own letter, 'a' for the largest, so a level read from the
        // wrong place shows in the output.
        const std::string data(bytes, static_cast<char>('a' + level));
        // The broken chain also mixes storage: its largest level is an LZ4 block and the rest are
        // plain.
        if (level == 0 && broken) texture.Lz4Mipmap(width, height, data);
        else texture.Mipmap(width, height, data);
        // Tested after the level is added, so the 1 x 1 level is part of the chain.
        if (last) break;
        // Each side halves on its own and stays at 1: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1. Without
        // the lower limit the shorter side would reach 0, the 1 x 1 test would never hold and the
        // loop would not end.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return texture.Build();
}

// The payload is a whole encoded file, not pixels. The mipmap is declared 8 x 8 whatever the file
// holds, so callers that pass a 2 x 2 PNG or a 4 x 4 JPEG get a texture whose stated size differs
// from the picture's own.
std::string EmbeddedTexture(int imageFormat, std::string file)
{
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(imageFormat);
    texture.Mipmap(8, 8, std::move(file));
    return texture.Build();
}

// The video is marked in two places, the texture's flags and the container's video flag. The brand
// goes into the fake MP4, which lets one caller seed brands that differ in nothing else.
std::string VideoTexture(const char* brand)
{
    TextureBuilder texture;
    texture.Flags(kVideoFlag);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(1);
    texture.Mipmap(16, 16, FakeMp4(brand, "frames"));
    texture.V4Text("video");
    return texture.Build();
}

// Two images of three levels each, where plain and LZ4 levels alternate, so a reader has to take
// the compression from each level and not from the first. The chain stops at 2 x 2, and the last
// argument of MixedPixels is 10 for one image and 11 for the other.
std::string MipmappedTexture()
{
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    for (int image = 0; image < 2; ++image) {
        texture.Image();
        texture.Lz4Mipmap(8, 8, MixedPixels(8, 8, 4, 10u + static_cast<unsigned>(image)));
        texture.Mipmap(4, 4, GradientPixels(4, 4, 4));
        texture.Lz4Mipmap(2, 2, GradientPixels(2, 2, 4));
    }
    return texture.Build();
}

// The place in this list becomes the number in the seed's file name, so a seed added in the middle
// renames those after it. The JPEG seed does the same: v3-mipmapped is number 15 with it and 14
// without.
Seeds TextureSeeds()
{
    Seeds seeds;
    seeds.emplace_back("v1-rgba", RawTexture("TEXB0001", kRgba8888, 4, 4, false));
    seeds.emplace_back("v2-r8", RawTexture("TEXB0002", kR8, 1, 8, false));
    seeds.emplace_back("v2-r8-lz4", RawTexture("TEXB0002", kR8, 1, 16, true));
    seeds.emplace_back("v3-rgba", RawTexture("TEXB0003", kRgba8888, 4, 4, false));
    seeds.emplace_back("v3-rgba-lz4", RawTexture("TEXB0003", kRgba8888, 4, 16, true));
    seeds.emplace_back("v3-rg88-lz4", RawTexture("TEXB0003", kRg88, 2, 8, true));
    // With one channel, 8 x 8 gives 64 bytes, just what the four 16-byte blocks of format 4 take.
    seeds.emplace_back("v3-opaque", RawTexture("TEXB0003", kOpaque4, 1, 8, false));
    seeds.emplace_back("dxt1-chain", BlockChainTexture(kOpaque7, 8, 8, 8, false));
    seeds.emplace_back("dxt5-chain-lz4-broken", BlockChainTexture(kOpaque4, 16, 4, 16, true));
    seeds.emplace_back("v4-raw-lz4", RawTexture("TEXB0004", kRgba8888, 4, 8, true));
    seeds.emplace_back("v4-video-mp42", VideoTexture("mp42"));
    // A brand is four characters long, hence the two spaces.
    seeds.emplace_back("v4-video-bad-brand", VideoTexture("qt  "));
    seeds.emplace_back("v3-video", EmbeddedTexture(kImageVideo, FakeMp4("isom", "x")));
    seeds.emplace_back("v3-png", EmbeddedTexture(kImagePng, kravel::fixtures::EncodePngWithLibpng(
                                                                8, 8, 4, MixedPixels(8, 8, 4, 3))));
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
    seeds.emplace_back("v3-jpeg", EmbeddedTexture(kImageJpeg, kravel::fixtures::EncodeJpeg(
                                                                  8, 8, 3, GradientPixels(8, 8, 3))));
#endif
    seeds.emplace_back("v3-mipmapped", MipmappedTexture());
    {
        TextureBuilder texture;
        texture.Container("TEXB0005");
        texture.Mipmap(2, 2, GradientPixels(2, 2, 4));
        seeds.emplace_back("unknown-container", texture.Build());
    }
    {
        // The video flag is set here, but the payload is plain pixels and the texture's own flags
        // are not set, unlike in VideoTexture.
        TextureBuilder texture;
        texture.Container("TEXB0004");
        texture.ImageFormat(-1);
        texture.VideoFlag(1);
        texture.Mipmap(2, 2, GradientPixels(2, 2, 4));
        texture.V4Params(7, 9, 3);
        seeds.emplace_back("v4-odd-params", texture.Build());
    }
    {
        // A single zero byte is the LZ4 block of nothing.
        TextureBuilder texture;
        texture.Container("TEXB0003");
        texture.ImageFormat(-1);
        // Mipmap stores the byte as given; the compression flag and the decoded size of 0 are then
        // set by hand.
        texture.Mipmap(0, 0, std::string(1, '\0'));
        texture.CompressionFlag(1);
        texture.DecompressedSize(0);
        seeds.emplace_back("v3-empty-lz4", texture.Build());
    }
    return seeds;
}

// Pictures for --encode: small PNGs of every channel count, and DDS files
// of each block format with and without a chain.
Seeds PictureSeeds()
{
    Seeds seeds;
    for (int channels = 1; channels <= 4; ++channels) {
        std::string pixels;
        // The cast keeps the low eight bits, so the values wrap: i = 15 gives 255 and i = 16 gives
        // 16.
        for (int i = 0; i < 5 * 3 * channels; ++i) pixels.push_back(static_cast<char>(i * 17));
        seeds.emplace_back("png" + std::to_string(channels), kravel::fixtures::EncodePngWithLibpng(5, 3, channels, pixels));
    }
    // The level counts of the two chains are those of a full chain: 8 x 8 and 4 x 8 both need four
    // levels to reach 1 x 1. The 5 x 3 surface has sides that are no multiple of 4 and takes 2 x 1
    // blocks.
    const struct {
        const char* name;
        PKG::BlockFormat format;
        std::uint32_t width, height, levels;
    } dds[] = {{"dxt1-chain", PKG::BlockFormat::Dxt1, 8, 8, 4},
               {"dxt3", PKG::BlockFormat::Dxt3, 5, 3, 1},
               {"dxt5-chain", PKG::BlockFormat::Dxt5, 4, 8, 4}};
    for (const auto& d : dds) {
        const PKG::DdsSurface surface{d.format, d.width, d.height, d.levels};
        const auto header = PKG::WriteDdsHeader(surface);
        std::string file(header.begin(), header.end());
        // Levels are appended in order straight after the header, from whose end level.offset
        // counts. The offset also shifts the pattern: the second level of dxt1-chain follows 32
        // bytes of blocks, so its first byte is 32.
        for (const PKG::DdsLevel& level : PKG::DdsLevels(surface))
            for (std::uint64_t i = 0; i < level.size; ++i) file.push_back(static_cast<char>(i * 29 + level.offset));
        seeds.emplace_back(d.name, file);
    }
    return seeds;
}

Seeds PackageSeeds()
{
    Seeds seeds;
    {
        PackageBuilder package;
        package.Header("PKG");
        package.Entry("a.txt", "hello\n");
        // This is the one seed that sets the header text itself; the rest leave it to
        // PackageBuilder.
        seeds.emplace_back("one-entry", package.Build());
    }
    {
        PackageBuilder package;
        package.Entry("project.json", "{\"title\": \"demo\"}\n");
        package.Entry("ui/logo.png", kravel::fixtures::EncodePngWithLibpng(4, 4, 4, GradientPixels(4, 4, 4)));
        package.Entry("materials/rock.tex", RawTexture("TEXB0003", kRgba8888, 4, 8, true));
        package.Entry("a/b/c/deep.txt", "deep\n");
        package.DataOrder({2, 0, 3, 1});
        // DataOrder names each of the four entries once, in an order other than the table's, so
        // the offsets do not rise from entry to entry.
        seeds.emplace_back("several-entries", package.Build());
    }
    {
        PackageBuilder package;
        package.Entry("t/v1.tex", RawTexture("TEXB0001", kRgba8888, 4, 2, false));
        package.Entry("t/v2.tex", RawTexture("TEXB0002", kR8, 1, 4, true));
        package.Entry("t/video.tex", VideoTexture("isom"));
        package.Entry("t/png.tex", EmbeddedTexture(kImagePng, kravel::fixtures::EncodePngWithLibpng(
                                                                  2, 2, 1, GradientPixels(2, 2, 1))));
        seeds.emplace_back("textures", package.Build());
    }
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
    {
        PackageBuilder package;
        package.Entry("photo.jpg", kravel::fixtures::EncodeJpeg(8, 8, 1, GradientPixels(8, 8, 1)));
        package.Entry("photo.tex", EmbeddedTexture(kImageJpeg, kravel::fixtures::EncodeJpeg(
                                                                   4, 4, 3, GradientPixels(4, 4, 3))));
        seeds.emplace_back("jpeg", package.Build());
    }
#endif
    {
        // The order matters: "a" comes first as a file, and "a/b" then needs a directory of that
        // name. The repeated name has different contents, so it shows which copy is kept.
        PackageBuilder package;
        package.Entry("a", "file");
        package.Entry("a/b", "below a file");
        package.Entry("../up", "climbs out");
        package.Entry("same.TEX", "upper case");
        package.Entry("same.TEX", "again");
        package.Entry("empty", "");
        seeds.emplace_back("odd-names", package.Build());
    }
    {
        PackageBuilder package;
        package.Entry("short.bin", std::string(64, 'x'));
        package.StoredSize(4096);
        package.Entry("next.txt", "after a short entry");
        // The first entry claims 4096 bytes, while both entries together hold 64 + 19 = 83, so its
        // range runs past the end of the package.
        seeds.emplace_back("short-entry", package.Build());
    }
    {
        PackageBuilder package;
        package.Entry("noise.bin", NoisePixels(16, 16, 1, 5));
        package.Entry("back.bin", "");
        package.StoredOffset(-20);
        package.StoredSize(20);
        // Offsets count from the start of the data, so -20 with a size of 20 makes back.bin cover
        // the last 20 bytes of the table, ending where noise.bin begins.
        seeds.emplace_back("offset-into-table", package.Build());
    }
    {
        // Names that JSON and terminals must escape, bytes that are not
        // UTF-8, and one file spelt three ways.
        PackageBuilder package;
        package.Entry("del\x7f/c1\xc2\x9b" "2J.txt", "x");
        package.Entry("lone\x9b\xff\xe9.bin", "y");
        package.Entry("cfg/settings.json", "1");
        package.Entry("cfg//settings.json", "2");
        package.Entry("./cfg/./settings.json", "3");
        // The first name is written as two literals because a hex escape takes every hex digit
        // that follows, and would swallow the 2. The three settings files hold 1, 2 and 3, so the
        // surviving one can be told.
        seeds.emplace_back("names-to-escape", package.Build());
    }
    {
        // DXT blocks too few for the size, and a width of 0.
        PackageBuilder package;
        // 64 x 64 takes 256 blocks of 16 bytes, 4096 in all; 100 bytes are six blocks and a part
        // of a seventh.
        TextureBuilder shortBlocks;
        shortBlocks.TextureFormat(kOpaque4).Mipmap(64, 64, std::string(100, 'b'));
        package.Entry("short-blocks.tex", shortBlocks.Build());
        TextureBuilder noWidth;
        noWidth.TextureFormat(kOpaque4).Mipmap(0, 4, std::string(16, 'b'));
        package.Entry("no-width.tex", noWidth.Build());
        seeds.emplace_back("undecodable-dxt", package.Build());
    }
    return seeds;
}

// Command lines: words separated by NUL bytes; the first two words are also
// a pattern and a name for the matcher.
Seeds OptionSeeds()
{
    using namespace std::string_literals;
    // The s suffix keeps the whole literal; a string made from a plain char pointer would end at
    // the first NUL. One literal is split before the 4 because \04 would be read as a single octal
    // escape.
    return {
        {"glob-star", "*.tex\0materials/sky.tex\0-l\0-i\0*.tex\0in.pkg"s},
        {"glob-sets", "[!a-c]?[]x]*\0d/e]zz\0--include=[a-z]*\0-x\0cfg//*\0in.pkg\0out"s},
        {"glob-repeats", "*abab*aab\0abaabababaab\0-ldnkq\0-j\0"s "4\0--\0-x.pkg"s},
        {"long-options", "a*\0a\0--list\0--json\0--exclude\0./a/./*\0--jobs=0\0--no-progress\0in.pkg"s},
    };
}

// Stops at the first file that fails and leaves those already written. The directory is not
// emptied first, so files from an earlier list under other names stay beside the new ones.
bool WriteSeeds(const std::filesystem::path& directory, const Seeds& seeds, const char* extension)
{
    std::filesystem::create_directories(directory);
    int index = 0;
    for (const auto& [name, bytes] : seeds) {
        // Pads to two digits, 7 to 07 and 12 to 12, so that names sort in list order up to 99.
        const std::string number = std::string(index < 10 ? 1 : 0, '0') + std::to_string(index);
        ++index;
        const std::filesystem::path path = directory / (number + "-" + name + extension);
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so the single test below catches a failed open,
        // write or flush.
        stream.close();
        if (!stream) {
            std::cerr << "cannot write " << path.string() << '\n';
            return false;
        }
    }
    return true;
}

// Trees for the --pack target (fuzz/pack_target.cpp): per file a depth, its
// elements and a sized content.
Seeds PackSeeds()
{
    const auto bytes = [](std::initializer_list<int> values, const std::string& tail = {}) {
        std::string text;
        for (const int value : values) text += static_cast<char>(value);
        return text + tail;
    };
    // A depth is followed by one more element than its number, then the content's length: 2, 0, 1,
    // 10, 3 is depth 2, elements 0, 1 and 10, and three bytes. The length must match the text, or
    // the next file would be read from the wrong byte.
    return {
        {"one-file", bytes({0, 0, 5}, "hello")},
        {"nested", bytes({2, 0, 1, 10, 3}, "abc") + bytes({1, 0, 11, 2}, "xy")},
        {"refused-names", bytes({0, 4, 1}, "a") + bytes({0, 7, 1}, "b") + bytes({0, 8, 0, 0, 6, 1}, "c")},
        {"dot-elements", bytes({1, 2, 0, 2}, "hi") + bytes({2, 3, 0, 1, 1}, "z")},
    };
}

// LZ4 blocks for the decoder target (fuzz/lz4_target.cpp): the decoded
// size in two bytes, then the block.
Seeds Lz4Seeds()
{
    const auto sized = [](const std::string& bytes) {
        // Low byte first, as the target reads it: the 3070 bytes of "runs" give FE 0B. Two bytes
        // hold sizes up to 65535, so a longer input would be given a wrong size.
        std::string seed{static_cast<char>(bytes.size() & 0xFF), static_cast<char>(bytes.size() >> 8)};
        return seed + kravel::fixtures::Lz4Block(bytes);
    };
    return {
        {"short", sized("abcabcabcabc")},
        {"gradient", sized(GradientPixels(16, 16, 4))},
        {"mixed", sized(MixedPixels(20, 20, 3, 4))},
        {"noise", sized(NoisePixels(10, 10, 1, 2))},
        {"runs", sized(std::string(3000, 'x') + std::string(70, 'y'))},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kravel_fuzz_seeds DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    // Not const, because the wrapped textures are appended below and numbered after the seeds made
    // here.
    Seeds packages = PackageSeeds();
    const Seeds textures = TextureSeeds();
    // Every texture seed is a package seed too, as the one entry of a package.
    for (const auto& [name, bytes] : textures) {
        PackageBuilder package;
        package.Entry(name + ".tex", bytes);
        packages.emplace_back("wrapped-" + name, package.Build());
    }
    if (!WriteSeeds(directory / "package", packages, ".pkg")) return 1;
    if (!WriteSeeds(directory / "texture", textures, ".tex")) return 1;
    if (!WriteSeeds(directory / "picture", PictureSeeds(), ".pic")) return 1;
    if (!WriteSeeds(directory / "pack", PackSeeds(), ".bin")) return 1;
    if (!WriteSeeds(directory / "options", OptionSeeds(), ".args")) return 1;
    if (!WriteSeeds(directory / "lz4", Lz4Seeds(), ".lz4")) return 1;
    // The package count includes the wrapped textures: 9 + 19 = 28 with JPEG, 8 + 18 = 26 without.
    // The other four kinds are written but not counted.
    std::cout << "wrote " << packages.size() << " package seeds and " << textures.size()
              << " texture seeds below " << directory.string() << '\n';
    return 0;
}
