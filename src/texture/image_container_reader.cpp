#include "texture/image_container_reader.h"

#include <algorithm>
#include <new>
#include <string>

#include "io/fault_in.h"
#include "io/thread_pool.h"
#include "texture/lz4_decompress.h"

namespace PKG {
namespace {

// A first mipmap smaller than this is decoded as it is read: its decoding
// takes too little time to be worth sharing.
constexpr std::size_t kSmallestStreamed = std::size_t{4} << 20;
// A kept LZ4 block read from a file is read on the pool from this size on.
constexpr std::size_t kSmallestHeld = std::size_t{1} << 20;
// With its check left for later and threads to run it beside the
// conversion, a checked block of this size or more in a file is read then.
constexpr std::size_t kSmallestReadLater = std::size_t{64} << 10;

void Truncated(Outcome& outcome)
{
    outcome.Fail("truncated texture");
}

// What becomes of one mipmap's bytes: kept in the mipmap, checked and
// dropped (an LZ4 block is read into `stored`, reused from mipmap to
// mipmap, and checked without storing what it decodes to), or passed over
// unread.
// With inPlace, the bytes of a reader over memory are not copied: a kept
// mipmap's go to TexMipmap::inPlace, a checked block's to `storedInPlace`.
struct MipmapData {
    enum class Use { Keep, Check, Skip } use = Use::Keep;
    std::vector<std::uint8_t>* stored = nullptr;
    bool inPlace = false;
    const std::uint8_t** storedInPlace = nullptr;
    // Where a checked block read from a file is left to be read when it is
    // checked; null where it is read now.
    std::shared_ptr<BinaryReader>* storedInFile = nullptr;
    // Threads that fault in the memory of a kept mipmap, read from a file or
    // decompressed.
    ThreadPool* pool = nullptr;
};

MipmapData DataFor(MipmapBytes bytes)
{
    MipmapData data;
    data.use = bytes == MipmapBytes::Skip ? MipmapData::Use::Skip : MipmapData::Use::Keep;
    return data;
}

// A mipmap's bytes: the stored length is checked against the file before any
// memory is set aside for it. Uncompressed bytes that are only checked need
// no reading.
void ReadMipmapData(BinaryReader& reader, TexMipmap& mipmap, Outcome& outcome, const MipmapData& data)
{
    const std::uint32_t length = static_cast<std::uint32_t>(reader.ReadInt32());
    if (reader.Failed() || length > reader.Remaining()) return Truncated(outcome);
    mipmap.storedLength = length;
    mipmap.storedAt = static_cast<std::uint64_t>(reader.Tell());
    if (data.use == MipmapData::Use::Skip || (data.use == MipmapData::Use::Check && !mipmap.isLz4Compressed)) {
        reader.Seek(static_cast<std::uint64_t>(reader.Tell()) + length);
        return;
    }
    if (data.use == MipmapData::Use::Check && data.storedInFile && !reader.File().empty() &&
        length >= kSmallestReadLater) {
        *data.storedInFile = reader.Section(mipmap.storedAt, length);
        reader.Seek(mipmap.storedAt + length);
        return;
    }
    if (data.inPlace) {
        if (const std::uint8_t* bytes = reader.ReadInPlace(length)) {
            if (data.use == MipmapData::Use::Check) {
                *data.storedInPlace = bytes;
            } else {
                mipmap.inPlace = bytes;
                mipmap.inPlaceSize = length;
            }
            return;
        }
    }
    if (data.use == MipmapData::Use::Keep && mipmap.isLz4Compressed && !reader.File().empty() && data.pool &&
        data.pool->ThreadCount() > 1 && length >= kSmallestHeld) {
        // A vector would clear its memory first, on this thread: faulted in
        // and cleared there, 9 MB took 2 ms before the threads could read.
        // Read fresh, its pages are faulted in by the threads that read it.
        mipmap.held = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[length]);
        mipmap.inPlaceSize = reader.ReadIntoOnPool(reinterpret_cast<char*>(mipmap.held.get()), length, data.pool);
        mipmap.inPlace = mipmap.held.get();
        return;
    }
    std::vector<std::uint8_t>& target = data.use == MipmapData::Use::Check ? *data.stored : mipmap.data;
    if (data.use == MipmapData::Use::Keep && target.empty())
        SizeForWholeWrite(target, length, data.pool);
    else if (target.size() < length || data.use == MipmapData::Use::Keep)
        target.resize(length);
    reader.ReadIntoOnPool(reinterpret_cast<char*>(target.data()), length, data.pool);
}

TexMipmap ReadV1(BinaryReader& reader, Outcome& outcome, const MipmapData& data)
{
    TexMipmap mipmap;
    mipmap.width = reader.ReadInt32();
    mipmap.height = reader.ReadInt32();
    ReadMipmapData(reader, mipmap, outcome, data);
    return mipmap;
}

TexMipmap ReadV2V3(BinaryReader& reader, Outcome& outcome, const MipmapData& data)
{
    TexMipmap mipmap;
    mipmap.width = reader.ReadInt32();
    mipmap.height = reader.ReadInt32();
    mipmap.isLz4Compressed = reader.ReadInt32() == 1;
    mipmap.decompressedSize = reader.ReadInt32();
    ReadMipmapData(reader, mipmap, outcome, data);
    return mipmap;
}

TexMipmap ReadV4(BinaryReader& reader, Outcome& outcome, const MipmapData& data)
{
    // A parameter cut short by the end of the file is not reported as a
    // wrong one: the record's data length check reports the truncation.
    const std::int32_t param1 = reader.ReadInt32();
    if (param1 != 1 && !reader.Failed()) outcome.Warn("ReadMipmapV4 unknow param1: " + std::to_string(param1));
    const std::int32_t param2 = reader.ReadInt32();
    if (param2 != 2 && !reader.Failed()) outcome.Warn("ReadMipmapV4 unknow param2: " + std::to_string(param2));
    reader.ReadNString(-1);
    const std::int32_t param3 = reader.ReadInt32();
    if (param3 != 1 && !reader.Failed()) outcome.Warn("ReadMipmapV4 unknow param3: " + std::to_string(param3));
    return ReadV2V3(reader, outcome, data);
}

// The reading of one container: which mipmaps are kept, and the buffers
// that the others are checked in.
class ContainerReading {
public:
    explicit ContainerReading(MipmapBytes bytes, Lz4Checks checks = Lz4Checks::AsRead,
                              InPlaceBytes inPlace = InPlaceBytes::Never, ThreadPool* pool = nullptr,
                              Lz4Streaming streaming = Lz4Streaming::Never)
        : bytes_(bytes),
          checks_(checks),
          inPlace_(inPlace == InPlaceBytes::WhereInMemory),
          pool_(pool),
          streaming_(streaming)
    {
    }

