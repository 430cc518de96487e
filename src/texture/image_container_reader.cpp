#include "texture/image_container_reader.h"

#include <string>

#include "texture/lz4_decompress.h"

namespace PKG {
namespace {

void Truncated(Outcome& outcome)
{
    outcome.Fail("truncated texture");
}

// Smallest number of bytes a mipmap record of a version occupies; 0 for a
// version whose records hold nothing.
std::uint64_t MinimumRecordSize(std::int32_t version)
{
    switch (version) {
    case 1: return 12;
    case 2:
    case 3: return 20;
    case 4: return 33;
    default: return 0;
    }
}

// A mipmap's bytes: the stored length is checked against the file before any
// memory is set aside for it.
void ReadMipmapData(BinaryReader& reader, TexMipmap& mipmap, Outcome& outcome, MipmapBytes bytes)
{
    const std::uint32_t length = static_cast<std::uint32_t>(reader.ReadInt32());
    if (reader.Failed() || length > reader.Remaining()) return Truncated(outcome);
    mipmap.storedLength = length;
    mipmap.storedAt = static_cast<std::uint64_t>(reader.Tell());
    if (bytes == MipmapBytes::Skip) {
        reader.Seek(static_cast<std::uint64_t>(reader.Tell()) + length);
        return;
    }
    mipmap.data.resize(length);
    reader.ReadInto(reinterpret_cast<char*>(mipmap.data.data()), mipmap.data.size());
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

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
                                     MipmapBytes bytes)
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
    for (std::int32_t i = 0; i < imageCount && outcome.Ok(); ++i)
        container.images.push_back(ReadImage(reader, container, textureFormat, outcome, bytes));
    return container;
}

TexImage ReadImage(BinaryReader& reader, const TexImageContainer& container, std::int32_t textureFormat,
                   Outcome& outcome, MipmapBytes bytes)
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

    const std::uint64_t recordSize = MinimumRecordSize(container.version);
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
        TexMipmap mipmap = container.version == 1   ? ReadMipmapV1(reader, outcome, bytes)
                           : container.version == 4 ? ReadMipmapV4(reader, outcome, bytes)
                                                    : ReadMipmapV2V3(reader, outcome, bytes);
        if (!outcome.Ok()) return image;
        mipmap.format = format.value;
        if (mipmap.isLz4Compressed && bytes == MipmapBytes::Skip) {
            if (!Lz4SizeIsPossible(mipmap.storedLength, mipmap.decompressedSize)) {
                outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
                return image;
            }
        } else if (mipmap.isLz4Compressed) {
            std::optional<std::vector<std::uint8_t>> decompressed =
                Lz4Decompress(mipmap.data.data(), mipmap.data.size(), mipmap.decompressedSize);
            if (!decompressed) {
                outcome.Fail("LZ4 decompression failed", Line::Naming::Fixed);
                return image;
            }
            mipmap.data = std::move(*decompressed);
            mipmap.isLz4Compressed = false;
        }
        image.mipmaps.push_back(std::move(mipmap));
    }
    return image;
}

TexMipmap ReadMipmapV1(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
{
    TexMipmap mipmap;
    mipmap.width = reader.ReadInt32();
    mipmap.height = reader.ReadInt32();
    ReadMipmapData(reader, mipmap, outcome, bytes);
    return mipmap;
}

TexMipmap ReadMipmapV2V3(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
{
    TexMipmap mipmap;
    mipmap.width = reader.ReadInt32();
    mipmap.height = reader.ReadInt32();
    mipmap.isLz4Compressed = reader.ReadInt32() == 1;
    mipmap.decompressedSize = reader.ReadInt32();
    ReadMipmapData(reader, mipmap, outcome, bytes);
    return mipmap;
}

TexMipmap ReadMipmapV4(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes)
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
    return ReadMipmapV2V3(reader, outcome, bytes);
}

}  // namespace PKG
