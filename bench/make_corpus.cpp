// kravel_bench_corpus DIR
// Writes the benchmark inputs into DIR:
//   large.pkg     texts, binaries and every texture
//   notex.pkg     the same entries without the textures
//   one.pkg       a package of one small entry (start-up)
//   dxt.pkg       the DXT1 and DXT5 textures alone (decoding)
//   items/        a directory of packages of 5 to 20 MB, in groups
//   packtree/     2,040 files of about 150 MB, for --pack
//   dds.pkg       one 4096 x 4096 DXT5 texture with its mipmap chain (--dds)
//   dds_twice.pkg the same texture twice, under two names
//   tree.pkg      the files of packtree/ as a package
//   stall.pkg     those files with six 2048 x 2048 RGBA textures at entries
//                 0, 300, ..., 1500, about 250 MB
//   square/       one 4096 x 4096 DXT5 texture (dxt5.tex) and the same
//                 decoded pixels as RGBA8888 (rgba.tex), each given alone
//   photos/*.tex  the 5120 x 2880 wallpapers of plasma-workspace-wallpapers
//                 as DXT5 textures of 8192 x 4096 with their mipmaps, LZ4
//   pixels/*.raw  the raw pixels of each texture image, for other encoders
//   manifest.txt  sizes the benchmark compares against, one "key value" a line

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include <squish.h>

