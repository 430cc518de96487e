#include "texture/fast_png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "io/thread_pool.h"
#include "texture/png_chunks.h"
#include "texture/png_row_filter.h"

namespace PKG {

namespace {

// The band size is small enough that a 2048 x 2048 RGBA picture makes some
// sixty bands, which 15 threads share with little time left idle at the end,
// and large enough that priming each band with its dictionary and the sync
// flush at its end cost little time and size (0.1 % of the file).
constexpr std::uint64_t kBandBytes = kFastPngBandBytes;
// Filtered rows are handed to zlib in batches of about this size.
constexpr std::uint64_t kBatchBytes = 64u << 10;
// The method of a picture is chosen by compressing this many strips of rows,
// spread over it, each of about kSampleStripBytes, in both ways.
constexpr std::size_t kSampleStrips = 8;
constexpr std::uint64_t kSampleStripBytes = 64u << 10;
// The deflate window: each band starts with this much of what precedes it.
constexpr std::uint64_t kWindowBytes = 32u << 10;
// IDAT chunks carry at most this much of the zlib stream.
constexpr std::size_t kLargestChunkData = 1u << 20;
// zlib takes lengths as unsigned int; longer input goes in pieces.
constexpr std::size_t kLargestZlibPiece = 1u << 30;
// adler32_combine reads the second length modulo this prime only, so it is
// passed reduced, clear of a 32-bit z_off_t.
constexpr std::uint64_t kAdlerModulus = 65521;

// The zlib header: compression method 8 with a 32 KiB window, and the level
// class (fastest, fast, default, smallest) that decoders may show; the
// header's 16-bit value is a multiple of 31 as the format requires.
void ZlibHeader(int level, std::uint8_t out[2])
{
    out[0] = 0x78;
    out[1] = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
}

// A byte buffer that is not cleared when it grows: its bytes are always
// written before they are read, and what is never written is never touched.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t capacity) : bytes_(new std::uint8_t[capacity]), capacity_(capacity) {}

    std::uint8_t* Data() { return bytes_.get(); }
    std::uint8_t* End() { return bytes_.get() + size_; }
    std::size_t Size() const { return size_; }
    std::size_t Room() const { return capacity_ - size_; }
    std::size_t Capacity() const { return capacity_; }
    void Advance(std::size_t count) { size_ += count; }
    void Clear() { size_ = 0; }

    void Append(const void* bytes, std::size_t count)
    {
        Reserve(count);
        std::memcpy(End(), bytes, count);
        size_ += count;
    }

