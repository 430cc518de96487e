#include "texture/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <vector>

namespace PKG {
namespace {

constexpr std::size_t kSignatureSize = 8;
// Deflate expands its input at most about 1032 times: a picture claiming
// more inflated bytes than that cannot be in the file.
constexpr std::uint64_t kMostInflation = 1032;
constexpr std::uint64_t kInflationSlack = 1u << 16;

// libpng reports an error by calling the error function, which must not
// return; it jumps back to the setjmp of the step that was running. Every
// step below is a function whose frame, like libpng's own between it and the
// jump, holds only trivially destructible values, and every allocation is
// owned by a frame above the steps, so the jump skips no destructor.
struct ReadState {
    const png_byte* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    char message[128] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->offset) png_error(png, "file ends early");
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::strncpy(state->message, message != nullptr ? message : "", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Bytes of one row as stored, before filtering and transforms.
    std::uint64_t storedRowBytes = 0;
    // Bytes of one row once read: 4 or 2 samples a pixel.
    std::uint64_t rowBytes = 0;
    int channels = 0;
};

bool ReadHeader(png_structp png, png_infop info, Header* header)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    header->width = width;
    header->height = height;
    header->storedRowBytes =
        (static_cast<std::uint64_t>(width) * png_get_channels(png, info) * static_cast<unsigned>(bitDepth) + 7) / 8;

    // Palette to RGB, grey below 8 bits to 8, a tRNS chunk to alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    header->channels = png_get_channels(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // The chunks after the pixels, to IEND, are checked too.
    png_read_end(png, info);
    return true;
}

class ReadStruct {
public:
    explicit ReadStruct(ReadState& state)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (info_ == nullptr) return;
        png_set_read_fn(png_, &state, ReadFromMemory);
        // A damaged chunk fails the file, an ancillary one too (libpng would
        // pass over it with a warning).
        png_set_crc_action(png_, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    }
    ~ReadStruct() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

    bool Ready() const { return info_ != nullptr; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Whether every chunk up to IEND lies within the file. libpng sets aside
// what an ancillary chunk's length says before it reads the chunk, so that
// an sPLT claiming 1.3 GB in a file of 200 bytes would cost 1.3 GB.
bool ChunksLieWithinTheFile(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = kSignatureSize;
    while (size - at >= 12) {
        const std::uint64_t length = (std::uint64_t{data[at]} << 24) | (std::uint64_t{data[at + 1]} << 16) |
                                     (std::uint64_t{data[at + 2]} << 8) | data[at + 3];
        if (length > size - at - 12) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + static_cast<std::size_t>(length);
        if (end) return true;
    }
    // Cut short before IEND: libpng says where.
    return true;
}

std::string Damaged(const ReadState& state)
{
    return std::string("damaged PNG picture (") + state.message + ")";
}

}  // namespace

bool LooksLikePng(const std::uint8_t* data, std::size_t size)
{
    return size >= kSignatureSize && png_sig_cmp(data, 0, kSignatureSize) == 0;
}

PngReadOutcome ReadPng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPictureBytes)
{
    PngReadOutcome outcome;
    if (!LooksLikePng(data, size)) {
        outcome.failure = "not a PNG picture";
        return outcome;
    }
    if (!ChunksLieWithinTheFile(data, size)) {
        outcome.failure = "damaged PNG picture (a chunk longer than the file)";
        return outcome;
    }
    ReadState state;
    state.data = data;
    state.size = size;
    ReadStruct read(state);
    if (!read.Ready()) throw std::bad_alloc();

    Header header;
    if (!ReadHeader(read.Png(), read.Info(), &header)) {
        outcome.failure = Damaged(state);
        return outcome;
    }
    const std::uint64_t storedBytes = header.height * (header.storedRowBytes + 1);
    const std::uint64_t pictureBytes = header.rowBytes * header.height;
    if (header.width > static_cast<png_uint_32>(std::numeric_limits<std::int32_t>::max()) ||
        header.height > static_cast<png_uint_32>(std::numeric_limits<std::int32_t>::max()) ||
        storedBytes > kMostInflation * size + kInflationSlack) {
        outcome.failure = "damaged PNG picture (more pixels than the file can hold)";
        return outcome;
    }
    if (pictureBytes > maxPictureBytes || pictureBytes > std::numeric_limits<std::size_t>::max() ||
        (header.channels != 2 && header.channels != 4)) {
        outcome.failure = "picture too large to encode (" + std::to_string(header.width) + "x" +
                          std::to_string(header.height) + ")";
        return outcome;
    }

    Picture& picture = outcome.picture;
    picture.width = static_cast<std::int32_t>(header.width);
    picture.height = static_cast<std::int32_t>(header.height);
    picture.channels = header.channels;
    picture.pixels.resize(static_cast<std::size_t>(pictureBytes));
    std::vector<png_bytep> rows(header.height);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = picture.pixels.data() + y * static_cast<std::size_t>(header.rowBytes);
    if (!ReadRows(read.Png(), read.Info(), rows.data())) {
        outcome.picture = {};
        outcome.failure = Damaged(state);
    }
    return outcome;
}

}  // namespace PKG