#include "corpus.h"
#include "photo_textures.h"
#include "support/dxt_blocks.h"
#include "support/texture_builder.h"
#include "support/package_builder.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kravel_bench_corpus DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::vector<kravel::bench::CorpusEntry> plain = kravel::bench::PlainEntries();
    const std::vector<kravel::bench::RawTexture> raw = kravel::bench::RawTextures();
    const std::vector<kravel::bench::CorpusEntry> other = kravel::bench::OtherTextures();

    kravel::fixtures::PackageBuilder large;
    kravel::fixtures::PackageBuilder notex;
    std::size_t largestPlain = 0;
    std::size_t largestEntry = 0;
    std::size_t largestMipmap = 0;
    std::size_t textIndex = 0;
    // Textures go among the other entries, as a project stores them.
    const std::size_t stride = plain.size() / (raw.size() + other.size() + 1);
    std::size_t nextTexture = 0;
    for (const auto& entry : plain) {
        large.Entry(entry.name, entry.data);
        notex.Entry(entry.name, entry.data);
        largestPlain = std::max(largestPlain, entry.data.size());
        if (++textIndex % stride == 0) {
            if (nextTexture < raw.size()) {
                const auto& texture = raw[nextTexture];
                large.Entry(texture.name, texture.texFile);
                largestEntry = std::max(largestEntry, texture.texFile.size());
                largestMipmap = std::max(largestMipmap, texture.pixels.size());
            } else if (nextTexture < raw.size() + other.size()) {
                const auto& entry2 = other[nextTexture - raw.size()];
                large.Entry(entry2.name, entry2.data);
                largestEntry = std::max(largestEntry, entry2.data.size());
            }
            ++nextTexture;
        }
    }
    largestEntry = std::max(largestEntry, largestPlain);

    const std::string largeBytes = large.Build();
    const std::string notexBytes = notex.Build();
    WriteFile(dir / "large.pkg", largeBytes);
    WriteFile(dir / "notex.pkg", notexBytes);
    WriteFile(dir / "one.pkg", kravel::fixtures::PackageBuilder().Entry("readme.txt", "one entry\n").Build());
    kravel::fixtures::PackageBuilder dxt;
    for (const auto& texture : kravel::bench::DxtTextures()) dxt.Entry(texture.name, texture.texFile);
    const std::string dxtBytes = dxt.Build();
    WriteFile(dir / "dxt.pkg", dxtBytes);

    std::size_t itemBytes = 0;
    for (int index = 0; index < kravel::bench::kItemPackages; ++index) {
        kravel::fixtures::PackageBuilder item;
        for (const auto& entry : kravel::bench::ItemPackageEntries(index)) item.Entry(entry.name, entry.data);
        const std::string bytes = item.Build();
        WriteFile(dir / "items" / kravel::bench::ItemPackagePath(index), bytes);
        itemBytes += bytes.size();
    }

    std::size_t packTreeBytes = 0;
    const std::vector<kravel::bench::CorpusEntry> packTree = kravel::bench::PackTreeEntries();
    for (const auto& entry : packTree) {
        WriteFile(dir / "packtree" / entry.name, entry.data);
        packTreeBytes += entry.data.size();
    }
    const std::string chain = kravel::bench::DxtChainTexture();
    WriteFile(dir / "dds.pkg", kravel::fixtures::PackageBuilder().Entry("textures/sky.tex", chain).Build());
    WriteFile(dir / "dds_twice.pkg",
              kravel::fixtures::PackageBuilder().Entry("textures/sky.tex", chain).Entry("textures/sky_copy.tex", chain).Build());

    kravel::fixtures::PackageBuilder tree;
    for (const auto& entry : packTree) tree.Entry(entry.name, entry.data);
    WriteFile(dir / "tree.pkg", tree.Build());
    kravel::fixtures::PackageBuilder stall;
    for (const auto& entry : kravel::bench::StallEntries()) stall.Entry(entry.name, entry.data);
    const std::string stallBytes = stall.Build();
    WriteFile(dir / "stall.pkg", stallBytes);

    // The DXT5 square and an RGBA8888 texture of exactly the pixels it
    // decodes to, so that the two conversions encode the same picture.
    const auto square = kravel::bench::DxtTextures("dxt5_4096").front();
    std::string decoded(static_cast<std::size_t>(square.width) * square.height * 4, '\0');
    squish::DecompressImage(reinterpret_cast<squish::u8*>(decoded.data()), square.width, square.height,
                            square.blocks.data(), squish::kDxt5);
    WriteFile(dir / "square" / "dxt5.tex", square.texFile);
    kravel::fixtures::TextureBuilder rgba;
    rgba.TextureFormat(0).Container("TEXB0003").ImageFormat(-1).Image();
    rgba.AllocatedSize(square.width, square.height).PictureSize(square.width, square.height);
    rgba.Mipmap(square.width, square.height, decoded);
    WriteFile(dir / "square" / "rgba.tex", rgba.Build());

    std::size_t photos = 0;
    for (const auto& file : kravel::bench::WallpaperFiles()) {
        const std::optional<kravel::bench::Picture> picture = kravel::bench::ReadPicture(file);
        if (!picture) {
            std::cerr << "cannot read " << file.string() << "\n";
            continue;
        }
        // Themes/NAME/contents/images(_dark)/5120x2880.*: NAME, and _dark
        // for the dark variant.
        const std::filesystem::path images = file.parent_path();
        const std::string name = images.parent_path().parent_path().filename().string() +
                                 (images.filename() == "images_dark" ? "_dark" : "");
        WriteFile(dir / "photos" / (name + ".tex"), kravel::bench::PhotoTextureFile(*picture));
        ++photos;
    }

    std::ofstream manifest(dir / "manifest.txt");
    manifest << "large_package_bytes " << largeBytes.size() << "\n"
             << "notex_package_bytes " << notexBytes.size() << "\n"
             << "notex_entries " << plain.size() << "\n"
             << "large_entries " << plain.size() + raw.size() + other.size() << "\n"
             << "notex_largest_entry " << largestPlain << "\n"
             << "large_largest_entry " << largestEntry << "\n"
             << "large_largest_mipmap " << largestMipmap << "\n"
             << "dxt_package_bytes " << dxtBytes.size() << "\n"
             << "item_packages " << kravel::bench::kItemPackages << "\n"
             << "item_bytes " << itemBytes << "\n"
             << "pack_tree_files " << packTree.size() << "\n"
             << "pack_tree_bytes " << packTreeBytes << "\n"
             << "dds_texture_bytes " << chain.size() << "\n"
             << "stall_package_bytes " << stallBytes.size() << "\n"
             << "photos " << photos << "\n";
    std::set<std::string> written;
    for (const auto& texture : raw) {
        std::string stem = std::filesystem::path(texture.name).stem().string();
        if (texture.lz4) stem.resize(stem.size() - 4);  // "_lz4": the same pixels as the plain one
        if (!written.insert(stem).second) continue;
        WriteFile(dir / "pixels" / (stem + ".raw"), texture.pixels);
        manifest << "pixels " << stem << " " << texture.width << " " << texture.height << " " << texture.channels
                 << "\n";
    }
    manifest.close();
    std::cout << "wrote " << (dir / "large.pkg").string() << " (" << largeBytes.size() << " bytes), "
              << (dir / "notex.pkg").string() << " (" << notexBytes.size() << " bytes)\n";
    return manifest ? 0 : 1;
}