    // Makes room for at least `count` more bytes.
    void Reserve(std::size_t count)
    {
        if (Room() >= count) return;
        const std::size_t capacity = std::max(size_ + count, capacity_ + capacity_ / 2);
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
        std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// How the rows of a picture are filtered and deflated. Most pictures do best
// with each row's filter chosen on its own and zlib's run-length strategy,
// which zlib made for filtered image data and which is faster than its
// level 1. Pictures decoded from block compression (DXT) hold a few exact
// colours in every 4 x 4 block: filters turn those repeats into differences
// that differ from pixel to pixel, and the rows compress far better as they
// are, with level 1's string matching.
//
// At a zlib level chosen by the user both ways use string matching at that
// level, and zlib's largest hash tables (memory level 9).
struct Method {
    bool adaptiveFilters;
    int strategy;
    int level;
    int memoryLevel;

    bool operator==(const Method&) const = default;
};
constexpr Method kFilteredRuns{true, Z_RLE, 1, 8};
constexpr Method kUnfilteredMatches{false, Z_DEFAULT_STRATEGY, 1, 8};

// The two ways a picture may be compressed at a level: filtered first.
struct Methods {
    Method filtered;
    Method unfiltered;
};

Methods MethodsFor(int level)
{
    if (level == kFastPngOwnMethod) return {kFilteredRuns, kUnfilteredMatches};
    return {{true, Z_DEFAULT_STRATEGY, level, 9}, {false, Z_DEFAULT_STRATEGY, level, 9}};
}

// Rows of the picture that one task has loaded: rows [first, ...) from
// `span`.
struct RowWindow {
    RowSpan span;
    std::size_t first = 0;

    const std::uint8_t* Row(std::size_t y) const { return span.pixels + (y - first) * span.stride; }
    // nullptr above the first row of the picture.
    const std::uint8_t* Above(std::size_t y) const { return y == 0 ? nullptr : Row(y - 1); }
};

// The sizes that fix the bands, and the method of the whole picture.
struct Layout {
    const PictureRows* rows;
    std::size_t rowBytes;       // width x channels
    std::size_t filteredRow;    // rowBytes + 1: the filter type leads each row
    int channels;
    std::size_t height;
    std::size_t rowsPerBand;
    std::size_t bandCount;
    Method method;

    // Loads rows [first, end) into `scratch` where they are made on request.
    // A row can only be filtered with the one above it in the window.
    RowWindow Load(std::size_t first, std::size_t end, std::vector<std::uint8_t>& scratch) const
    {
        return RowWindow{rows->Load(first, end, scratch), first};
    }

    std::size_t FirstRow(std::size_t band) const { return band * rowsPerBand; }
    // The rows before a band that make its dictionary.
    std::size_t RowsBack(std::size_t band) const
    {
        return std::min<std::size_t>(FirstRow(band), (kWindowBytes + filteredRow - 1) / filteredRow);
    }
    // The first row a band loads: those of its dictionary and the row above
    // the first of them.
    std::size_t WindowFirst(std::size_t band) const
    {
        const std::size_t first = FirstRow(band) - RowsBack(band);
        return first == 0 ? 0 : first - 1;
    }
};

// One band's part of the file: complete IDAT chunks, and the checksum and
// length of the filtered bytes they hold.
struct EncodedBand {
    bool ok = false;
    std::vector<std::uint8_t> chunks;
    std::uint32_t adler = 1;
    std::uint64_t filteredBytes = 0;
};

class DeflateStream {
public:
    explicit DeflateStream(const Method& method) : method_(method)
    {
        const int status = deflateInit2(&stream_, method.level, Z_DEFLATED, -15, method.memoryLevel, method.strategy);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        ready_ = status == Z_OK;
    }
    ~DeflateStream()
    {
        if (ready_) deflateEnd(&stream_);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool Ready() const { return ready_; }
    const Method& Of() const { return method_; }

    // Back to the state of a new stream, in the memory it has.
    bool Reset() { return ready_ && deflateReset(&stream_) == Z_OK; }

    bool SetDictionary(const std::uint8_t* bytes, std::size_t count)
    {
        return deflateSetDictionary(&stream_, bytes, static_cast<uInt>(count)) == Z_OK;
    }

    // Compresses `count` bytes onto the end of `out`; `flush` as deflate()'s.
    bool Deflate(const std::uint8_t* bytes, std::size_t count, int flush, ByteBuffer& out)
    {
        do {
            const std::size_t piece = std::min(count, kLargestZlibPiece);
            const int pieceFlush = piece == count ? flush : Z_NO_FLUSH;
            stream_.next_in = const_cast<Bytef*>(bytes);
            stream_.avail_in = static_cast<uInt>(piece);
            for (;;) {
                out.Reserve(std::max<std::size_t>(piece / 4, 4096));
                const std::size_t room = std::min(out.Room(), kLargestZlibPiece);
                stream_.next_out = out.End();
                stream_.avail_out = static_cast<uInt>(room);
                const int status = deflate(&stream_, pieceFlush);
                out.Advance(room - stream_.avail_out);
                if (status == Z_STREAM_ERROR) return false;
                if (pieceFlush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) break;
            }
            bytes += piece;
            count -= piece;
        } while (count > 0);
        return true;
    }

private:
    Method method_;
    z_stream stream_{};
    bool ready_ = false;
};

// What the encoding of a band or a sample strip works in. The tasks of one
// picture pass these on to each other: buffers of these sizes, new for
// each task, come from the system as fresh pages, faulted in one by one and
// handed back with a flush of every thread's address translations, which
// with 15 threads at work made a large picture take 5 to 10 % longer.
struct Workspace {
    std::vector<std::uint8_t> rows;      // the rows a task loads
    std::vector<std::uint8_t> filtered;  // a dictionary, then batches of rows
    std::unique_ptr<ByteBuffer> out;
    std::unique_ptr<DeflateStream> stream;

    // An empty buffer of at least `capacity` bytes.
    ByteBuffer& Out(std::size_t capacity)
    {
        if (out && out->Capacity() >= capacity) {
            out->Clear();
        } else {
            out.reset();
            out = std::make_unique<ByteBuffer>(capacity);
        }
        return *out;
    }

    // A new stream of `method`; not Ready() when zlib refuses it.
    DeflateStream& Stream(const Method& method)
    {
        if (stream && stream->Of() == method && stream->Reset()) return *stream;
        stream.reset();
        stream = std::make_unique<DeflateStream>(method);
        return *stream;
    }
};

// The workspaces of one picture: at most one for each task running at once,
// all freed with the picture.
class Workspaces {
public:
    // A workspace for one task, given back when the lease ends.
    class Lease {
    public:
        explicit Lease(Workspaces& owner) : owner_(owner), space_(owner.Take()) {}
        ~Lease() { owner_.Give(std::move(space_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Workspace* operator->() const { return space_.get(); }

    private:
        Workspaces& owner_;
        std::unique_ptr<Workspace> space_;
    };

private:
    std::unique_ptr<Workspace> Take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            // Room to give it back, made now: giving back cannot fail.
            free_.reserve(made_ + 1);
            auto space = std::make_unique<Workspace>();
            ++made_;
            return space;
        }
        std::unique_ptr<Workspace> space = std::move(free_.back());
        free_.pop_back();
        return space;
    }

    void Give(std::unique_ptr<Workspace> space)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(space));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> free_;
    std::size_t made_ = 0;
};

// Turns the zlib bytes that follow the first 8 bytes of `out` into IDAT
// chunks: the room was left for one chunk header, which is filled in; longer
// data is cut into chunks of kLargestChunkData.
void MakeChunks(std::unique_ptr<ByteBuffer>& out)
{
    const std::size_t dataBytes = out->Size() - 8;
    if (dataBytes <= kLargestChunkData) {
        std::uint8_t* chunk = out->Data();
        PutBigEndian32(chunk, static_cast<std::uint32_t>(dataBytes));
        std::memcpy(chunk + 4, "IDAT", 4);
        std::uint8_t crc[4];
        PutBigEndian32(crc, Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), chunk + 4, dataBytes + 4));
        out->Append(crc, 4);
        return;
    }
    const std::size_t chunkCount = (dataBytes + kLargestChunkData - 1) / kLargestChunkData;
    auto chunks = std::make_unique<ByteBuffer>(dataBytes + 12 * chunkCount);
    for (std::size_t start = 0; start < dataBytes; start += kLargestChunkData) {
        const std::size_t length = std::min(kLargestChunkData, dataBytes - start);
        std::uint8_t header[8];
        PutBigEndian32(header, static_cast<std::uint32_t>(length));
        std::memcpy(header + 4, "IDAT", 4);
        chunks->Append(header, 8);
        chunks->Append(out->Data() + 8 + start, length);
        std::uint8_t crc[4];
        PutBigEndian32(crc, Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), chunks->End() - length - 4,
                                length + 4));
        chunks->Append(crc, 4);
    }
    out = std::move(chunks);
}

