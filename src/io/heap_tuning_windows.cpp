#include "io/heap_tuning.h"

namespace PKG {

// The Windows heap takes its own decisions.
void TuneHeapForManyThreads() {}

}  // namespace PKG
