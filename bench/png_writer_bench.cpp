// The fast PNG writer against stb_image_write on the same pixels, in pairs
// (FastPng+Stb/<picture>): the benchmark's time is PKG::EncodeFastPng's on a
// pool of --threads N threads, the counter stb_ms is stbi_write_png_to_mem's
// as kravel calls it, and the counters fast_bytes and stb_bytes are the two
// files' sizes. The pairs StbCompatible+Stb/<picture> time the file that
// stb_image_write makes as kravel makes it on a pool (PKG::EncodePng with a
// pool: rows filtered on the pool, compressed by kravel's own compressor)
// against stb_image_write itself; the two files must be the same bytes. Pictures: the corpus's RGBA textures of 2048 and 4096
// pixels, and (with libsquish) the same after DXT1 and DXT5 compression,
// decoded, as --decode writes them.
//
// Run under taskset to give the threads their cores:
//   taskset -c 0,1 kravel_png_writer_bench --threads 2

#include <benchmark/benchmark.h>

#ifdef KRAVEL_BENCH_HAVE_SQUISH
#include <squish.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "io/thread_pool.h"
#include "texture/fast_png_writer.h"
#include "texture/png_encoder.h"

// The header keeps this declaration in its implementation part.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

struct Picture {
    std::string name;
    int size = 0;
    std::string rgba;
};

#ifdef KRAVEL_BENCH_HAVE_SQUISH
// The pixels after a round trip through DXT: what a decoded DXT texture holds.
std::string ThroughDxt(const std::string& rgba, int size, int flags)
{
    auto* pixels = reinterpret_cast<const squish::u8*>(rgba.data());
    std::vector<squish::u8> blocks(static_cast<std::size_t>(squish::GetStorageRequirements(size, size, flags)));
    squish::CompressImage(pixels, size, size, blocks.data(), flags | squish::kColourRangeFit);
    std::string decoded(rgba.size(), '\0');
    squish::DecompressImage(reinterpret_cast<squish::u8*>(decoded.data()), size, size, blocks.data(), flags);
    return decoded;
}
#endif

std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures;
    for (int size : {2048, 4096}) {
        const std::string rgba = kravel::bench::TexturePixels(size, size, 4);
        const std::string suffix = "_" + std::to_string(size);
        pictures.push_back({"rgba" + suffix, size, rgba});
#ifdef KRAVEL_BENCH_HAVE_SQUISH
        pictures.push_back({"dxt1" + suffix, size, ThroughDxt(rgba, size, squish::kDxt1)});
        pictures.push_back({"dxt5" + suffix, size, ThroughDxt(rgba, size, squish::kDxt5)});
#endif
    }
    return pictures;
}

std::size_t Stb(const Picture& picture)
{
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(picture.rgba.data()),
                                               picture.size * 4, picture.size, picture.size, 4, &length);
    benchmark::DoNotOptimize(png);
    std::free(png);
    return static_cast<std::size_t>(length);
}

std::size_t Fast(const Picture& picture, PKG::ThreadPool& pool)
{
    PKG::PngPixels pixels;
    pixels.data = reinterpret_cast<const std::uint8_t*>(picture.rgba.data());
    pixels.size = picture.rgba.size();
    pixels.width = picture.size;
    pixels.height = picture.size;
    pixels.channels = 4;
    pixels.stride = static_cast<std::size_t>(picture.size) * 4;
    const std::vector<std::uint8_t> png = PKG::EncodeFastPng(pixels, pool);
    benchmark::DoNotOptimize(png.data());
    return png.size();
}

std::string lastOnPool;

std::size_t OnPool(const Picture& picture, PKG::ThreadPool& pool)
{
    PKG::TexMipmap mipmap;
    mipmap.width = picture.size;
    mipmap.height = picture.size;
    mipmap.format = PKG::MipmapFormat::RGBA8888;
    mipmap.inPlace = reinterpret_cast<const std::uint8_t*>(picture.rgba.data());
    mipmap.inPlaceSize = picture.rgba.size();
    const PKG::PngFile png = PKG::EncodePng(mipmap, &pool);
    lastOnPool.assign(reinterpret_cast<const char*>(png.bytes.get()), png.size);
    return png.size;
}

// Both in every iteration, in alternating order, so that whatever else the
// machine does weighs on the two alike.
using Encoder = std::size_t (*)(const Picture&, PKG::ThreadPool&);

void Paired(benchmark::State& state, const Picture* picture, PKG::ThreadPool* pool, Encoder Fast)
{
    using Clock = std::chrono::steady_clock;
    double stb = 0;
    std::size_t stbBytes = 0;
    std::size_t fastBytes = 0;
    bool fastFirst = true;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (fastFirst) fastBytes = Fast(*picture, *pool);
        else stbBytes = Stb(*picture);
        const Clock::time_point t1 = Clock::now();
        if (fastFirst) stbBytes = Stb(*picture);
        else fastBytes = Fast(*picture, *pool);
        const Clock::time_point t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(fastFirst ? first : second);
        stb += fastFirst ? second : first;
        fastFirst = !fastFirst;
    }
    state.counters["stb_ms"] = benchmark::Counter(stb * 1000.0 / static_cast<double>(state.iterations()));
    state.counters["fast_bytes"] = benchmark::Counter(static_cast<double>(fastBytes));
    state.counters["stb_bytes"] = benchmark::Counter(static_cast<double>(stbBytes));
    if (Fast == OnPool) {
        int length = 0;
        unsigned char* png = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(picture->rgba.data()),
                                                   picture->size * 4, picture->size, picture->size, 4, &length);
        const bool same = lastOnPool == std::string(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
        std::free(png);
        if (!same) state.SkipWithError("not the bytes stb_image_write writes");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 1;
    // Our own option first; the rest is Google Benchmark's.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[++i]);
        else rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::AddCustomContext("threads", std::to_string(threads));

    PKG::ThreadPool pool(threads);
    static const std::vector<Picture> pictures = Pictures();
    for (const Picture& picture : pictures) {
        benchmark::RegisterBenchmark(("FastPng+Stb/" + picture.name).c_str(), Paired, &picture, &pool, Fast)
            ->Iterations(picture.size > 2048 ? 1 : 2)
            ->Repetitions(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        if (picture.name.rfind("rgba", 0) != 0) continue;
        benchmark::RegisterBenchmark(("StbCompatible+Stb/" + picture.name).c_str(), Paired, &picture, &pool, OnPool)
            ->Iterations(picture.size > 2048 ? 1 : 2)
            ->Repetitions(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
