/* stb_image_write is a header library: its implementation is compiled here,
 * from the system's stb_image_write.h, with full optimisation whatever the
 * build type, instead of being linked from a prebuilt library. The settings
 * stay at the library's defaults; only stbi_write_png_to_mem is used. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
