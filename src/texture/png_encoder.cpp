#include "texture/png_encoder.h"

#include <new>

#include "texture/png_release_hook.h"
#include "texture/stb_png_write.h"

namespace PKG {
namespace {

// The encoder sizes its buffers with int arithmetic: a filtered copy of
// (width x channels + 1) x height bytes and a compressed stream that can grow
// past it for noisy data and is doubled as it grows. Images up to 512 MiB
// keep every one of those sizes clear of overflow.
constexpr std::uint64_t kLargestFilteredImage = 512ull << 20;

}  // namespace

bool CanEncodePng(std::int32_t width, std::int32_t height, int channels, std::size_t dataSize)
{
    if (channels == 0 || width <= 0 || height <= 0) return false;
    const std::uint64_t stride = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels);
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    return (stride + 1) * rows <= kLargestFilteredImage && dataSize >= stride * rows;
}

void ReleasePngBytes(void* bytes)
{
    kravel_png_free(bytes);
}

namespace {

// Runs the encoder on checked sizes, so that nothing but memory can fail it;
// disarms the release hook when armed is set.
unsigned char* Write(const unsigned char* pixels, int stride, int width, int height, int channels, std::size_t& size,
                     bool armed)
{
    int length = 0;
    int outOfMemory = 0;
    unsigned char* const bytes =
        kravel_png_write_to_mem(pixels, stride, width, height, channels, &length, &outOfMemory);
    if (armed) kravel_png_disarm_release();
    if (outOfMemory) throw std::bad_alloc();
    if (!bytes || length <= 0) {
        kravel_png_free(bytes);
        return nullptr;
    }
    size = static_cast<std::size_t>(length);
    return bytes;
}

void ReleaseData(void* data)
{
    std::vector<std::uint8_t>().swap(*static_cast<std::vector<std::uint8_t>*>(data));
}

// With releasable set, its bytes are given back once the encoder has read them.
PngFile Encode(const TexMipmap& mipmap, std::vector<std::uint8_t>* releasable)
{
    PngFile png;
    const int channels = ChannelsOf(mipmap.format);
    if (!CanEncodePng(mipmap.width, mipmap.height, channels, mipmap.ByteCount())) return png;
    const std::uint64_t stride = static_cast<std::uint64_t>(mipmap.width) * static_cast<std::uint64_t>(channels);

    if (releasable) kravel_png_arm_release(static_cast<std::size_t>(stride), ReleaseData, releasable);
    png.bytes.reset(Write(mipmap.Bytes(), static_cast<int>(stride), mipmap.width, mipmap.height, channels,
                          png.size, releasable != nullptr));
    return png;
}

}  // namespace

PngFile EncodePng(const TexMipmap& mipmap)
{
    return Encode(mipmap, nullptr);
}

PngFile EncodePngReleasingData(TexMipmap& mipmap)
{
    // Bytes read in place are not the mipmap's to give back.
    return Encode(mipmap, mipmap.inPlace ? nullptr : &mipmap.data);
}

}  // namespace PKG
