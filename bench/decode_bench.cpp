// Conversion with --decode against the PNG encoder alone, measured in pairs
// (Convert+Encode/<texture>) on the corpus's DXT1 and DXT5 textures:
//
//   Convert  a run of kravel as `kravel --decode x.tex` (PKG::Extractor on
//            the .tex file): read it, LZ4-decompress the blocks where they
//            are compressed, decode them, encode the PNG, write it beside.
//   Encode   stbi_write_png_to_mem alone on the same decoded pixels, made
//            beforehand: what no conversion can avoid.
//
// Both run in every iteration, in alternating order, so that whatever else
// the machine does weighs on the two alike. The benchmark's time is
// Convert's; the counters give per repetition encode_ms (the Encode run),
// decode_ms (LZ4 and block decoding alone, timed apart from the pair) and
// ratio (Convert over Encode). The .tex files go into a fresh directory below
// $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/extractor.h"
#include "corpus.h"
#include "texture/block_decoder.h"

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

using Clock = std::chrono::steady_clock;

class NullConsole final : public PKG::Console {
public:
    void Out(std::string_view) override {}
    void Err(std::string_view line) override { std::cerr << line << '\n'; }
};

PKG::BlockFormat FormatOf(const kravel::bench::DxtTexture& texture)
{
    return texture.textureFormat == 7 ? PKG::BlockFormat::Dxt1 : PKG::BlockFormat::Dxt5;
}

std::vector<std::uint8_t> DecodeTexture(const kravel::bench::DxtTexture& texture)
{
    std::vector<char> stored;
    const char* blocks = texture.blocks.data();
    if (texture.lz4) {
        stored.resize(texture.blocks.size());
        const int written = LZ4_decompress_safe(texture.lz4Block.data(), stored.data(),
                                                static_cast<int>(texture.lz4Block.size()), static_cast<int>(stored.size()));
        if (written != static_cast<int>(stored.size())) {
            std::cerr << "LZ4 block did not decode\n";
            std::exit(1);
        }
        blocks = stored.data();
    }
    PKG::BlockDecodeOutcome outcome = PKG::DecodeBlocks(FormatOf(texture), texture.width, texture.height,
                                                        reinterpret_cast<const std::uint8_t*>(blocks), texture.blocks.size());
    if (!outcome.Succeeded()) {
        std::cerr << outcome.failure << "\n";
        std::exit(1);
    }
    return std::move(outcome.rgba);
}

void Encode(const kravel::bench::DxtTexture& texture, const std::vector<std::uint8_t>& rgba)
{
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(rgba.data(), texture.width * 4, texture.width, texture.height, 4, &length);
    benchmark::DoNotOptimize(png);
    std::free(png);
}

// One whole conversion, as the command line `kravel --decode TEX` runs it.
void Convert(const std::filesystem::path& tex)
{
    NullConsole console;
    const std::string path = tex.string();
    const char* argv[] = {"kravel", "--decode", path.c_str()};
    PKG::Extractor extractor(3, argv, console, nullptr);
    if (extractor.Execute() != 0) {
        std::cerr << "kravel --decode " << path << " failed\n";
        std::exit(1);
    }
}

void Paired(benchmark::State& state, const kravel::bench::DxtTexture* texture, const std::filesystem::path& tex)
{
    const std::vector<std::uint8_t> decodedBefore = DecodeTexture(*texture);
    std::filesystem::path png = tex;
    png.replace_extension(".png");
    double decode = 0;
    double encode = 0;
    double convert = 0;
    static bool convertFirst = true;
    for (auto _ : state) {
        // Extraction writes into a fresh tree: no older PNG to truncate.
        std::filesystem::remove(png);
        double convertTime = 0;
        double encodeTime = 0;
        for (int part = 0; part < 2; ++part) {
            const Clock::time_point t0 = Clock::now();
            if ((part == 0) == convertFirst) {
                Convert(tex);
                convertTime = std::chrono::duration<double>(Clock::now() - t0).count();
            } else {
                Encode(*texture, decodedBefore);
                encodeTime = std::chrono::duration<double>(Clock::now() - t0).count();
            }
        }
        state.SetIterationTime(convertTime);
        convert += convertTime;
        encode += encodeTime;
        convertFirst = !convertFirst;

        state.PauseTiming();
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(DecodeTexture(*texture).data());
        decode += std::chrono::duration<double>(Clock::now() - t0).count();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = benchmark::Counter(decode * 1000.0 / n);
    state.counters["encode_ms"] = benchmark::Counter(encode * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(convert / encode);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::optional<std::filesystem::path> made = kravel::bench::MakeBenchDirectory();
    if (!made) {
        std::cerr << "cannot make a temporary directory\n";
        return 1;
    }
    const std::filesystem::path dir = *made;
    static const std::vector<kravel::bench::DxtTexture> textures = kravel::bench::DxtTextures();
    for (const auto& texture : textures) {
        const std::filesystem::path tex = dir / std::filesystem::path(texture.name).filename();
        std::ofstream(tex, std::ios::binary).write(texture.texFile.data(),
                                                   static_cast<std::streamsize>(texture.texFile.size()));
        benchmark::RegisterBenchmark(("Convert+Encode/" + tex.stem().string()).c_str(), Paired, &texture, tex)
            ->Iterations(1)
            ->Repetitions(texture.width > 2048 ? 3 : 5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
