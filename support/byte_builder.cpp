/*
 * Appends fields to one string and returns the builder from each call that adds, so that a fixture
 * is written as a chain in file order.
 */
#include "support/byte_builder.h"

namespace kravel::fixtures {

ByteBuilder& ByteBuilder::Int32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<char>((bits >> shift) & 0xFFu));
    }
    return *this;
}

ByteBuilder& ByteBuilder::UInt32BigEndian(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
    return *this;
}

ByteBuilder& ByteBuilder::Byte(uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

ByteBuilder& ByteBuilder::Bytes(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}

ByteBuilder& ByteBuilder::NulString(std::string_view text) {
    bytes_.append(text);
    bytes_.push_back('\0');
    return *this;
}

ByteBuilder& ByteBuilder::ByteArray(std::string_view bytes) {
    // The length counts the bytes after it, not its own four: "abc" takes 7 bytes in all.
    Int32(static_cast<int32_t>(bytes.size()));
    return Bytes(bytes);
}

}  // namespace kravel::fixtures
