// The measures of the --encode rows of bench/run that no other program
// gives: the RGB PSNR of a DDS's or texture's first mipmap against the
// picture it came from, and the time and PSNR of libsquish's CompressImage
// run whole on a picture, and of stb_dxt, block by block on one thread.
//
//   kravel_encode_quality psnr PICTURE.png FILE.dds|FILE.tex
//   kravel_encode_quality squish PICTURE.png range|cluster|iterative
//   kravel_encode_quality stb PICTURE.png        (stb_dxt on one thread)
//   kravel_encode_quality range PICTURE.png      (range fit on one thread)
//
// Each prints one line: "<seconds> <PSNR in dB>" (psnr: the PSNR alone).
// Pictures are compressed as DXT5.

#include <squish.h>

#include <stb_dxt.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "texture/block_decoder.h"
#include "texture/block_encoder.h"
#include "texture/png_reader.h"
#include "texture/tex_reader.h"
#include "texture/texture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadWhole(const char* path)
{
    // A file that can't be opened gives an empty vector rather than an error here.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

PKG::Picture ReadPicture(const char* path)
{
    const Bytes file = ReadWhole(path);
    PKG::PngReadOutcome read = PKG::ReadPng(file.data(), file.size(), PKG::kMaxEncodedPictureBytes);
    // Four channels are required because the code below steps through the pixels four bytes at a
    // time and hands them to the compressors as RGBA.
    if (!read.Succeeded() || read.picture.channels != 4) {
        std::fprintf(stderr, "%s: %s (RGBA pictures only)\n", path, read.failure.c_str());
        std::exit(1);
    }
    return std::move(read.picture);
}

// RGB PSNR of the top-left part of decoded (decodedWidth wide) that the
// picture covers.
double Psnr(const PKG::Picture& picture, const Bytes& decoded, std::int32_t decodedWidth)
{
    double squares = 0;
    for (std::int32_t y = 0; y < picture.height; ++y)
        for (std::int32_t x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // The two images have their own row lengths: with a picture 1022 wide in a texture
                // 1024 wide, row 1 starts at pixel 1022 here and at pixel 1024 in decoded. The
                // decoded image must be at least as wide and high as the picture. Alpha is left
                // out.
                const double a = picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4 + c];
                const double b = decoded[(static_cast<std::size_t>(y) * decodedWidth + x) * 4 + c];
                squares += (a - b) * (a - b);
            }
    const double samples = 3.0 * picture.width * picture.height;
    // Identical images would divide by zero, so they give infinity. When each sample is off by 1,
    // squares equals samples and the result is 10 * log10(65025), about 48.13 dB.
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squares);
}