    bool ChecksLater() const { return checks_ == Lz4Checks::Later; }

    // Whether this kept LZ4 mipmap is left to decode while it is used.
    bool Streams(std::size_t image, std::size_t mipmap, const TexMipmap& record) const
    {
        return streaming_ == Lz4Streaming::FirstPicture && bytes_ == MipmapBytes::FirstMipmap && ChecksLater() &&
               image == 0 && mipmap == 0 && DecodesToPicture(record.format) &&
               record.decompressedSize >= 0 && static_cast<std::size_t>(record.decompressedSize) >= kSmallestStreamed;
    }
    std::vector<LaterLz4Check>& Later() { return later_; }

    MipmapData For(std::size_t image, std::size_t mipmap)
    {
        storedInPlace_ = nullptr;
        storedInFile_.reset();
        MipmapData data{MipmapData::Use::Keep, &stored_, inPlace_, &storedInPlace_, nullptr, pool_};
        if (ChecksLater() && pool_ && pool_->ThreadCount() > 1) data.storedInFile = &storedInFile_;
        switch (bytes_) {
        case MipmapBytes::Read: break;
        case MipmapBytes::FirstMipmap:
            if (image != 0 || mipmap != 0) data.use = MipmapData::Use::Check;
            break;
        case MipmapBytes::FirstImage:
            if (image != 0) data.use = MipmapData::Use::Check;
            break;
        case MipmapBytes::Skip: data.use = MipmapData::Use::Skip; break;
        }
        return data;
    }

private:
    MipmapBytes bytes_;
    Lz4Checks checks_;
    bool inPlace_;
    ThreadPool* pool_;
    Lz4Streaming streaming_;
    // Where a checked block lies when it was read in place; else null.
    const std::uint8_t* storedInPlace_ = nullptr;
    std::shared_ptr<BinaryReader> storedInFile_;
    // With checks left for later, each block is moved out of here into its
    // check, and the next one starts empty.
    std::vector<std::uint8_t> stored_;
    std::vector<LaterLz4Check> later_;
};

TexImage ReadImageOf(BinaryReader& reader, const TexImageContainer& container, std::int32_t textureFormat,
                     Outcome& outcome, ContainerReading& reading, std::size_t imageIndex)
{
    TexImage image;
    const std::int32_t mipmapCount = reader.ReadInt32();
    if (reader.Failed()) {
        Truncated(outcome);
        return image;
    }
    Said<MipmapFormat> format = ResolveMipmapFormat(container.imageFormat, textureFormat);
    outcome.Then(std::move(format.outcome));
    if (mipmapCount <= 0) return image;

    const std::uint64_t recordSize = MinimumMipmapRecordSize(container.version);
    if (recordSize == 0) {
        // Records of an unknown version hold no bytes, so every one of them
        // would be the same empty mipmap: one stands for them all.
        TexMipmap empty;
        empty.format = format.value;
        image.mipmaps.push_back(std::move(empty));
        return image;
    }
    if (static_cast<std::uint64_t>(mipmapCount) > reader.Remaining() / recordSize) {
        Truncated(outcome);
        return image;
    }
    image.mipmaps.reserve(static_cast<std::size_t>(mipmapCount));
    for (std::int32_t i = 0; i < mipmapCount; ++i) {
        const MipmapData data = reading.For(imageIndex, static_cast<std::size_t>(i));
        TexMipmap mipmap = container.version == 1   ? ReadV1(reader, outcome, data)
                           : container.version == 4 ? ReadV4(reader, outcome, data)
                                                    : ReadV2V3(reader, outcome, data);
        if (!outcome.Ok()) return image;
        mipmap.format = format.value;
        if (mipmap.isLz4Compressed && data.use == MipmapData::Use::Skip) {
            if (!Lz4SizeIsPossible(mipmap.storedLength, mipmap.decompressedSize)) {
                outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
                return image;
            }
        } else if (mipmap.isLz4Compressed && data.use == MipmapData::Use::Check) {
            // A size no block of this length can reach fails here either way.
            const bool possible = Lz4SizeIsPossible(mipmap.storedLength, mipmap.decompressedSize);
            const std::uint8_t* block = *data.storedInPlace ? *data.storedInPlace : data.stored->data();
            if (possible && reading.ChecksLater()) {
                LaterLz4Check check;
                if (data.storedInFile && *data.storedInFile) {
                    check.source = std::move(*data.storedInFile);
                } else if (*data.storedInPlace) {
                    check.inPlace = block;
                    check.inPlaceSize = mipmap.storedLength;
                } else {
                    check.block = std::move(*data.stored);
                    data.stored->clear();
                }
                check.decompressedSize = mipmap.decompressedSize;
                check.linesBefore = outcome.lines.size();
                reading.Later().push_back(std::move(check));
            } else if (!Lz4BlockDecodes(block, mipmap.storedLength, mipmap.decompressedSize)) {
                outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
                return image;
            }
            mipmap.isLz4Compressed = false;
        } else if (mipmap.isLz4Compressed && reading.Streams(imageIndex, static_cast<std::size_t>(i), mipmap) &&
                   Lz4SizeIsPossible(mipmap.ByteCount(), mipmap.decompressedSize)) {
            const std::size_t blockSize = mipmap.ByteCount();
            auto streamed = std::make_shared<StreamedLz4Block>(std::move(mipmap.data), mipmap.inPlace, blockSize,
                                                               static_cast<std::size_t>(mipmap.decompressedSize),
                                                               std::move(mipmap.held));
            LaterLz4Check check;
            check.streamed = streamed;
            check.linesBefore = outcome.lines.size();
            reading.Later().push_back(std::move(check));
            mipmap.data = {};
            mipmap.inPlace = nullptr;
            mipmap.inPlaceSize = 0;
            mipmap.streamed = std::move(streamed);
            mipmap.isLz4Compressed = false;
        } else if (mipmap.isLz4Compressed) {
            std::optional<std::vector<std::uint8_t>> decompressed =
                Lz4Decompress(mipmap.Bytes(), mipmap.ByteCount(), mipmap.decompressedSize, data.pool);
            if (!decompressed) {
                outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
                return image;
            }
            mipmap.data = std::move(*decompressed);
            mipmap.inPlace = nullptr;
            mipmap.inPlaceSize = 0;
            mipmap.held.reset();
            mipmap.isLz4Compressed = false;
        }
        image.mipmaps.push_back(std::move(mipmap));
    }
    return image;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::uint64_t MinimumMipmapRecordSize(std::int32_t version)
{
    switch (version) {
    case 1: return 12;
    case 2:
    case 3: return 20;
    case 4: return 33;
    default: return 0;
    }
}

std::optional<std::int32_t> ContainerVersion(const std::string& magic)
{
    if (magic.size() < 4) return std::nullopt;
    const std::string digits = magic.substr(4, 4);
    std::size_t i = 0;
    while (i < digits.size() && IsSpace(digits[i])) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    const std::size_t firstDigit = i;
    std::int32_t value = 0;
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') value = value * 10 + (digits[i++] - '0');
    if (i == firstDigit) return std::nullopt;
    return negative ? -value : value;
}

TexImageContainer ReadImageContainer(BinaryReader& reader, std::int32_t textureFormat, Outcome& outcome,
                                     MipmapBytes bytes, Lz4Checks checks, InPlaceBytes inPlace, ThreadPool* pool,
                                     Lz4Streaming streaming)
{
    TexImageContainer container;
    container.magic = reader.ReadNString(-1);
    const std::int32_t imageCount = reader.ReadInt32();
    // A magic cut short by the end of the file is no unknown magic.
    if (reader.Failed()) {
        Truncated(outcome);
        return container;
    }
    if (container.magic == "TEXB0001" || container.magic == "TEXB0002") {
        // These store no image format.
    } else if (container.magic == "TEXB0003") {
        container.imageFormat = reader.ReadInt32();
    } else if (container.magic == "TEXB0004") {
        const std::int32_t storedFormat = reader.ReadInt32();
        const std::int32_t videoFlag = reader.ReadInt32();
        container.imageFormat = storedFormat == -1 && videoFlag != 0 ? 35 : storedFormat;
    } else {
        outcome.Warn("bad image format");
    }
    const std::optional<std::int32_t> version = ContainerVersion(container.magic);
    if (!version) {
        outcome.Fail("bad texture container magic");
        return container;
    }
    container.version = *version;
    if (container.version == 4 && container.imageFormat != 35) container.version = 3;
    if (reader.Failed()) {
        Truncated(outcome);
        return container;
    }

    if (imageCount <= 0) return container;
    // Every image holds at least its mipmap count.
    if (static_cast<std::uint64_t>(imageCount) > reader.Remaining() / 4) {
        Truncated(outcome);
        return container;
    }
    container.images.reserve(static_cast<std::size_t>(imageCount));
    ContainerReading reading(bytes, checks, inPlace, pool, streaming);
    try {
        for (std::int32_t i = 0; i < imageCount && outcome.Ok(); ++i)
            container.images.push_back(
                ReadImageOf(reader, container, textureFormat, outcome, reading, static_cast<std::size_t>(i)));
    } catch (const std::bad_alloc&) {
        // A bad block left for later would have ended the reading before
        // memory ran out.
        if (const std::optional<Lz4CheckFailure> failure = RunLz4Checks(reading.Later())) {
            FailAtLz4Check(reading.Later()[failure->index], *failure, outcome);
            return container;
        }
        throw;
    }
    container.laterChecks = std::move(reading.Later());
    // Reading failed after the blocks left for later: had they been checked
    // as they were read, a bad one would have ended it first.
    if (!outcome.Ok() && !container.laterChecks.empty()) {
        if (const std::optional<Lz4CheckFailure> failure = RunLz4Checks(container.laterChecks))
            FailAtLz4Check(container.laterChecks[failure->index], *failure, outcome);
        container.laterChecks.clear();
    }
    return container;
}

std::optional<Lz4CheckFailure> RunLz4Checks(const std::vector<LaterLz4Check>& checks)
{
    std::vector<std::uint8_t> read;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const LaterLz4Check& check = checks[i];
        if (check.streamed) {
            if (!check.streamed->Finish()) return Lz4CheckFailure{i, false};
            continue;
        }
        try {
            const std::uint8_t* block = check.Block();
            std::size_t blockSize = check.BlockSize();
            if (check.source) {
                // The file was long enough when the texture was read; a
                // block it no longer holds whole does not decode.
                blockSize = static_cast<std::size_t>(check.source->Size());
                if (read.size() < blockSize) read.resize(blockSize);
                if (check.source->ReadInto(reinterpret_cast<char*>(read.data()), blockSize) != blockSize)
                    return Lz4CheckFailure{i, false};
                block = read.data();
            }
            if (!Lz4BlockDecodes(block, blockSize, check.decompressedSize))
                return Lz4CheckFailure{i, false};
        } catch (const std::bad_alloc&) {
            return Lz4CheckFailure{i, true};
        }
    }
    return std::nullopt;
}

void FailAtLz4Check(const LaterLz4Check& check, const Lz4CheckFailure& failure, Outcome& outcome)
{
    outcome.lines.resize(std::min(outcome.lines.size(), check.linesBefore));
    outcome.status = Outcome::Status::Done;
    if (failure.outOfMemory)
        outcome.Fail(std::string(kTextureOutOfMemoryLine));
    else
        outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
}

bool FailedForWantOfMemory(const Outcome& outcome)
{
    return outcome.status == Outcome::Status::Failed && !outcome.lines.empty() &&
           outcome.lines.back().naming == Line::Naming::AppendFile &&
           outcome.lines.back().text == kTextureOutOfMemoryLine;
}

TexImage ReadImage(BinaryReader& reader, const TexImageContainer& container, std::int32_t textureFormat,
                   Outcome& outcome, MipmapBytes bytes)
{
    ContainerReading reading(bytes);
    return ReadImageOf(reader, container, textureFormat, outcome, reading, 0);
}

TexMipmap ReadMipmapV1(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
{
    return ReadV1(reader, outcome, DataFor(bytes));
}

TexMipmap ReadMipmapV2V3(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
{
    return ReadV2V3(reader, outcome, DataFor(bytes));
}

TexMipmap ReadMipmapV4(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
{
    return ReadV4(reader, outcome, DataFor(bytes));
}

}  // namespace PKG
