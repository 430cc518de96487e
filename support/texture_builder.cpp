/*
 * Collects the fields of one texture file in members and turns them into bytes in Build(). Setters
 * return the builder so that calls chain, and most of them just store a value, so their order is
 * free. The exceptions work on the image or mipmap added last, so they must follow the Image() or
 * Mipmap() they refer to. Counts, lengths, optional fields and the record layout are worked out in
 * Build() from what was stored, unless a setter fixed them. Build() changes nothing, so it can be
 * called again after further setters.
 */
#include "support/texture_builder.h"

#include <stdexcept>

#include "support/byte_builder.h"
#include "support/lz4_block.h"

namespace kravel::fixtures {

TextureBuilder& TextureBuilder::TexvMagic(std::string_view text) {
    return TexvMagicRaw(std::string(text) + '\0');
}

TextureBuilder& TextureBuilder::TexvMagicRaw(std::string bytes) {
    texvMagic_ = std::move(bytes);
    return *this;
}

TextureBuilder& TextureBuilder::TexiMagic(std::string_view text) {
    return TexiMagicRaw(std::string(text) + '\0');
}

TextureBuilder& TextureBuilder::TexiMagicRaw(std::string bytes) {
    texiMagic_ = std::move(bytes);
    return *this;
}

TextureBuilder& TextureBuilder::TextureFormat(int32_t value) {
    header_[0] = value;
    return *this;
}

TextureBuilder& TextureBuilder::Flags(int32_t value) {
    header_[1] = value;
    return *this;
}

TextureBuilder& TextureBuilder::Extra(int which, int32_t value) {
    // The extras follow textureFormat and flags in header_, so extra 1 is slot 2 and extra 5 is
    // slot 6, the last of seven. A larger number would write past the array.
    if (which < 1 || which > 5) throw std::out_of_range("TextureBuilder: extra is 1..5");
    header_[static_cast<std::size_t>(which) + 1] = value;
    return *this;
}

TextureBuilder& TextureBuilder::AllocatedSize(int32_t width, int32_t height) {
    return Extra(1, width).Extra(2, height);
}

TextureBuilder& TextureBuilder::PictureSize(int32_t width, int32_t height) {
    return Extra(3, width).Extra(4, height);
}

TextureBuilder& TextureBuilder::Container(std::string_view magic) {
    return ContainerRaw(std::string(magic) + '\0');
}

TextureBuilder& TextureBuilder::ContainerRaw(std::string bytes) {
    containerMagic_ = std::move(bytes);
    return *this;
}

TextureBuilder& TextureBuilder::StoredImageCount(int32_t value) {
    imageCount_ = value;
    return *this;
}

TextureBuilder& TextureBuilder::ImageFormat(int32_t value) {
    imageFormat_ = value;
    return *this;
}

TextureBuilder& TextureBuilder::VideoFlag(int32_t value) {
    videoFlag_ = value;
    return *this;
}

TextureBuilder& TextureBuilder::WriteImageFormat(bool present) {
    writeImageFormat_ = present;
    return *this;
}

TextureBuilder& TextureBuilder::WriteVideoFlag(bool present) {
    writeVideoFlag_ = present;
    return *this;
}

TextureBuilder& TextureBuilder::RecordVersion(int version) {
    recordVersion_ = version;
    return *this;
}

TextureBuilder& TextureBuilder::Image() {
    // Starts a new image even when the current one has no mipmaps, so two calls in a row leave an
    // empty image that is written with mipmap count 0.
    images_.emplace_back();
    return *this;
}

TextureBuilder& TextureBuilder::StoredMipmapCount(int32_t value) {
    CurrentImage().mipmapCount = value;
    return *this;
}

TextureBuilder& TextureBuilder::Mipmap(int32_t width, int32_t height, std::string data) {
    MipmapSpec mipmap;
    mipmap.width = width;
    mipmap.height = height;
    // The size has to be read before the next statement moves the data away.
    mipmap.decompressedSize = static_cast<int32_t>(data.size());
    mipmap.data = std::move(data);
    CurrentImage().mipmaps.push_back(std::move(mipmap));
    return *this;
}

TextureBuilder& TextureBuilder::Lz4Mipmap(int32_t width, int32_t height, std::string_view pixels) {
    // Mipmap() records the size of the compressed block as the decompressed size, so the flag and
    // the pixel size are set afterwards.
    Mipmap(width, height, Lz4Block(pixels));
    LastMipmap().compressionFlag = 1;
    LastMipmap().decompressedSize = static_cast<int32_t>(pixels.size());
    return *this;
}

TextureBuilder& TextureBuilder::CompressionFlag(int32_t value) {
    LastMipmap().compressionFlag = value;
    return *this;
}

TextureBuilder& TextureBuilder::DecompressedSize(int32_t value) {
    LastMipmap().decompressedSize = value;
    return *this;
}

TextureBuilder& TextureBuilder::StoredDataLength(int32_t value) {
    LastMipmap().dataLength = value;
    return *this;
}

TextureBuilder& TextureBuilder::V4Params(int32_t param1, int32_t param2, int32_t param3) {
    // These values, like the text of V4Text(), reach the file just when the record version is 4;
    // other layouts leave them out.
    MipmapSpec& mipmap = LastMipmap();
    mipmap.param1 = param1;
    mipmap.param2 = param2;
    mipmap.param3 = param3;
    return *this;
}

TextureBuilder& TextureBuilder::V4Text(std::string text) {
    LastMipmap().v4Text = std::move(text);
    return *this;
}

TextureBuilder& TextureBuilder::TruncateAt(std::size_t length) {
    truncateAt_ = length;
    return *this;
}

TextureBuilder::ImageSpec& TextureBuilder::CurrentImage() {
    if (images_.empty()) images_.emplace_back();
    return images_.back();
}

TextureBuilder::MipmapSpec& TextureBuilder::LastMipmap() {
    // An image just started by Image() has no mipmap yet, and this throws then too instead of
    // changing the last mipmap of the image before it.
    if (images_.empty() || images_.back().mipmaps.empty()) {
        throw std::logic_error("TextureBuilder: mipmap setter before any Mipmap()");
    }
    return images_.back().mipmaps.back();
}

std::string TextureBuilder::ContainerText() const {
    // Without a NUL, find() gives npos and substr() returns the whole text, so a raw magic that
    // lacks its NUL still compares equal to the known names.
    return containerMagic_.substr(0, containerMagic_.find('\0'));
}

std::size_t TextureBuilder::ContainerStart() const {
    return texvMagic_.size() + texiMagic_.size() + 4 * header_.size();
}

int TextureBuilder::EffectiveRecordVersion() const {
    if (recordVersion_) return *recordVersion_;
    const std::string magic = ContainerText();
    if (magic == "TEXB0001") return 1;
    if (magic == "TEXB0002") return 2;
    // TEXB0004 with image format 35 fails this test and gets version 3, whatever its video flag.
    if (magic == "TEXB0004" && imageFormat_ == -1 && videoFlag_ != 0) return 4;
    return 3;
}

void TextureBuilder::WriteMipmap(std::string& out, const MipmapSpec& mipmap, int version) const {
    ByteBuilder record;
    if (version == 4) {
        record.Int32(mipmap.param1);
        record.Int32(mipmap.param2);
        record.NulString(mipmap.v4Text);
        record.Int32(mipmap.param3);
    }
    record.Int32(mipmap.width);
    record.Int32(mipmap.height);
    // A version other than 1 and 4 set by RecordVersion() gets the layout of 2 and 3.
    if (version != 1) {
        record.Int32(mipmap.compressionFlag);
        record.Int32(mipmap.decompressedSize);
    }
    // A stored length replaces the number alone; the data below is still written whole.
    record.Int32(mipmap.dataLength.value_or(static_cast<int32_t>(mipmap.data.size())));
    record.Bytes(mipmap.data);
    out += record.Str();
}

std::string TextureBuilder::Build() const {
    const std::string magic = ContainerText();
    const bool hasImageFormat = writeImageFormat_.value_or(magic == "TEXB0003" || magic == "TEXB0004");
    const bool hasVideoFlag = writeVideoFlag_.value_or(magic == "TEXB0004");
    const int version = EffectiveRecordVersion();

    ByteBuilder head;
    head.Bytes(texvMagic_);
    head.Bytes(texiMagic_);
    for (int32_t value : header_) head.Int32(value);
    head.Bytes(containerMagic_);
    head.Int32(imageCount_.value_or(static_cast<int32_t>(images_.size())));
    if (hasImageFormat) head.Int32(imageFormat_);
    if (hasVideoFlag) head.Int32(videoFlag_);

    std::string bytes = head.Str();
    for (const ImageSpec& image : images_) {
        ByteBuilder count;
        count.Int32(image.mipmapCount.value_or(static_cast<int32_t>(image.mipmaps.size())));
        bytes += count.Str();
        for (const MipmapSpec& mipmap : image.mipmaps) WriteMipmap(bytes, mipmap, version);
    }
    // A limit at or beyond the end is ignored, because resize() would otherwise pad the file with
    // NUL bytes.
    if (truncateAt_ && *truncateAt_ < bytes.size()) bytes.resize(*truncateAt_);
    return bytes;
}

}  // namespace kravel::fixtures