double DecodedPsnr(const PKG::Picture& picture, PKG::BlockFormat format, std::int32_t width, std::int32_t height,
                   const Bytes& blocks)
{
    // Each mode measures its blocks through this one decoder, so differences in PSNR come from the
    // compressors. Width and height are those of the compressed image, which may be larger than
    // the picture.
    const PKG::BlockDecodeOutcome decoded = PKG::DecodeBlocks(format, width, height, blocks.data(), blocks.size());
    if (!decoded.Succeeded()) {
        std::fprintf(stderr, "%s\n", decoded.failure.c_str());
        std::exit(1);
    }
    return Psnr(picture, decoded.rgba, width);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every block of the picture (sides multiples of 4) through one per-block
// compressor.
template <typename Compress>
Bytes ByBlocks(const PKG::Picture& picture, Compress compress)
{
    // The division drops a partial block at the right or bottom edge, hence the need for sides
    // that are multiples of 4.
    const std::size_t blocksWide = static_cast<std::size_t>(picture.width) / 4;
    const std::size_t blocksHigh = static_cast<std::size_t>(picture.height) / 4;
    // Sixteen bytes per block is the size of DXT5; compress must write exactly one such block.
    Bytes blocks(blocksWide * blocksHigh * 16);
    std::uint8_t source[64];
    for (std::size_t by = 0; by < blocksHigh; ++by)
        for (std::size_t bx = 0; bx < blocksWide; ++bx) {
            // Gathers four separate rows of 4 pixels into one run of 64 bytes, the layout the
            // compressors read. In a picture 1024 wide, block column 2, block row 1, row 3 starts
            // at byte (7 * 1024 + 8) * 4 = 28704.
            for (std::size_t row = 0; row < 4; ++row)
                std::memcpy(source + row * 16,
                            picture.pixels.data() + ((by * 4 + row) * static_cast<std::size_t>(picture.width) + bx * 4) * 4,
                            16);
            // Blocks are stored row by row: with 256 blocks across, column 2 of row 1 goes to byte
            // (256 + 2) * 16 = 4128.
            compress(blocks.data() + (by * blocksWide + bx) * 16, source);
        }
    return blocks;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kravel_encode_quality psnr|squish|stb|range PICTURE.png [FILE|FIT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    // Read before the clock starts, so decoding the PNG doesn't count in the reported seconds.
    const PKG::Picture picture = ReadPicture(argv[2]);

    if (mode == "psnr" && argc == 4) {
        const Bytes file = ReadWhole(argv[3]);
        // A DDS file has 4 magic bytes and a 124-byte header before its data. The size check also
        // covers the header reads below; a file that doesn't match is read as .tex.
        if (file.size() >= 128 && std::memcmp(file.data(), "DDS ", 4) == 0) {
            // The four-character format code stands at byte 84. A code other than DXT1 or DXT3 is
            // decoded as DXT5.
            const auto format = std::memcmp(file.data() + 84, "DXT1", 4) == 0   ? PKG::BlockFormat::Dxt1
                                : std::memcmp(file.data() + 84, "DXT3", 4) == 0 ? PKG::BlockFormat::Dxt3
                                                                                 : PKG::BlockFormat::Dxt5;
            auto field = [&](std::size_t at) {
                // Puts a little-endian 32-bit header value together byte by byte: 00 04 00 00
                // gives 1024.
                return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
            };
            // The header stores height (byte 12) before width (byte 16). The data starts with the
            // largest mipmap; smaller levels that follow are passed along too.
            std::printf("%.2f\n", DecodedPsnr(picture, format, field(16), field(12), Bytes(file.begin() + 128, file.end())));
            return 0;
        }
        const auto reader = PKG::BinaryReader::OverMemory(argv[3], file.data(), file.size());
        PKG::Outcome read;
        const PKG::Tex tex = PKG::ReadTex(*reader, read);
        const PKG::TexMipmap& first = tex.container.images.at(0).mipmaps.at(0);
        // Uses the mipmap's own sides, since a texture may be padded beyond the picture; Psnr then
        // compares only the part the picture covers.
        std::printf("%.2f\n", DecodedPsnr(picture, *PKG::BlockFormatOf(first.format), first.width, first.height, first.data));
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    Bytes blocks;
    if (mode == "squish" && argc == 4) {
        const std::string fit = argv[3];
        // "range" and "iterative" choose the fastest and the best setting; another word, "cluster"
        // included, gives the normal one.
        const int flags = PKG::SquishEncodeFlags(PKG::BlockFormat::Dxt5, fit == "range"       ? PKG::BlockQuality::Fast
                                                                          : fit == "iterative" ? PKG::BlockQuality::Best
                                                                                               : PKG::BlockQuality::Normal);
        // CompressImage writes into memory the caller provides, so the buffer needs its full size
        // first. Allocating it falls within the measured time.
        blocks.resize(static_cast<std::size_t>(squish::GetStorageRequirements(picture.width, picture.height, flags)));
        squish::CompressImage(picture.pixels.data(), picture.width, picture.height, blocks.data(), flags);
    } else if (mode == "stb") {
        blocks = ByBlocks(picture, [](std::uint8_t* out, const std::uint8_t* in) {
            // The 1 asks for an alpha block as well, which makes the output the 16 bytes ByBlocks
            // reserves; without it stb_dxt writes 8.
            stb_compress_dxt_block(out, in, 1, STB_DXT_NORMAL);
        });
    } else if (mode == "range") {
        const int flags = PKG::SquishEncodeFlags(PKG::BlockFormat::Dxt5, PKG::BlockQuality::Fast);
        // libsquish takes the source first and the destination second, the reverse of stb_dxt, so
        // the lambda swaps them.
        blocks = ByBlocks(picture, [flags](std::uint8_t* out, const std::uint8_t* in) { squish::Compress(in, out, flags); });
    } else {
        // "squish" without a fit and "psnr" without a file also end up here.
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // Taken before DecodedPsnr runs, so decoding and comparing stay out of the time.
    const double seconds = Seconds(start);
    std::printf("%.3f %.2f\n", seconds, DecodedPsnr(picture, PKG::BlockFormat::Dxt5, picture.width, picture.height, blocks));
    return 0;
}
