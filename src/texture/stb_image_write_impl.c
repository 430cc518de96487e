/* stb_image_write is a header library: its implementation is compiled here,
 * from the system's stb_image_write.h, with full optimisation whatever the
 * build type, instead of being linked from a prebuilt library. The settings
 * stay at the library's defaults; only stbi_write_png_to_mem is used.
 *
 * Its allocations go through malloc, realloc and free as by default, with
 * two additions: the release hook of png_release_hook.h, and the tracking of
 * kravel_png_write_to_mem below, which turns a failed allocation into a
 * reported one. */

#include <setjmp.h>
#include <stddef.h>
#include <stdlib.h>

#include "texture/png_release_hook.h"

/* stb_image_write does not check every allocation: its zlib compressor
 * writes through the null pointer that a failed realloc gives. So within
 * kravel_png_write_to_mem every block it asks for carries a header that links
 * it into a list of this thread's blocks, and a failed allocation jumps back
 * to kravel_png_write_to_mem, which frees the list and reports the failure.
 * Only C frames lie between the two. Called directly, the function uses the
 * plain allocator, as by default. */
typedef union Block {
    struct {
        union Block* prev;
        union Block* next;
    } links;
    max_align_t alignment;
} Block;

static _Thread_local struct {
    int active;
    Block head;
    jmp_buf failed;
} tracked;

static void Link(Block* block)
{
    block->links.prev = &tracked.head;
    block->links.next = tracked.head.links.next;
    tracked.head.links.next->links.prev = block;
    tracked.head.links.next = block;
}

static void Unlink(Block* block)
{
    block->links.prev->links.next = block->links.next;
    block->links.next->links.prev = block->links.prev;
}

static void* TrackedMalloc(size_t size)
{
    if (!tracked.active) return malloc(size);
    Block* block = size <= (size_t)-1 - sizeof(Block) ? malloc(sizeof(Block) + size) : NULL;
    if (!block) longjmp(tracked.failed, 1);
    Link(block);
    return block + 1;
}

static void* TrackedRealloc(void* p, size_t size)
{
    if (!tracked.active) return realloc(p, size);
    if (!p) return TrackedMalloc(size);
    Block* block = (Block*)p - 1;
    Unlink(block);
    Block* moved = size <= (size_t)-1 - sizeof(Block) ? realloc(block, sizeof(Block) + size) : NULL;
    if (!moved) {
        Link(block);
        longjmp(tracked.failed, 1);
    }
    Link(moved);
    return moved + 1;
}

static void TrackedFree(void* p)
{
    if (!tracked.active) {
        free(p);
        return;
    }
    if (!p) return;
    Block* block = (Block*)p - 1;
    Unlink(block);
    free(block);
}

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
    void* p = TrackedMalloc(size);
    if (hook.armed && !hook.rowBuffer && size == hook.rowBytes) hook.rowBuffer = p;
    return p;
}

static void KravelFree(void* p)
{
    const int fires = hook.armed && p && p == hook.rowBuffer;
    TrackedFree(p);
    if (fires) {
        hook.armed = 0;
        hook.rowBuffer = NULL;
        hook.release(hook.context);
    }
}

#define STBIW_MALLOC(size) KravelMalloc(size)
#define STBIW_REALLOC(p, size) TrackedRealloc(p, size)
#define STBIW_FREE(p) KravelFree(p)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

unsigned char* kravel_png_write_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n, int* out_len,
                                       int* out_of_memory)
{
    unsigned char* volatile png = NULL;
    *out_of_memory = 0;
    tracked.head.links.prev = tracked.head.links.next = &tracked.head;
    tracked.active = 1;
    if (setjmp(tracked.failed) == 0) {
        png = stbi_write_png_to_mem(pixels, stride_bytes, x, y, n, out_len);
    } else {
        *out_of_memory = 1;
        png = NULL;
    }
    /* The file, if any, stays for the caller; everything else still on the
     * list was left behind by the jump. */
    if (png) Unlink((Block*)png - 1);
    while (tracked.head.links.next != &tracked.head) {
        Block* block = tracked.head.links.next;
        Unlink(block);
        free(block);
    }
    tracked.active = 0;
    return png;
}

void kravel_png_free(void* png)
{
    if (png) free((Block*)png - 1);
}