// Row y of a loaded window filtered as the picture's method has it: filter
// type and bytes.
class RowFilterer {
public:
    RowFilterer(const Layout& layout, const RowWindow& window)
        : layout_(layout), window_(window), filter_(layout.rowBytes, layout.channels)
    {
    }

    void Filter(std::size_t y, std::uint8_t* out)
    {
        if (layout_.method.adaptiveFilters) {
            filter_.Filter(window_.Row(y), window_.Above(y), out);
        } else {
            out[0] = 0;  // None
            std::memcpy(out + 1, window_.Row(y), layout_.rowBytes);
        }
    }

private:
    const Layout& layout_;
    const RowWindow& window_;
    PngRowFilter filter_;
};

// Filters rows [first, end) batch by batch and deflates them onto `out`,
// the last batch with `flush`; adds them to `adler`.
bool DeflateRows(const Layout& layout, RowFilterer& filterer, DeflateStream& stream, std::size_t first,
                 std::size_t end, int flush, ByteBuffer& out, std::uint32_t& adler, std::vector<std::uint8_t>& batch)
{
    const std::size_t rowsPerBatch = std::max<std::size_t>(1, kBatchBytes / layout.filteredRow);
    batch.resize(std::min(rowsPerBatch, end - first) * layout.filteredRow);
    for (std::size_t y = first; y < end;) {
        const std::size_t batchEnd = std::min(end, y + rowsPerBatch);
        std::uint8_t* at = batch.data();
        for (; y < batchEnd; ++y, at += layout.filteredRow) filterer.Filter(y, at);
        const std::size_t count = static_cast<std::size_t>(at - batch.data());
        adler = Adler(adler, batch.data(), count);
        if (!stream.Deflate(batch.data(), count, y < end ? Z_NO_FLUSH : flush, out)) return false;
    }
    return true;
}

