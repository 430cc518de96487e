// DXT decoding next to the PNG encoder, measured in pairs
// (Decode+Encode/<texture>) on the corpus's DXT1 and DXT5 textures:
//
//   Decode+Encode  LZ4_decompress_safe (for LZ4 textures), PKG::DecodeBlocks
//                  and stbi_write_png_to_mem on the decoded pixels: what a
//                  decoding conversion computes.
//   Encode         stbi_write_png_to_mem alone on the same decoded pixels,
//                  made beforehand.
//
// The benchmark's time is Decode+Encode's; the counters give per iteration
// decode_ms (the LZ4 and block decoding within it), encode_ms (the Encode
// run) and ratio (Decode+Encode over Encode).

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "texture/block_decoder.h"

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

using Clock = std::chrono::steady_clock;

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

void Paired(benchmark::State& state, const kravel::bench::DxtTexture* texture)
{
    const std::vector<std::uint8_t> decodedBefore = DecodeTexture(*texture);
    double decode = 0;
    double encode = 0;
    double both = 0;
    bool bothFirst = true;
    for (auto _ : state) {
        double bothTime = 0;
        double encodeTime = 0;
        for (int part = 0; part < 2; ++part) {
            const Clock::time_point t0 = Clock::now();
            if ((part == 0) == bothFirst) {
                const std::vector<std::uint8_t> rgba = DecodeTexture(*texture);
                const Clock::time_point t1 = Clock::now();
                Encode(*texture, rgba);
                decode += std::chrono::duration<double>(t1 - t0).count();
                bothTime = std::chrono::duration<double>(Clock::now() - t0).count();
            } else {
                Encode(*texture, decodedBefore);
                encodeTime = std::chrono::duration<double>(Clock::now() - t0).count();
            }
        }
        state.SetIterationTime(bothTime);
        both += bothTime;
        encode += encodeTime;
        bothFirst = !bothFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = benchmark::Counter(decode * 1000.0 / n);
    state.counters["encode_ms"] = benchmark::Counter(encode * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(both / encode);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    static const std::vector<kravel::bench::DxtTexture> textures = kravel::bench::DxtTextures();
    for (const auto& texture : textures) {
        benchmark::RegisterBenchmark(("Decode+Encode/" + texture.name.substr(texture.name.rfind('/') + 1)).c_str(),
                                     Paired, &texture)
            ->Iterations(1)
            ->Repetitions(texture.width > 2048 ? 3 : 5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
