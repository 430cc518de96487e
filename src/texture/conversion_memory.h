#pragma once

#include <cstddef>
#include <cstdint>

#include "texture/texture_conversion.h"

namespace PKG {

// What a texture that cannot be read far enough to convert costs: its
// outcome and little else.
constexpr std::uint64_t kUnreadableTextureMemory = 64u << 10;

// The working memory that ConvertTexture takes to convert the texture whose
// whole file is the `size` bytes at `data`, read through a reader over those
// bytes (BinaryReader::OverMemory), with `settings`: the most it holds at once
// on top of what it was given, the result included. Known from the headers
// and the stored sizes alone; nothing is decompressed or decoded, nothing is
// allocated in proportion to the texture, and nothing is thrown.
//
// It is an upper bound, counted the way the code allocates:
//   - the records of the images and mipmaps and the lines they say;
//   - the first mipmap of the first image (for a DDS, every mipmap of the
//     first image) where it is an LZ4 block: the decompressed bytes (bytes
//     stored as they are, and the blocks, are read where they lie, and
//     copied only into a converted file that holds them as they are);
//   - the one buffer that the LZ4 blocks of the other mipmaps are all
//     decompressed into to check them: the largest of them;
//   - the converted file: for a PNG, the encoder's buffers at the most the
//     pixels can make them (noise that does not compress), and for the
//     banded writer of --decode what each of the pool's threads holds for
//     the band it compresses.
// For noise it is within 2 times of what the conversion takes, mostly
// within 1.3 times; for pixels that compress well the real figure is lower
// still (the PNG is a small part of the pixels), some 2.7 times below it for
// a smooth gradient.
//
// Through a reader over a file the kept mipmaps' bytes are copied in as
// well: add at most `size` for those.
//
// A texture whose headers cannot be read, or that fails before anything
// large is set aside, costs kUnreadableTextureMemory.
std::uint64_t ConversionWorkingMemory(const char* data, std::size_t size, const ConversionSettings& settings);

}  // namespace PKG