std::size_t RowsBytes(const Layout& layout, std::size_t rows)
{
    return rows * layout.filteredRow;
}

// Filters and deflates one band. The first band carries the zlib header;
// every later one starts from the last 32 KiB of filtered bytes before it,
// filtered again here, which gives the same bytes as where they were first
// made. All but the last end with a sync flush so that the next band's
// deflate output follows on a byte boundary.
EncodedBand EncodeBand(const Layout& layout, std::size_t band, Workspaces& workspaces)
{
    EncodedBand result;
    const std::size_t first = layout.FirstRow(band);
    const std::size_t end = std::min(layout.height, first + layout.rowsPerBand);
    const bool last = end == layout.height;
    const std::size_t rowsBack = layout.RowsBack(band);
    const Workspaces::Lease space(workspaces);
    const RowWindow window = layout.Load(layout.WindowFirst(band), end, space->rows);
    RowFilterer filterer(layout, window);
    DeflateStream& stream = space->Stream(layout.method);
    if (!stream.Ready()) return result;

    if (first > 0) {
        std::vector<std::uint8_t>& before = space->filtered;
        before.resize(RowsBytes(layout, rowsBack));
        for (std::size_t i = 0; i < rowsBack; ++i) filterer.Filter(first - rowsBack + i, before.data() + i * layout.filteredRow);
        const std::size_t keep = std::min<std::size_t>(before.size(), kWindowBytes);
        if (!stream.SetDictionary(before.data() + before.size() - keep, keep)) return result;
    }

    const std::size_t bandBytes = RowsBytes(layout, end - first);
    ByteBuffer& out = space->Out(8 + 2 + bandBytes + bandBytes / 256 + 1024);
    out.Advance(8);  // the chunk header, filled in at the end
    if (first == 0) {
        std::uint8_t header[2];
        ZlibHeader(layout.method.level, header);
        out.Append(header, 2);
    }
    std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    if (!DeflateRows(layout, filterer, stream, first, end, last ? Z_FINISH : Z_SYNC_FLUSH, out, adler,
                     space->filtered)) {
        return result;
    }
    MakeChunks(space->out);
    result.ok = true;
    // Copied here, on the band's own thread, into a piece of the file.
    result.chunks.assign(space->out->Data(), space->out->Data() + space->out->Size());
    result.adler = adler;
    result.filteredBytes = bandBytes;
    return result;
}

// Compressed size of rows [first, end) on their own with `method`; 0 when
// zlib fails.
std::size_t SampleSize(Layout layout, Method method, std::size_t first, std::size_t end, Workspaces& workspaces)
{
    layout.method = method;
    const Workspaces::Lease space(workspaces);
    const RowWindow window = layout.Load(first == 0 ? 0 : first - 1, end, space->rows);
    RowFilterer filterer(layout, window);
    DeflateStream& stream = space->Stream(method);
    if (!stream.Ready()) return 0;
    const std::size_t bytes = RowsBytes(layout, end - first);
    ByteBuffer& out = space->Out(bytes + bytes / 256 + 1024);
    std::uint32_t adler = 1;
    if (!DeflateRows(layout, filterer, stream, first, end, Z_FINISH, out, adler, space->filtered)) return 0;
    return out.Size();
}

// The strips that choose a picture's method: kSampleStrips of them (fewer
// in a short picture), spread from the top row to the bottom one.
struct SampleStrips {
    std::size_t count;
    std::size_t rows;

    explicit SampleStrips(const Layout& layout)
    {
        const std::size_t rowsPerStrip = static_cast<std::size_t>(
            std::max<std::uint64_t>(1, kSampleStripBytes / static_cast<std::uint64_t>(layout.filteredRow)));
        count = std::min(kSampleStrips, (layout.height + rowsPerStrip - 1) / rowsPerStrip);
        rows = std::min(rowsPerStrip, layout.height);
    }

    std::size_t First(const Layout& layout, std::size_t strip) const
    {
        return count == 1 ? 0 : (layout.height - rows) * strip / (count - 1);
    }

