#include "texture/texture_conversion.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <mutex>
#include <memory>
#include <condition_variable>
#include <new>
#include <optional>
#include <string_view>

#include "texture/block_decoder.h"
#include "texture/dds_conversion.h"
#include "texture/fast_png_writer.h"
#include "texture/image_container_reader.h"
#include "texture/mipmap_format.h"
#include "texture/mipmap_size_text.h"
#include "texture/picture_crop.h"
#include "texture/streamed_rows.h"
#include "texture/tex_reader.h"
#include "texture/texture_description.h"

namespace PKG {
namespace {

// An MP4 file opens with its file-type box: a 4-byte size, "ftyp" and the
// major brand.
bool HasAcceptedVideoBrand(const std::uint8_t* data)
{
    const std::string_view box(reinterpret_cast<const char*>(data) + 4, 8);
    return box == "ftypisom" || box == "ftypmsnv" || box == "ftypmp42";
}

void CheckVideo(const TexMipmap& mipmap, Outcome& outcome)
{
    if (mipmap.ByteCount() < 12)
        outcome.Warn("expect mp4 magic header");
    else if (!HasAcceptedVideoBrand(mipmap.Bytes()))
        outcome.Warn("bad mp4 magic header");
}

// The extension for a code, with what GetExtension says on the way.
std::string ExtensionFor(MipmapFormat code, Outcome& outcome)
{
    Said<std::string> extension = GetExtension(code);
    outcome.Then(std::move(extension.outcome));
    return std::move(extension.value);
}

std::string EncodeFailure(const TexMipmap& mipmap, std::size_t storedBytes)
{
    return "could not encode mipmap as png " + MipmapSizeText(mipmap, storedBytes);
}

// The picture of raw 8-bit or block pixels as a PNG of its own. Block data
// is decoded band by band by the tasks that compress the PNG, and only as
// far as the picture reaches; the mipmap is never held decoded whole.
void ConvertPicture(const TexMipmap& mipmap, const TexHeader& header, const ConversionSettings& settings,
                    const std::function<void()>& besideDecoding, TextureConversion& result)
{
    const std::size_t storedBytes = mipmap.ByteCount();
    const std::optional<BlockFormat> blocks = BlockFormatOf(mipmap.format);
    const int channels = blocks ? 4 : ChannelsOf(mipmap.format);
    if (blocks) {
        const std::string failure = BlockDataFailure(*blocks, mipmap.width, mipmap.height, storedBytes);
        if (!failure.empty()) {
            result.outcome.Fail(failure);
            return;
        }
    } else {
        const std::uint64_t packed =
            static_cast<std::uint64_t>(std::max(mipmap.width, 0)) * static_cast<std::uint64_t>(channels) *
            static_cast<std::uint64_t>(std::max(mipmap.height, 0));
        if (mipmap.width <= 0 || mipmap.height <= 0 || storedBytes < packed) {
            result.outcome.Fail(EncodeFailure(mipmap, storedBytes));
            return;
        }
    }
    const PixelView picture = CropToPicture(mipmap.Bytes(), mipmap.width, mipmap.height, channels,
                                            header.PictureWidth(), header.PictureHeight());
    ThreadPool alone(1);
    ThreadPool& pool = settings.pool ? *settings.pool : alone;
    // Pixels are read where they lie (the checks above make every row of
    // the picture lie within the data); blocks are decoded by the bands.
    const MemoryRows pixelRows(picture.pixels, picture.stride);
    std::optional<BlockPictureRows> blockRows;
    if (blocks) blockRows.emplace(*blocks, mipmap.width, mipmap.Bytes(), picture.width, picture.height);
    const PictureRows* rows = blocks ? static_cast<const PictureRows*>(&*blockRows) : &pixelRows;
    // A mipmap still being decoded: each band waits for its rows, a row of
    // blocks or of pixels at a time.
    std::optional<StreamedRows> streamedRows;
    if (mipmap.streamed) {
        const std::size_t unitBytes =
            blocks ? static_cast<std::size_t>(BlockBytesNeeded(*blocks, mipmap.width, 4)) : picture.stride;
        rows = &streamedRows.emplace(*rows, *mipmap.streamed, static_cast<std::size_t>(picture.height),
                                     blocks ? 4 : 1, unitBytes, besideDecoding);
    }
    const PngPicture png{rows, picture.width, picture.height, channels};
    if (settings.sendPieces) {
        if (!EncodeFastPngInto(png, pool, settings.pngLevel, settings.sendPieces)) {
            result.outcome.Fail(EncodeFailure(mipmap, storedBytes));
            return;
        }
        result.sent = true;
        result.extension = "png";
        return;
    }
    std::vector<std::vector<std::uint8_t>> pieces = EncodeFastPngPieces(png, pool, settings.pngLevel);
    if (pieces.empty()) {
        result.outcome.Fail(EncodeFailure(mipmap, storedBytes));
        return;
    }
    // The file stays in the pieces it was made in.
    result.stored = std::move(pieces.front());
    result.tail.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    result.extension = "png";
}

// The blocks of the first image's mipmap chain as a DDS file. The lines are
// those of the stored blocks written as they are.
void ConvertBlocks(TexImage& image, BlockFormat format, TextureConversion& result)
{
    result.outcome.Warn("raw mipmap meybe compressed");
    result.outcome.Warn("raw mipmap meybe compressed");
    DdsConversion dds = ConvertToDds(image, format);
    result.shortfall = std::move(dds.shortfall);
    if (!dds.outcome.Ok()) {
        result.outcome.Then(std::move(dds.outcome));
        return;
    }
    result.stored = std::move(dds.header);
    result.tail = std::move(dds.levels);
    result.extension = "dds";
}

// Raw 8-bit pixels become a PNG, made on the pool where there is one; any
// other data is written as stored.
void ConvertImage(TexMipmap& mipmap, ThreadPool* pool, TextureConversion& result)
{
    if (IsBlockCompressed(mipmap.format)) {
        // Said twice: once on choosing the output, once on passing the data
        // through.
        result.outcome.Warn("raw mipmap meybe compressed");
        result.outcome.Warn("raw mipmap meybe compressed");
    }
    const MipmapFormat output = OutputFormat(mipmap.format, false, false);
    if (ChannelsOf(mipmap.format) == 0) {
        result.extension = ExtensionFor(output, result.outcome);
        result.stored = mipmap.TakeBytes();
        return;
    }
    const std::size_t storedBytes = mipmap.ByteCount();
    result.png = EncodePngReleasingData(mipmap, pool);
    if (!result.png.bytes) {
        result.outcome.Fail(EncodeFailure(mipmap, storedBytes));
        return;
    }
    result.extension = ExtensionFor(output, result.outcome);
}


// The DDS of a texture read without its mipmaps' bytes; false when the
// texture is not one (no DXT blocks, a video, a compressed mipmap anywhere),
// with the reader back where it was.
bool ConvertBlocksInPlace(BinaryReader& reader, TextureConversion& result)
{
    const std::int64_t start = reader.Tell();
    Outcome outcome;
    Tex tex = ReadTex(reader, outcome, MipmapBytes::Skip);
    bool inPlace = outcome.Ok() && !tex.isVideo && !tex.container.images.empty() &&
                   !tex.container.images.front().mipmaps.empty() &&
                   BlockFormatOf(tex.container.images.front().mipmaps.front().format).has_value();
    for (const TexImage& image : tex.container.images)
        for (const TexMipmap& mipmap : image.mipmaps) inPlace = inPlace && !mipmap.isLz4Compressed;
    if (!inPlace) {
        reader.Seek(static_cast<std::uint64_t>(start));
        return false;
    }
    TexImage& image = tex.container.images.front();
    result.outcome = std::move(outcome);
    result.outcome.Warn("raw mipmap meybe compressed");
    result.outcome.Warn("raw mipmap meybe compressed");
    DdsConversion dds = ConvertToDds(image, *BlockFormatOf(image.mipmaps.front().format), MipmapBytes::Skip);
    result.shortfall = std::move(dds.shortfall);
    if (!dds.outcome.Ok()) {
        result.outcome.Then(std::move(dds.outcome));
        return true;
    }
    result.stored = std::move(dds.header);
    result.ranges = std::move(dds.ranges);
    result.extension = "dds";
    return true;
}

// The LZ4 checks of the mipmaps that are not converted, run beside the
// conversion: on a worker of the pool when one is free, or else by the
// converting thread once it is done, which then never waits for a task that
// has not started. Without workers they run at once, before the conversion.
class LaterChecks {
public:
    LaterChecks(std::vector<LaterLz4Check> checks, ThreadPool* pool) : state_(std::make_shared<State>())
    {
        state_->checks = std::move(checks);
        if (state_->checks.empty()) {
            state_->phase = Phase::Done;
            return;
        }
        std::shared_ptr<State> state = state_;
        const auto run = [state] { Run(*state); };
        if (pool)
            pool->Submit(run);
        else
            run();
    }

