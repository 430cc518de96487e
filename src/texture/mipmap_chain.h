#pragma once

#include <cstdint>
#include <vector>

#include "io/thread_pool.h"
#include "texture/picture.h"

namespace PKG {

// Levels in a whole chain from width x height down to 1 x 1, each half the
// one before, rounded down, at least 1.
std::int32_t FullChainLength(std::int32_t width, std::int32_t height);

// The picture and count - 1 levels after it, each made from the one before
// by a 2 x 2 box filter: a pixel of the smaller level is the average of the
// four it covers (an odd last row or column is left out; a side of 1 takes
// its one pixel twice). Where the picture has alpha (two or four samples),
// the colours are weighted by it, so that transparent pixels, whose colour
// nobody sees, do not bleed into the visible ones; alpha itself is the plain
// average. Rows are computed on the pool when one is given; the result does
// not depend on it.
std::vector<Picture> MipmapChain(Picture first, std::int32_t count, ThreadPool* pool);

}  // namespace PKG