    // Item 2s compresses strip s filtered, item 2s + 1 unfiltered.
    std::size_t Compress(const Layout& layout, const Methods& methods, std::size_t item, Workspaces& workspaces) const
    {
        const std::size_t first = First(layout, item / 2);
        return SampleSize(layout, item % 2 == 0 ? methods.filtered : methods.unfiltered, first, first + rows,
                          workspaces);
    }

    // The method whose strips are smaller in all; filtered rows when the two
    // tie or zlib failed on a strip.
    Method Choose(const std::vector<std::size_t>& sizes, const Methods& methods) const
    {
        std::size_t filtered = 0;
        std::size_t unfiltered = 0;
        for (std::size_t strip = 0; strip < count; ++strip) {
            if (sizes[2 * strip] == 0 || sizes[2 * strip + 1] == 0) return methods.filtered;
            filtered += sizes[2 * strip];
            unfiltered += sizes[2 * strip + 1];
        }
        return unfiltered < filtered ? methods.unfiltered : methods.filtered;
    }
};

// The method that compresses sample strips of the picture better. The
// strips depend on the picture alone.
Method ChooseMethod(const Layout& layout, const Methods& methods, ThreadPool& pool, Workspaces& workspaces)
{
    const SampleStrips strips(layout);
    std::vector<std::size_t> sizes(2 * strips.count);
    pool.ParallelFor(sizes.size(),
                     [&](std::size_t item) { sizes[item] = strips.Compress(layout, methods, item, workspaces); });
    return strips.Choose(sizes, methods);
}

// Hands the bands' chunks to the sink in order, each once it is final (its
// chunks are what the file holds and nothing changes them again), on the
// thread that makes the next one final; one thread at a time. The file's
// start goes with the first band: a sink that writes a file creates it
// then, beside the bands, not before them.
class BandSender {
public:
    BandSender(const PngPieceSink& sink, std::vector<EncodedBand>& bands, std::vector<std::uint8_t> start)
        : sink_(sink), bands_(bands), final_(bands.size(), 0), start_(std::move(start))
    {
    }

    void Final(std::size_t band)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        final_[band] = 1;
        // The thread that sends now also sends this band when its turn comes.
        if (sending_) return;
        sending_ = true;
        for (;;) {
            std::vector<std::vector<std::uint8_t>> ready;
            // A band that failed ends the file here.
            for (; next_ < final_.size() && final_[next_] && bands_[next_].ok; ++next_) {
                if (next_ == 0) ready.push_back(std::move(start_));
                ready.push_back(std::move(bands_[next_].chunks));
            }
            if (ready.empty()) break;
            lock.unlock();
            try {
                sink_(ready);
            } catch (...) {
                lock.lock();
                sending_ = false;
                throw;
            }
            lock.lock();
        }
        sending_ = false;
    }

    // Once no band is being encoded: whether every band was sent.
    bool AllSent()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return next_ == final_.size();
    }

private:
    const PngPieceSink& sink_;
    std::vector<EncodedBand>& bands_;
    std::mutex mutex_;
    std::vector<char> final_;
    std::vector<std::uint8_t> start_;
    std::size_t next_ = 0;
    bool sending_ = false;
};

// The bands of a picture whose rows arrive from the top down, encoded while
// they arrive: choosing the method first would wait for the last rows,
// since the strips reach the bottom of the picture.
//
// The two compressions of the top strip come first. Each band, before it
// starts, compresses the strips whose rows have arrived by then, and the
// last of them chooses the method as ChooseMethod would. Until then bands
// start with the method that the strips compressed so far prefer, or with
// filtered rows while the top one is still being compressed (waiting for it
// would keep all other threads idle). Bands that were given the other
// method are compressed again as soon as it is chosen, before the bands
// still to begin, so every band ends with the chosen method and the bytes
// are those of ChooseMethod.
class BandsAsRowsArrive {
public:
    BandsAsRowsArrive(Layout& layout, const Methods& methods, std::vector<EncodedBand>& bands, Workspaces& workspaces,
                      BandSender& sender)
        : layout_(layout),
          methods_(methods),
          workspaces_(workspaces),
          sender_(sender),
          strips_(layout),
          bands_(bands),
          sizes_(2 * strips_.count, 0),
          claimed_(sizes_.size(), 0),
          compressed_(sizes_.size(), 0),
          guessed_(bands.size(), 0),
          stale_(bands.size(), 0),
          done_(bands.size(), 0)
    {
    }

