/* stb_image_write is a header library: its implementation is compiled here,
 * from the system's stb_image_write.h, with full optimisation whatever the
 * build type, instead of being linked from a prebuilt library. The settings
 * stay at the library's defaults; only stbi_write_png_to_mem is used.
 *
 * Its allocations go through malloc, realloc and free as by default; the only
 * addition is the release hook of png_release_hook.h. */

#include <stdlib.h>

#include "texture/png_release_hook.h"

static _Thread_local struct {
    int armed;
    size_t rowBytes;
    void* rowBuffer;
    KravelPngRelease release;
    void* context;
} hook;

void kravel_png_arm_release(size_t row_bytes, KravelPngRelease release, void* context)
{
    hook.armed = 1;
    hook.rowBytes = row_bytes;
    hook.rowBuffer = NULL;
    hook.release = release;
    hook.context = context;
}

void kravel_png_disarm_release(void)
{
    hook.armed = 0;
    hook.rowBuffer = NULL;
}

static void* KravelMalloc(size_t size)
{
    void* p = malloc(size);
    if (hook.armed && !hook.rowBuffer && size == hook.rowBytes) hook.rowBuffer = p;
    return p;
}

static void KravelFree(void* p)
{
    const int fires = hook.armed && p && p == hook.rowBuffer;
    free(p);
    if (fires) {
        hook.armed = 0;
        hook.rowBuffer = NULL;
        hook.release(hook.context);
    }
}

#define STBIW_MALLOC(size) KravelMalloc(size)
#define STBIW_REALLOC(p, size) realloc(p, size)
#define STBIW_FREE(p) KravelFree(p)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
