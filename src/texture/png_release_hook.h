#pragma once

/* A hook inside kravel's build of stb_image_write that hands the pixels back
 * as soon as stbi_write_png_to_mem no longer reads them.
 *
 * The encoder works in two stages: it filters every row into a copy of the
 * image, then compresses that copy. The pixels are read only in the first
 * stage, which ends when the encoder frees its one-row work buffer (the
 * first buffer it asks for of exactly one row's size). Once armed, the hook
 * calls `release` right there, so that the pixels and the compressed stream
 * are never held at once. If the encoder never makes such a buffer, the hook
 * does not fire and nothing else changes. The bytes the encoder writes are
 * the same either way. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KravelPngRelease)(void* context);

/* Arms the hook for the next encoding on this thread, whose rows are
 * row_bytes long. */
void kravel_png_arm_release(size_t row_bytes, KravelPngRelease release, void* context);
/* Disarms it, whether or not it fired. */
void kravel_png_disarm_release(void);

#ifdef __cplusplus
}
#endif
