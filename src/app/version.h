#pragma once

namespace PKG {

inline constexpr const char* kVersion = KRAVEL_VERSION;

}  // namespace PKG
