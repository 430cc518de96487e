/*
 * Writes two size-prefixed boxes back to back, so a reader can step from one to the next.
 */
#include "support/fake_mp4.h"

#include <cstdint>

#include "support/byte_builder.h"

namespace kravel::fixtures {

std::string FakeMp4(std::string_view majorBrand, std::string_view payload) {
    const auto brandSize = static_cast<uint32_t>(majorBrand.size());
    ByteBuilder file;
    // Size, tag, brand, version and two compatible brands: 24 for a four-byte brand.
    file.UInt32BigEndian(8 + brandSize + 4 + brandSize + 4);
    file.Bytes("ftyp");
    file.Bytes(majorBrand);
    file.UInt32BigEndian(0);
    file.Bytes(majorBrand);
    file.Bytes("isom");
    file.UInt32BigEndian(static_cast<uint32_t>(8 + payload.size()));
    file.Bytes("mdat");
    file.Bytes(payload);
    return file.Str();
}

}  // namespace kravel::fixtures
