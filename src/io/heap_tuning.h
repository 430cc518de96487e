#pragma once

namespace PKG {

// Sets how the C library's heap treats buffers below a megabyte: before the
// first thread starts, once per process.
//
// With glibc, a buffer of 128 KiB or more comes straight from the system by
// default and goes back to it when freed, and a thread's heap gives its
// free top back once it passes 128 KiB. Each of those returns costs every
// thread of the process a flush of its address translations, and a
// picture's working buffers (a band's rows and output, a zlib stream: 64 to
// 350 KiB each, one set per thread) were returned that way one by one when
// the picture ended, after its last band. Here buffers below 1 MiB come
// from the heap, and a heap keeps up to 32 MiB of free memory for the
// buffers that come next (the next picture's, mostly). Buffers of 1 MiB
// and more (mipmaps, decoded pixels, the PNG) still come from the system
// and go back to it when freed, as before; glibc would otherwise raise that
// line as it frees them, and what a conversion keeps after it ends would
// depend on the conversions before it.
//
// Elsewhere it does nothing.
void TuneHeapForManyThreads();

}  // namespace PKG
