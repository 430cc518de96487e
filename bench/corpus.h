#pragma once

// The benchmark corpus: a package shaped like a large real project, built
// through the fixture writer, and the same entries without textures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kravel::bench {

// One raw 8-bit texture of the corpus, with what the converter has to do for
// it: decompress `lz4Block` (when compressed) and encode `pixels` as PNG.
struct RawTexture {
    std::string name;        // entry path, e.g. materials/textures/rgba_2048_lz4.tex
    int width = 0;
    int height = 0;
    int channels = 0;        // 4 RGBA8888, 1 R8, 2 RG88
    bool lz4 = false;
    std::string pixels;      // width * height * channels bytes
    std::string lz4Block;    // the stored block when lz4
    std::string texFile;     // the complete .tex file
};

// One block-compressed texture of the corpus (DXT1 or DXT5), its blocks made
// by libsquish's encoder from the same kind of pixels as the raw textures.
// The picture fills the whole mipmap (extra1..extra4 all `width`).
struct DxtTexture {
    std::string name;        // e.g. materials/textures/dxt5_4096_lz4.tex
    int width = 0;
    int height = 0;
    int textureFormat = 0;   // 7 DXT1, 4 DXT5
    bool lz4 = false;
    std::string blocks;      // the block data, 8 (DXT1) or 16 bytes per 4x4 pixels
    std::string lz4Block;    // the stored block when lz4
    std::string texFile;     // the complete .tex file
};

struct CorpusEntry {
    std::string name;
    std::string data;
};

// Every raw texture of the large package, in package order. Pixels are tiles
// of dithered gradients, flat colour and noise; each size and layout has one
// pixel set, stored once plain and once as an LZ4 block. With `only` set
// (e.g. "rgba_1024_lz4"), just that texture.
std::vector<RawTexture> RawTextures(const std::string& only = "");

// DXT1 and DXT5 textures at 2048 x 2048 and 4096 x 4096, each once plain and
// once as an LZ4 block. With `only` set (e.g. "dxt1_2048_lz4"), just that one.
std::vector<DxtTexture> DxtTextures(const std::string& only = "");

// The entries that are not textures: some 3,000 small JSON and shader texts
// in nested directories, and 40 binary entries of 1 to 8 MB.
std::vector<CorpusEntry> PlainEntries();

// The two textures that are not raw pixels: an embedded JPEG (when the
// fixtures have libjpeg) and an MP4 video.
std::vector<CorpusEntry> OtherTextures();

// The packages of a directory run: kItemPackages packages of 5 to 20 MB,
// each some texts, binaries and, for every third one, a 512 x 512 RGBA
// texture (LZ4). Entries of the package with this index (0 to
// kItemPackages - 1), and where it goes below the directory.
constexpr int kItemPackages = 20;
std::vector<CorpusEntry> ItemPackageEntries(int index);
std::string ItemPackagePath(int index);

// The tree that --pack packs: 2,040 files, about 150 MB, sized like a real
// package's files: 2,000 small texts and binaries of 200 bytes to 64 KiB in
// nested directories, and 40 binaries of 1 to 5 MiB.
std::vector<CorpusEntry> PackTreeEntries();

// One 4096 x 4096 DXT5 texture with its whole mipmap chain, 13 levels down to
// 1 x 1, stored without LZ4 (--dds).
std::string DxtChainTexture();

// The package that keeps a reader waiting behind conversions: the entries of
// PackTreeEntries(), except that entries 0, 300, ..., 1500 are six
// 2048 x 2048 RGBA textures (plain, 16 MiB of pixels each); about 250 MB.
constexpr int kStallTextureSpacing = 300;
constexpr int kStallTextures = 6;
std::vector<CorpusEntry> StallEntries();

// Pixel bytes of one raw texture's image, as RawTextures() makes them.
std::string TexturePixels(int width, int height, int channels);

// A fresh directory for a benchmark's files below $TMPDIR (or /tmp); nothing
// when none can be made.
std::optional<std::filesystem::path> MakeBenchDirectory();

}  // namespace kravel::bench
