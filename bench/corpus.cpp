/*
 * Builds the benchmark inputs in memory: complete .tex files, JSON and shader texts, binary blobs
 * and package entries. Small generators turn seeded random numbers into texts, bytes and pixels,
 * and the functions below combine them into textures or lists of named entries. Seeds are fixed,
 * so timings of different runs compare the same kind and amount of data. Where one generator is
 * shared along a list, the order of the calls decides the content: an entry inserted early changes
 * the random texts after it. Only the function for the temporary directory touches the disk.
 */
#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/dxt_blocks.h"
#include "support/dxt_compress.h"
#include "support/fake_mp4.h"
#include "support/lz4_block.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#if defined(KRAVEL_FIXTURES_HAVE_JPEG)
#include "support/jpeg_encoder.h"
#endif

namespace kravel::bench {
namespace {

// Numbers that go into the .tex headers through TextureBuilder. The pixel formats must agree with
// the channel counts in RawTextures(), or a file would hold more or fewer bytes per pixel than its
// header says.
constexpr int kRgba8888 = 0;
constexpr int kRg88 = 8;
constexpr int kR8 = 9;
constexpr int kImageJpeg = 2;
constexpr int kVideoFlag = 0x20;

// A small seeded generator whose whole state is one 64-bit word. It is passed by reference, so
// successive calls continue one sequence instead of repeating it.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t Next()
    {
        // The state moves on before it is mixed. The sum and the products wrap modulo 2^64, which
        // unsigned arithmetic defines, and because the increment is odd the state takes 2^64
        // values before it repeats.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

std::string Format(const char* pattern, int a, int b = 0, int c = 0)
{
    // snprintf cuts a longer result at 255 characters. Patterns may hold at most three
    // conversions, each for an int; arguments a pattern doesn't use are ignored.
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// A JSON descriptor of a few hundred bytes to a few KiB.
std::string JsonText(SplitMix64& random, int index)
{
    std::string text = "{\n  \"id\": " + std::to_string(index) + ",\n  \"properties\": [\n";
    // Gives 4 to 123 fields, which is what spreads the text lengths.
    const int fields = 4 + static_cast<int>(random.Next() % 120);
    for (int i = 0; i < fields; ++i) {
        text += Format("    { \"name\": \"field_%d\", \"value\": %d, \"scale\": 0.%03d }", i,
                       static_cast<int>(random.Next() % 100000), static_cast<int>(random.Next() % 1000));
        // The last field gets no comma, since JSON forbids a trailing one.
        text += i + 1 < fields ? ",\n" : "\n";
    }
    text += "  ]\n}\n";
    return text;
}

std::string ShaderText(SplitMix64& random, int index)
{
    std::string text = "// generated shader " + std::to_string(index) +
                       "\n#version 330 core\nuniform mat4 u_transform;\nin vec4 a_position;\n";
    // Gives 10 to 159 lines, so the v0 that main() reads is always declared.
    const int lines = 10 + static_cast<int>(random.Next() % 150);
    for (int i = 0; i < lines; ++i)
        text += Format("vec4 v%d = u_transform * a_position * %d.0 + vec4(0.%03d);\n", i,
                       static_cast<int>(random.Next() % 17), static_cast<int>(random.Next() % 1000));
    text += "void main() { gl_Position = v0; }\n";
    return text;
}

// Binary data the way models and sound banks look: runs of structured
// records, zeros and noisy samples.
std::string BinaryData(std::size_t size, std::uint64_t seed)
{
    // Starts as zeros: the zero runs and the last size % 8 bytes rely on this, as the loop writes
    // whole 8-byte words only.
    std::string data(size, '\0');
    SplitMix64 random{seed};
    std::size_t i = 0;
    while (i + 8 <= size) {
        // One draw decides the whole run: the low two bits choose its kind, bits 20 and up its
        // length of 64 to 4159 bytes.
        const std::uint64_t pick = random.Next();
        const std::size_t run = 64 + (pick >> 20) % 4096;
        const int kind = static_cast<int>(pick % 4);
        // The run is rounded down to whole words and ends at the last full word, so i stays a
        // multiple of 8 and each pass moves forward. A run of 100 bytes writes 96; with a size of
        // 4099, writing stops at 4096 and 3 zero bytes remain.
        for (std::size_t end = std::min(size - size % 8, i + run - run % 8); i < end; i += 8) {
            std::uint64_t word = 0;
            // Kind 0 draws fresh noise for each word. Kind 1 repeats the word's index in four
            // 16-bit lanes, so offset 16 gives 0x0002000200020002. Kind 2 repeats one masked value
            // through the run, and kind 3 leaves zeros.
            if (kind == 0) word = random.Next();
            else if (kind == 1) word = (i / 8) * 0x0001000100010001ull;
            else if (kind == 2) word = pick & 0xffff00ffull;
            // Stores the low byte first by shifting, so the bytes don't depend on the machine's
            // byte order.
            for (int b = 0; b < 8; ++b) data[i + static_cast<std::size_t>(b)] = static_cast<char>(word >> (8 * b));
        }
    }
    return data;
}

std::string RawTextureFile(int textureFormat, int width, int height, const std::string& pixels, bool lz4,
                           std::string* block)
{
    // The file holds one image with a single mipmap. *block is written only for LZ4; a plain
    // texture leaves the caller's string as it was.
    fixtures::TextureBuilder texture;
    texture.TextureFormat(textureFormat).Container("TEXB0003").ImageFormat(-1).Image();
    if (lz4) {
        *block = fixtures::Lz4Block(pixels);
        texture.Lz4Mipmap(width, height, pixels);
    } else {
        texture.Mipmap(width, height, pixels);
    }
    return texture.Build();
}

}  // namespace

std::string TexturePixels(int width, int height, int channels)
{
    // The seed depends on width and channels, not height: 2048 wide with 4 channels gives 2048 *
    // 131 + 4 = 268292. Asking again for the same shape returns the same pixels, so the DXT
    // textures start from the same picture as the raw RGBA ones of their size.
    return fixtures::MixedPixels(width, height, channels,
                                 static_cast<std::uint64_t>(width) * 131 + static_cast<std::uint64_t>(channels));
}

std::vector<RawTexture> RawTextures(const std::string& only)
{
    struct Kind {
        const char* prefix;
        int textureFormat;
        int channels;
        int size;
        bool plainToo;
    };
    // 4096 x 4096 only compressed: one such texture is already 64 MiB of
    // pixels and some four seconds of PNG encoding.
    const Kind kinds[] = {
        {"rgba", kRgba8888, 4, 1024, true}, {"rgba", kRgba8888, 4, 2048, true}, {"rgba", kRgba8888, 4, 4096, false},
        {"r8", kR8, 1, 2048, true},         {"rg88", kRg88, 2, 2048, true},
    };
    std::vector<RawTexture> textures;
    for (const Kind& kind : kinds) {
        const std::string stem = std::string(kind.prefix) + "_" + std::to_string(kind.size);
        // Skips a kind before its pixels are made, the costly part, unless `only` names one of its
        // two variants.
        if (!only.empty() && only != stem && only != stem + "_lz4") continue;
        const std::string pixels = TexturePixels(kind.size, kind.size, kind.channels);
        for (bool lz4 : {false, true}) {
            // A kind without a plain variant yields just its LZ4 texture. Asking for "rgba_4096"
            // therefore returns an empty list, while "rgba_4096_lz4" returns one texture.
            if (!lz4 && !kind.plainToo) continue;
            if (!only.empty() && only != stem + (lz4 ? "_lz4" : "")) continue;
            RawTexture texture;
            texture.name = "materials/textures/" + stem + (lz4 ? "_lz4" : "") + ".tex";
            texture.width = kind.size;
            texture.height = kind.size;
            texture.channels = kind.channels;
            texture.lz4 = lz4;
            texture.pixels = pixels;
            // Fills lz4Block as well when lz4 is set, so that the library calls can be timed on a
            // block without parsing the file.
            texture.texFile = RawTextureFile(kind.textureFormat, kind.size, kind.size, pixels, lz4, &texture.lz4Block);
            textures.push_back(std::move(texture));
        }
    }
    return textures;
}

std::vector<DxtTexture> DxtTextures(const std::string& only)
{
    struct Kind {
        const char* prefix;
        int textureFormat;
        int size;
    };
    const Kind kinds[] = {
        {"dxt1", fixtures::kTextureFormatDxt1, 2048},
        {"dxt1", fixtures::kTextureFormatDxt1, 4096},
        {"dxt5", fixtures::kTextureFormatDxt5, 2048},
        {"dxt5", fixtures::kTextureFormatDxt5, 4096},
    };
    std::vector<DxtTexture> textures;
    for (const Kind& kind : kinds) {
        const std::string stem = std::string(kind.prefix) + "_" + std::to_string(kind.size);
        if (!only.empty() && only != stem && only != stem + "_lz4") continue;
        // Compressed once per kind, outside the loop, because both variants store the same blocks.
        // A 4096 x 4096 DXT5 picture has 1024 * 1024 blocks of 16 bytes, 16 MiB.
        const std::string blocks =
            fixtures::CompressDxt(kind.textureFormat, kind.size, kind.size, TexturePixels(kind.size, kind.size, 4));
        for (bool lz4 : {false, true}) {
            if (!only.empty() && only != stem + (lz4 ? "_lz4" : "")) continue;
            DxtTexture texture;
            texture.name = "materials/textures/" + stem + (lz4 ? "_lz4" : "") + ".tex";
            texture.width = kind.size;
            texture.height = kind.size;
            texture.textureFormat = kind.textureFormat;
            texture.lz4 = lz4;
            texture.blocks = blocks;
            fixtures::TextureBuilder file;
            file.TextureFormat(kind.textureFormat).Container("TEXB0003").ImageFormat(-1).Image();
            file.AllocatedSize(kind.size, kind.size).PictureSize(kind.size, kind.size);
            if (lz4) {
                // Kept apart from the file so that a benchmark can time decompression and decoding
                // alone; it stays empty for the plain variant.
                texture.lz4Block = fixtures::Lz4Block(blocks);
                file.Lz4Mipmap(kind.size, kind.size, blocks);
            } else {
                file.Mipmap(kind.size, kind.size, blocks);
            }
            texture.texFile = file.Build();
            textures.push_back(std::move(texture));
        }
    }
    return textures;
}

std::vector<CorpusEntry> PlainEntries()
{
    std::vector<CorpusEntry> entries;
    // One generator serves the texts in list order; the binaries further down have seeds of their
    // own and don't depend on it.
    SplitMix64 random{42};
    entries.push_back({"project.json", JsonText(random, 0)});
    // 3,000 texts: 30 groups of 10 sets of 10 files, deepest four levels down.
    for (int group = 0; group < 30; ++group) {
        for (int set = 0; set < 10; ++set) {
            for (int item = 0; item < 10; ++item) {
                // Numbers the files from 0 to 2999: group 2, set 3, item 4 gives 234.
                const int index = (group * 10 + set) * 10 + item;
                // Items 0 to 6 of each set are JSON and 7 to 9 are one shader of each stage, which
                // makes 2,100 JSON files and 900 shaders beside project.json.
                if (item < 7) {
                    entries.push_back({Format("scenes/group_%02d/set_%02d/object_%02d.json", group, set, item),
                                       JsonText(random, index)});
                } else {
                    const char* stage = item == 7 ? "vert" : item == 8 ? "frag" : "glsl";
                    entries.push_back({Format("shaders/group_%02d/set_%02d/", group, set) + "effect_" +
                                           std::to_string(item) + "." + stage,
                                       ShaderText(random, index)});
                }
            }
        }
    }
    // 40 binaries from 1 to 8 MiB, most of them near the small end.
    for (int i = 0; i < 40; ++i) {
        const double t = i / 39.0;
        const double t3 = t * t * t;
        // t3 * t3 is t to the sixth power, which keeps the growth small until late: i = 20 gives
        // about 1.2 MiB, i = 39 gives 8 MiB plus 159,861 bytes. The 4099 * i term makes the sizes
        // differ by odd amounts, so they don't fall on round boundaries.
        const std::size_t size = (1u << 20) + static_cast<std::size_t>(7.0 * (1u << 20) * t3 * t3) + 4099u * static_cast<std::size_t>(i);
        entries.push_back({Format(i % 2 ? "models/mesh_%02d.mdl" : "sounds/bank_%02d.bank", i),
                           BinaryData(size, 1000 + static_cast<std::uint64_t>(i))});
    }
    return entries;
}

std::vector<CorpusEntry> PackTreeEntries()
{
    std::vector<CorpusEntry> entries;
    SplitMix64 random{2040};
    for (int i = 0; i < 2000; ++i) {
        // Sizes spread evenly over the powers of two from 200 B to 64 KiB.
        const double t = static_cast<double>(random.Next() % 1000) / 999.0;
        // An exponential in t: 0 gives 200 bytes, 0.5 about 3,620 and 1 about 64 KiB.
        const auto size = static_cast<std::size_t>(200.0 * std::pow(64.0 * 1024 / 200.0, t));
        // The directories follow from the number: 1234 becomes assets/group_12/set_03/item_1234.
        const std::string name = Format("assets/group_%02d/set_%02d/item_%04d", i / 100, i / 10 % 10, i);
        // For JSON, size is only an upper limit: a longer text is cut there, often in mid-field,
        // and a shorter one stays as it is. Binaries have exactly this size.
        if (i % 3 == 0) entries.push_back({name + ".json", JsonText(random, i).substr(0, size)});
        else entries.push_back({name + ".bin", BinaryData(size, 20000 + static_cast<std::uint64_t>(i))});
    }
    for (int i = 0; i < 40; ++i) {
        // Multiplies before dividing, so the steps stay even and the last file is exactly 5 MiB.
        const std::size_t size = (1u << 20) + static_cast<std::size_t>(i) * (4u << 20) / 39;
        entries.push_back({Format("media/clip_%02d.bin", i), BinaryData(size, 30000 + static_cast<std::uint64_t>(i))});
    }
    return entries;
}

std::string DxtChainTexture()
{
    const std::string blocks =
        fixtures::CompressDxt(fixtures::kTextureFormatDxt5, 4096, 4096, TexturePixels(4096, 4096, 4));
    fixtures::TextureBuilder file;
    file.TextureFormat(fixtures::kTextureFormatDxt5).Container("TEXB0003").ImageFormat(-1).Image();
    file.AllocatedSize(4096, 4096).PictureSize(4096, 4096);
    // The smaller levels repeat the first level's blocks: --dds copies them
    // whatever they hold.
    for (int side = 4096; side >= 1; side /= 2) {
        // Sides round up to whole blocks, so the 2 x 2 and 1 x 1 levels still take one block of 16
        // bytes. The first level needs 1024 * 1024 * 16 bytes, the full length of blocks.
        const std::size_t bytes = static_cast<std::size_t>((side + 3) / 4) * static_cast<std::size_t>((side + 3) / 4) * 16;
        file.Mipmap(side, side, blocks.substr(0, bytes));
    }
    return file.Build();
}

std::vector<CorpusEntry> StallEntries()
{
    std::vector<CorpusEntry> entries = PackTreeEntries();
    for (int i = 0; i < kStallTextures; ++i) {
        // Only fills the parameter; it stays empty because these textures are plain.
        std::string block;
        const std::string pixels = fixtures::MixedPixels(2048, 2048, 4, 500 + static_cast<std::uint64_t>(i));
        // Replaces entries in place, so the count and the other positions hold. The index isn't
        // checked: spacing and count must keep the last one, now 5 * 300 = 1500, below the 2,040
        // entries.
        entries[static_cast<std::size_t>(i * kStallTextureSpacing)] = {
            Format("materials/texture_%d.tex", i), RawTextureFile(kRgba8888, 2048, 2048, pixels, false, &block)};
    }
    return entries;
}

std::vector<CorpusEntry> ItemPackageEntries(int index)
{
    std::vector<CorpusEntry> entries;
    SplitMix64 random{7000 + static_cast<std::uint64_t>(index)};
    for (int i = 0; i < 30; ++i)
        entries.push_back({Format("data/part_%02d.json", i), JsonText(random, i)});
    entries.push_back({"effect.frag", ShaderText(random, index)});
    // Binaries of 4.8 MB in the first package up to 19.6 MB in the last, in
    // parts of at most 4 MB; with the texts and textures the packages come
    // to 5.6 to 19.7 MB.
    const std::size_t target = 4'800'000 + 14'800'000 * static_cast<std::size_t>(index) / (kItemPackages - 1);
    std::size_t size = 0;
    for (int part = 0; size < target; ++part) {
        // The last part takes what is left, so the sum meets the target exactly: the first package
        // has parts of 4,000,000 and 800,000 bytes.
        const std::size_t chunk = std::min<std::size_t>(4'000'000, target - size);
        entries.push_back({Format("models/mesh_%02d.mdl", part),
                           BinaryData(chunk, 8000 + static_cast<std::uint64_t>(index * 100 + part))});
        size += chunk;
    }
    if (index % 3 == 0) {
        std::string block;
        entries.push_back({"textures/skin.tex",
                           RawTextureFile(kRgba8888, 512, 512, TexturePixels(512, 512, 4), true, &block)});
    }
    return entries;
}

std::string ItemPackagePath(int index)
{
    // Spreads the packages over four directories; index 7 gives group_3/item_07.pkg. The full
    // index in the name keeps paths distinct.
    return Format("group_%d/item_%02d.pkg", index % 4, index);
}

std::vector<CorpusEntry> OtherTextures()
{
    std::vector<CorpusEntry> entries;
#if defined(KRAVEL_FIXTURES_HAVE_JPEG)
    {
        fixtures::TextureBuilder texture;
        texture.TextureFormat(kRgba8888).Container("TEXB0003").ImageFormat(kImageJpeg).Image();
        const std::string jpeg = fixtures::EncodeJpeg(1024, 1024, 3, fixtures::MixedPixels(1024, 1024, 3, 7));
        // The mipmap holds the encoded JPEG file, not pixels, so its length doesn't follow from
        // the sides.
        texture.Mipmap(1024, 1024, jpeg);
        entries.push_back({"materials/textures/photo.tex", texture.Build()});
    }
#endif
    {
        fixtures::TextureBuilder texture;
        texture.TextureFormat(kRgba8888).Flags(kVideoFlag).Container("TEXB0004").ImageFormat(-1).VideoFlag(1).Image();
        // The mipmap's content is an MP4 wrapper around 6 MiB of generated bytes; there are no
        // real frames in it to decode.
        texture.Mipmap(1280, 720, fixtures::FakeMp4("isom", BinaryData(6u << 20, 99)));
        entries.push_back({"videos/intro.tex", texture.Build()});
    }
    return entries;
}

std::optional<std::filesystem::path> MakeBenchDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would land in the file system's
    // root.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kravel-bench-XXXXXX";
    // mkdtemp creates the directory and overwrites the X's in place, so pattern then holds the
    // real path. The caller owns the directory and has to remove it.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
}

}  // namespace kravel::bench
