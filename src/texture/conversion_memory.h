#pragma once
// Placeholder until the estimate lands.
#include <cstddef>
#include <cstdint>
#include "texture/texture_conversion.h"
namespace PKG {
inline std::uint64_t ConversionWorkingMemory(const char*, std::size_t size, const ConversionSettings&) { return 8 * std::uint64_t(size); }
}