    void Encode(ThreadPool& pool)
    {
        // The first item, and so the first thread, makes the rows arrive;
        // where other threads are free, the next ones help it before the
        // bands begin.
        const std::size_t helps = pool.ThreadCount() > 1 ? layout_.rows->ArrivalHelps() : 0;
        pool.ParallelFor(1 + helps + bands_.size(), [&](std::size_t item) {
            if (item == 0)
                layout_.rows->Arrive();
            else if (item <= helps)
                layout_.rows->HelpArrival(item - 1);
            else
                EncodeOne(item - 1 - helps);
        });
        // Strips whose rows came after the last band started.
        std::vector<std::size_t> left;
        for (std::size_t item = 0; item < claimed_.size(); ++item)
            if (Claim(item)) left.push_back(item);
        pool.ParallelFor(left.size(), [&](std::size_t at) { CompressStrip(left[at]); });
        layout_.method = method_;
        // Bands begun with the wrong method that no band has taken again.
        pool.ParallelFor(redo_.size() - nextRedo_, [&](std::size_t) { RedoOne(); });
    }

private:
    void EncodeOne(std::size_t band)
    {
        CompressTopStrip();
        CompressArrivedStrips();
        // Bands to do again come first: the file is written in band order,
        // and the rows they need go back only once they are done.
        while (RedoOne()) {
        }
        Layout mine = layout_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            mine.method = Chosen() ? method_ : guess_;
            if (!Chosen()) guessed_[band] = guess_ == methods_.filtered ? kGuessedFiltered : kGuessedUnfiltered;
        }
        EncodedBand encoded = EncodeBand(mine, band, workspaces_);
        std::size_t rowsDone = 0;
        bool final = false;
        bool again = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Done with a guess that turned out wrong: the memory goes back
            // now, and the band is done again here at once.
            again = Chosen() && mine.method != method_;
            if (again) std::vector<std::uint8_t>().swap(encoded.chunks);
            final = Chosen() && mine.method == method_;
            bands_[band] = std::move(encoded);
            done_[band] = 1;
            while (firstNotDone_ < done_.size() && done_[firstNotDone_]) ++firstNotDone_;
            rowsDone = RowsDone();
        }
        if (rowsDone > 0) layout_.rows->Done(rowsDone);
        if (final) sender_.Final(band);
        if (again) Redo(band);
    }

    // Takes a band that was done with the wrong method and does it again;
    // false when there is none.
    bool RedoOne()
    {
        std::size_t band = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (nextRedo_ == redo_.size()) return false;
            band = redo_[nextRedo_++];
        }
        Redo(band);
        return true;
    }

    // Encodes a band again with the chosen method, which is final.
    void Redo(std::size_t band)
    {
        Layout chosen = layout_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            chosen.method = method_;
        }
        EncodedBand encoded = EncodeBand(chosen, band, workspaces_);
        std::size_t rowsDone = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            bands_[band] = std::move(encoded);
            stale_[band] = 0;
            while (firstStale_ < stale_.size() && !stale_[firstStale_]) ++firstStale_;
            rowsDone = RowsDone();
        }
        if (rowsDone > 0) layout_.rows->Done(rowsDone);
        sender_.Final(band);
    }

    // With the lock held: the rows from the top that no band or strip will
    // load again. Until the method is chosen, any strip or guessed band may
    // still need any row; a band that guessed wrong needs its rows again
    // until it is done again.
    std::size_t RowsDone() const
    {
        if (!Chosen()) return 0;
        const std::size_t band = std::min(firstNotDone_, firstStale_);
        return band == bands_.size() ? layout_.height : layout_.WindowFirst(band);
    }

    // With the lock held: the method that the strips compressed both ways
    // so far prefer, as Choose weighs them all. One strip can mislead: the
    // top of a photograph is often sky, which filters well where the rest
    // does not, and every band begun with the wrong method is done again.
    Method GuessSoFar() const
    {
        std::size_t filtered = 0;
        std::size_t unfiltered = 0;
        for (std::size_t strip = 0; strip < strips_.count; ++strip) {
            if (!compressed_[2 * strip] || !compressed_[2 * strip + 1]) continue;
            if (sizes_[2 * strip] == 0 || sizes_[2 * strip + 1] == 0) return methods_.filtered;
            filtered += sizes_[2 * strip];
            unfiltered += sizes_[2 * strip + 1];
        }
        return unfiltered < filtered ? methods_.unfiltered : methods_.filtered;
    }

    // With the lock held: whether every strip is compressed.
    bool Chosen() const { return stripsLeft_ == 0; }

    // With the lock held, once the method is chosen: whether the band was
    // begun with the other one.
    bool GuessedWrong(std::size_t band) const
    {
        if (guessed_[band] == kNotGuessed) return false;
        return (guessed_[band] == kGuessedFiltered ? methods_.filtered : methods_.unfiltered) != method_;
    }

    // Whether this thread takes the strip item, which no other has.
    bool Claim(std::size_t item)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (claimed_[item]) return false;
        claimed_[item] = 1;
        return true;
    }

    // The top strip's two compressions, each by the first band to get here.
    void CompressTopStrip()
    {
        for (std::size_t item = 0; item < 2; ++item)
            if (Claim(item)) CompressStrip(item);
    }

    void CompressArrivedStrips()
    {
        const std::size_t ready = layout_.rows->RowsReady();
        for (std::size_t item = 2; item < claimed_.size(); ++item) {
            if (strips_.First(layout_, item / 2) + strips_.rows > ready) break;
            if (Claim(item)) CompressStrip(item);
        }
    }

    void CompressStrip(std::size_t item)
    {
        // The rows never came, or memory ran out: the work ends with the
        // exception, which leaves the bands as they are.
        const std::size_t size = strips_.Compress(layout_, methods_, item, workspaces_);
        // The bands done before the choice that it makes final.
        std::vector<std::size_t> final;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            sizes_[item] = size;
            compressed_[item] = 1;
            if (compressed_[item ^ 1]) guess_ = GuessSoFar();
            if (--stripsLeft_ != 0) return;
            method_ = strips_.Choose(sizes_, methods_);
            // A wrong band still being encoded is done again by its thread
            // when it ends; those that have ended wait for the next threads.
            for (std::size_t band = 0; band < bands_.size(); ++band) {
                if (!GuessedWrong(band)) {
                    if (done_[band]) final.push_back(band);
                    continue;
                }
                stale_[band] = 1;
                firstStale_ = std::min(firstStale_, band);
                if (!done_[band]) continue;
                redo_.push_back(band);
                std::vector<std::uint8_t>().swap(bands_[band].chunks);
            }
        }
        for (std::size_t band : final) sender_.Final(band);
    }

    Layout& layout_;
    const Methods& methods_;
    Workspaces& workspaces_;
    BandSender& sender_;
    const SampleStrips strips_;
    std::vector<EncodedBand>& bands_;

    static constexpr char kNotGuessed = 0;
    static constexpr char kGuessedFiltered = 1;
    static constexpr char kGuessedUnfiltered = 2;

    std::mutex mutex_;
    std::vector<std::size_t> sizes_;
    std::vector<char> claimed_;
    std::size_t stripsLeft_ = sizes_.size();
    // The strip items compressed so far.
    std::vector<char> compressed_;
    Method guess_ = methods_.filtered;
    // The method, once every strip is compressed.
    Method method_ = methods_.filtered;
    // The method each band started before the choice was given. Once the
    // method is chosen: the bands given the wrong one that are not done
    // again yet, and the first of them; those that had ended by then, in
    // order, and the next to be taken.
    std::vector<char> guessed_;
    std::vector<char> stale_;
    std::size_t firstStale_ = SIZE_MAX;
    std::vector<std::size_t> redo_;
    std::size_t nextRedo_ = 0;
    // Bands encoded, and the first that is not.
    std::vector<char> done_;
    std::size_t firstNotDone_ = 0;
};

