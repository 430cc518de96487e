#pragma once

#include <string>
#include <string_view>

namespace kravel::fixtures {

// One raw LZ4 block of `bytes`, made by liblz4's own compressor (no frame, no
// size prefix), so that the decoder under test is checked against an encoder
// it shares no code with.
std::string Lz4Block(std::string_view bytes);

}  // namespace kravel::fixtures