    // Runs the checks here unless another thread has taken them.
    void RunHere() { Run(*state_); }

    // Waits for the checks; the first that failed, and the check itself.
    std::optional<std::pair<Lz4CheckFailure, LaterLz4Check>> Finish()
    {
        Run(*state_);
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->done.wait(lock, [&] { return state_->phase == Phase::Done; });
        if (!state_->failure) return std::nullopt;
        return std::pair{*state_->failure, std::move(state_->failed)};
    }

private:
    enum class Phase { Waiting, Running, Done };
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        Phase phase = Phase::Waiting;
        std::vector<LaterLz4Check> checks;
        std::optional<Lz4CheckFailure> failure;
        LaterLz4Check failed;
    };

    // Runs the checks unless another thread has taken them.
    static void Run(State& state)
    {
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            if (state.phase != Phase::Waiting) return;
            state.phase = Phase::Running;
        }
        const std::optional<Lz4CheckFailure> failure = RunLz4Checks(state.checks);
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.failure = failure;
        if (failure) state.failed = std::move(state.checks[failure->index]);
        std::vector<LaterLz4Check>().swap(state.checks);
        state.phase = Phase::Done;
        state.done.notify_all();
    }

    std::shared_ptr<State> state_;
};

// With a first mipmap decoded while it is used, `besideDecoding` is run by
// the thread that decodes it, once it is done.
void ConvertFirstMipmap(Tex& tex, const ConversionSettings& settings, const std::function<void()>& besideDecoding,
                        TextureConversion& result)
{
    if (tex.container.images.empty() || tex.container.images.front().mipmaps.empty()) return;
    TexMipmap& mipmap = tex.container.images.front().mipmaps.front();
    const bool picture = !tex.isVideo && !(settings.dds && BlockFormatOf(mipmap.format)) && settings.decode &&
                         DecodesToPicture(mipmap.format);
    // Only a picture's bands read a mipmap while it is decoded; everything
    // else needs it whole. A block that does not decode is said by the
    // caller, as the first of the later checks.
    if (mipmap.streamed && !picture && !mipmap.streamed->Finish()) return;
    if (tex.isVideo) {
        CheckVideo(mipmap, result.outcome);
        result.extension = ExtensionFor(MipmapFormat::VideoMp4, result.outcome);
        result.stored = mipmap.TakeBytes();
    } else if (settings.dds && BlockFormatOf(mipmap.format)) {
        ConvertBlocks(tex.container.images.front(), *BlockFormatOf(mipmap.format), result);
    } else if (picture) {
        ConvertPicture(mipmap, tex.header, settings, besideDecoding, result);
    } else {
        ConvertImage(mipmap, settings.pngOnPool ? settings.pool : nullptr, result);
    }
}

