// Texture conversion against the library calls it cannot avoid, measured in
// pairs (ConvertTex+Library/<texture>):
//
//   ConvertTex  PKG::Extractor::ConvertTex on the .tex file, as package
//               extraction calls it: read, decode, encode, write the PNG
//               beside it.
//   Library     only LZ4_decompress_safe (for LZ4 textures) into a buffer made
//               beforehand, and stbi_write_png_to_mem, the very functions
//               kravel links, on the same bytes.
//
// The .tex files go into a fresh directory below $TMPDIR (or /tmp).
//
// kravel_convert_bench --once TEXTURE runs each of the two once, for counting
// their instructions under callgrind (--toggle-collect=kravel_bench_once_*).

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/extractor.h"
#include "corpus.h"

// The header keeps this declaration in its implementation part.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

class NullConsole final : public PKG::Console {
public:
    void Out(std::string_view) override {}
    void Err(std::string_view line) override { std::cerr << line << '\n'; }
};

std::string Stem(const std::string& name)
{
    return std::filesystem::path(name).stem().string();
}

void ReadPixels(const kravel::bench::RawTexture& texture, std::vector<char>& decoded, const unsigned char** pixels)
{
    *pixels = reinterpret_cast<const unsigned char*>(texture.pixels.data());
    if (!texture.lz4) return;
    const int written = LZ4_decompress_safe(texture.lz4Block.data(), decoded.data(),
                                            static_cast<int>(texture.lz4Block.size()), static_cast<int>(decoded.size()));
    if (written != static_cast<int>(decoded.size())) {
        std::cerr << "LZ4 block did not decode\n";
        std::exit(1);
    }
    *pixels = reinterpret_cast<const unsigned char*>(decoded.data());
}

// What the library does for one texture: decompress, encode, free.
void LibraryCalls(const kravel::bench::RawTexture& texture, std::vector<char>& decoded)
{
    const unsigned char* pixels = nullptr;
    ReadPixels(texture, decoded, &pixels);
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels, texture.width * texture.channels, texture.width,
                                               texture.height, texture.channels, &length);
    benchmark::DoNotOptimize(png);
    std::free(png);
}

// Both in every iteration, in alternating order, so that whatever else the
// machine does at the time weighs on the two alike. The benchmark's time is
// ConvertTex's; the counter library_ms is the library calls' time per
// iteration.
void Paired(benchmark::State& state, const kravel::bench::RawTexture* texture, const std::filesystem::path& tex)
{
    using Clock = std::chrono::steady_clock;
    NullConsole console;
    const char* argv[] = {"kravel"};
    PKG::Extractor extractor(1, argv, console, nullptr);
    std::vector<char> decoded(texture->lz4 ? texture->pixels.size() : 0);
    double library = 0;
    // The order goes on alternating across repetitions of one iteration.
    static std::map<const kravel::bench::RawTexture*, bool> nextOrder;
    bool& convertFirst = nextOrder.try_emplace(texture, true).first->second;
    std::filesystem::path png = tex;
    png.replace_extension(".png");
    for (auto _ : state) {
        // Extraction writes into a fresh tree: no older PNG to truncate.
        std::filesystem::remove(png);
        const Clock::time_point t0 = Clock::now();
        if (convertFirst) extractor.ConvertTex(tex);
        else LibraryCalls(*texture, decoded);
        const Clock::time_point t1 = Clock::now();
        if (convertFirst) LibraryCalls(*texture, decoded);
        else extractor.ConvertTex(tex);
        const Clock::time_point t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(convertFirst ? first : second);
        library += convertFirst ? second : first;
        convertFirst = !convertFirst;
    }
    state.counters["library_ms"] = benchmark::Counter(library * 1000.0 / static_cast<double>(state.iterations()));
}

}  // namespace

extern "C" __attribute__((noinline)) void kravel_bench_once_convert(PKG::Extractor* extractor,
                                                                   const std::filesystem::path* tex)
{
    extractor->ConvertTex(*tex);
}

extern "C" __attribute__((noinline)) void kravel_bench_once_library(const kravel::bench::RawTexture* texture,
                                                                   std::vector<char>* decoded)
{
    LibraryCalls(*texture, *decoded);
}

namespace {

int RunOnce(const std::string& name, const std::filesystem::path& dir)
{
    const std::vector<kravel::bench::RawTexture> textures = kravel::bench::RawTextures(name);
    if (textures.size() != 1) {
        std::cerr << "no texture " << name << "\n";
        return 2;
    }
    const kravel::bench::RawTexture& texture = textures.front();
    const std::filesystem::path tex = dir / (name + ".tex");
    std::ofstream(tex, std::ios::binary).write(texture.texFile.data(),
                                               static_cast<std::streamsize>(texture.texFile.size()));
    NullConsole console;
    const char* args[] = {"kravel"};
    PKG::Extractor extractor(1, args, console, nullptr);
    kravel_bench_once_convert(&extractor, &tex);
    std::vector<char> decoded(texture.lz4 ? texture.pixels.size() : 0);
    kravel_bench_once_library(&texture, &decoded);
    return 0;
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
    if (argc == 3 && std::string(argv[1]) == "--once") {
        const int status = RunOnce(argv[2], dir);
        std::filesystem::remove_all(dir);
        return status;
    }

    static const std::vector<kravel::bench::RawTexture> textures = kravel::bench::RawTextures();
    for (const auto& texture : textures) {
        const std::filesystem::path tex = dir / std::filesystem::path(texture.name).filename();
        std::ofstream(tex, std::ios::binary).write(texture.texFile.data(),
                                                   static_cast<std::streamsize>(texture.texFile.size()));
        // About 8 MB of pixels per repetition, at least one conversion.
        const std::size_t iterations = std::max<std::size_t>(1, (8u << 20) / texture.pixels.size());
        benchmark::RegisterBenchmark(("ConvertTex+Library/" + Stem(texture.name)).c_str(), Paired, &texture, tex)
            ->Iterations(static_cast<benchmark::IterationCount>(iterations))
            ->Repetitions(texture.pixels.size() > (16u << 20) ? 5 : 9)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