// The pieces of a file as one buffer.
std::vector<std::uint8_t> Joined(std::vector<std::vector<std::uint8_t>> pieces)
{
    std::size_t total = 0;
    for (const std::vector<std::uint8_t>& piece : pieces) total += piece.size();
    std::vector<std::uint8_t> file;
    file.reserve(total);
    for (std::vector<std::uint8_t>& piece : pieces) {
        file.insert(file.end(), piece.begin(), piece.end());
        std::vector<std::uint8_t>().swap(piece);
    }
    return file;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> EncodeFastPngPieces(const PngPixels& pixels, ThreadPool& pool, int level)
{
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4) {
        return {};
    }
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(pixels.width) * static_cast<std::uint64_t>(pixels.channels);
    const std::uint64_t height = static_cast<std::uint64_t>(pixels.height);
    const std::uint64_t stride = pixels.stride;
    if (stride < rowBytes) return {};
    // The last row needs only its own bytes; every row before it a stride.
    if (height - 1 > (std::numeric_limits<std::uint64_t>::max() - rowBytes) / stride) return {};
    if ((height - 1) * stride + rowBytes > pixels.size) return {};
    const MemoryRows rows(pixels.data, static_cast<std::size_t>(stride));
    return EncodeFastPngPieces(PngPicture{&rows, pixels.width, pixels.height, pixels.channels}, pool, level);
}