// Whether every mipmap a reading kept has bytes of its own, none lying in
// place in the input.
bool OwnsWhatItKeeps(const Tex& tex)
{
    for (const TexImage& image : tex.container.images)
        for (const TexMipmap& mipmap : image.mipmaps)
            if (mipmap.inPlace || mipmap.streamed) return false;
    return true;
}

// As if the bad block had ended the reading, before anything was converted.
void FailAsRead(const LaterLz4Check& check, const Lz4CheckFailure& failure, TextureConversion& result)
{
    FailAtLz4Check(check, failure, result.outcome);
    Outcome said = std::move(result.outcome);
    result = TextureConversion{};
    result.outcome = std::move(said);
}

TextureConversion Convert(BinaryReader& reader, const ConversionSettings& settings)
{
    TextureConversion result;
    std::optional<LaterChecks> checks;
    // The first mipmap's own block when it is decoded beside the conversion:
    // it comes before every other block in the file, so its failure is said
    // before theirs.
    std::optional<LaterLz4Check> streamed;
    try {
        if (settings.dds && settings.ddsFromReader && reader.Tell() >= 0 && ConvertBlocksInPlace(reader, result))
            return result;
        // Only the first mipmap is converted (the first image's chain for a
        // DDS): the others are checked and dropped, their LZ4 blocks decoded
        // beside the conversion. Over memory, nothing stored is copied: the
        // caller keeps the bytes until this returns, the checks included.
        // With threads to share the work, a large first mipmap in LZ4 is
        // decoded while its picture is compressed.
        const bool threads = settings.pool && settings.pool->ThreadCount() > 1;
        Tex tex = ReadTex(reader, result.outcome, settings.dds ? MipmapBytes::FirstImage : MipmapBytes::FirstMipmap,
                          Lz4Checks::Later, InPlaceBytes::WhereInMemory, settings.pool,
                          threads ? Lz4Streaming::FirstPicture : Lz4Streaming::Never);
        if (!result.outcome.Ok()) return result;
        if (settings.releaseInput && OwnsWhatItKeeps(tex)) {
            // The blocks still to check are small beside the input they lie
            // in: copied, they let the input go before the encoder's buffers
            // come.
            for (LaterLz4Check& check : tex.container.laterChecks) {
                if (!check.inPlace) continue;
                check.block.assign(check.inPlace, check.inPlace + check.inPlaceSize);
                check.inPlace = nullptr;
                check.inPlaceSize = 0;
            }
            settings.releaseInput();
        }
        std::vector<LaterLz4Check>& later = tex.container.laterChecks;
        if (!later.empty() && later.front().streamed) {
            streamed = std::move(later.front());
            later.erase(later.begin());
        }
        checks.emplace(std::move(later), settings.pool);
        try {
            // The checks of the other blocks are LZ4 work on one thread too:
            // done after the decoding on the same thread, they are done
            // beside the bands instead of after them.
            ConvertFirstMipmap(tex, settings, [&checks] { checks->RunHere(); }, result);
        } catch (const StreamedBlockFailed&) {
            // Said below.
        }
    } catch (const std::bad_alloc&) {
        // LZ4 lets a small file ask for gigabytes; when they are not there,
        // this texture is lost, not the entries after it. What was said
        // before stays said.
        result.outcome.Fail(std::string(kTextureOutOfMemoryLine));
        result.extension.clear();
    }
    // Both are waited for: they read the input, which the caller keeps only
    // until this returns.
    const bool streamedDecoded = !streamed || streamed->streamed->Finish();
    const auto failed = checks ? checks->Finish() : std::nullopt;
    if (!streamedDecoded)
        FailAsRead(*streamed, Lz4CheckFailure{}, result);
    else if (failed)
        FailAsRead(failed->second, failed->first, result);
    return result;
}

}  // namespace

TextureConversion ConvertTexture(BinaryReader& reader, const ConversionSettings& settings)
{
    TextureConversion result = Convert(reader, settings);
    result.outOfMemory = FailedForWantOfMemory(result.outcome);
    return result;
}

}  // namespace PKG
