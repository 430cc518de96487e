// Fuzz target: the input is data to compress, taken as it is and stretched
// past the compressor's 32 KiB window (the input over and over, each copy
// with its first byte changed). kravel's compressor must write exactly the
// stream that stb_image_write's compressor writes of both.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "texture/stb_compatible_deflate.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace {

void Compare(std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> ours(PKG::StbCompatibleDeflateBound(data.size()));
    ours.resize(PKG::StbCompatibleDeflate(data.data(), data.size(), ours.data()));
    int length = 0;
    unsigned char* theirs = stbi_zlib_compress(data.data(), static_cast<int>(data.size()), &length, 8);
    const bool same = theirs && static_cast<std::size_t>(length) == ours.size() &&
                      std::memcmp(theirs, ours.data(), ours.size()) == 0;
    std::free(theirs);
    if (!same) {
        std::fprintf(stderr, "stb_image_write and kravel compress %zu bytes differently\n", data.size());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Compare(std::vector<std::uint8_t>(data, data + size));
    if (size == 0) return 0;
    std::vector<std::uint8_t> stretched;
    for (std::size_t copy = 0; stretched.size() < 70000; ++copy) {
        stretched.insert(stretched.end(), data, data + size);
        stretched[stretched.size() - size] ^= static_cast<std::uint8_t>(copy);
    }
    Compare(std::move(stretched));
    return 0;
}