std::vector<std::uint8_t> EncodeFastPng(const PngPixels& pixels, ThreadPool& pool, int level)
{
    return Joined(EncodeFastPngPieces(pixels, pool, level));
}

std::vector<std::uint8_t> EncodeFastPng(const PngPicture& picture, ThreadPool& pool, int level)
{
    return Joined(EncodeFastPngPieces(picture, pool, level));
}

std::vector<std::vector<std::uint8_t>> EncodeFastPngPieces(const PngPicture& picture, ThreadPool& pool, int level)
{
    std::vector<std::vector<std::uint8_t>> pieces;
    const auto keep = [&pieces](std::vector<std::vector<std::uint8_t>>& sent) {
        for (std::vector<std::uint8_t>& piece : sent) pieces.push_back(std::move(piece));
    };
    if (!EncodeFastPngInto(picture, pool, level, keep)) return {};
    return pieces;
}

bool EncodeFastPngInto(const PngPicture& picture, ThreadPool& pool, int level, const PngPieceSink& sink)
{
    if (!picture.rows || picture.width <= 0 || picture.height <= 0 || picture.channels < 1 || picture.channels > 4 ||
        level < kFastPngOwnMethod || level > kFastPngSmallestLevel) {
        return false;
    }
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.channels);
    // A filtered row, and a band of them, must fit a size_t; the compressed
    // file is made of bands and fails on memory, not on arithmetic, when it
    // grows too large.
    const std::uint64_t filteredRow = rowBytes + 1;
    if (filteredRow > std::numeric_limits<std::size_t>::max() / 4) return false;

    const Methods methods = MethodsFor(level);
    Layout layout{};
    layout.method = methods.filtered;
    layout.rows = picture.rows;
    layout.rowBytes = static_cast<std::size_t>(rowBytes);
    layout.filteredRow = static_cast<std::size_t>(filteredRow);
    layout.channels = picture.channels;
    layout.height = static_cast<std::size_t>(picture.height);
    layout.rowsPerBand = static_cast<std::size_t>(std::max<std::uint64_t>(1, kBandBytes / filteredRow));
    layout.bandCount = (layout.height + layout.rowsPerBand - 1) / layout.rowsPerBand;

    std::vector<EncodedBand> bands(layout.bandCount);
    Workspaces workspaces;
    // The height is at least 1, so there is a first band to send the
    // start with.
    BandSender sender(sink, bands, PngStart(picture.width, picture.height, picture.channels));
    // Running out of memory is not the pixels' fault: std::bad_alloc goes to
    // the caller, which says so.
    if (picture.rows->ArriveTopDown()) {
        BandsAsRowsArrive(layout, methods, bands, workspaces, sender).Encode(pool);
    } else {
        layout.method = ChooseMethod(layout, methods, pool, workspaces);
        pool.ParallelFor(layout.bandCount, [&](std::size_t band) {
            bands[band] = EncodeBand(layout, band, workspaces);
            sender.Final(band);
        });
    }
    if (!sender.AllSent()) return false;

    std::uint32_t adler = 1;
    for (const EncodedBand& band : bands) {
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes % kAdlerModulus)));
    }
    std::vector<std::vector<std::uint8_t>> end(1);
    std::uint8_t checksum[4];
    PutBigEndian32(checksum, adler);
    AppendPngChunk(end.front(), "IDAT", checksum, sizeof checksum);
    AppendPngChunk(end.front(), "IEND", nullptr, 0);
    sink(end);
    return true;
}

}  // namespace PKG
