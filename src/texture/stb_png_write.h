#pragma once

// The one function of stb_image_write that kravel calls, compiled into it by
// stb_image_write_impl.c. stb_image_write.h declares it only among its
// definitions, so it is declared here once for every caller.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

// The same, except that running out of memory sets *out_of_memory and gives
// nothing back instead of writing through a null pointer where the library
// does not check; the result is released with kravel_png_free.
extern "C" unsigned char* kravel_png_write_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                  int* out_len, int* out_of_memory);
extern "C" void kravel_png_free(void* png);
