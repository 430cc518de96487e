#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kravel::fixtures {

// The bytes of a file under construction, one call per stored field.
// Integers are laid down byte by byte, so a fixture is the same file on every
// host and never depends on the host's byte order or alignment.
class ByteBuilder {
public:
    // Little-endian two's complement, the integer encoding of packages and textures.
    ByteBuilder& Int32(int32_t value);
    // Big-endian, for the box headers of ISO media files.
    ByteBuilder& UInt32BigEndian(uint32_t value);
    ByteBuilder& Byte(uint8_t value);
    // Raw bytes or text, exactly as given: no length, no terminator.
    ByteBuilder& Bytes(std::string_view bytes);
    ByteBuilder& NulString(std::string_view text);
    // An int32 length followed by the bytes.
    ByteBuilder& ByteArray(std::string_view bytes);

    std::size_t Size() const { return bytes_.size(); }
    const std::string& Str() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace kravel::fixtures
