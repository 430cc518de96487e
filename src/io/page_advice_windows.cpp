#include "io/page_advice.h"

namespace PKG {

// Large pages on Windows need a privilege that a console tool does not have.
void AdviseWholeWrite(void*, std::size_t) {}

// The heap's memory goes back when it is freed.
void GiveBackPages(void*, std::size_t) {}

// Pages come as they are written.
void FaultInForWrite(void*, std::size_t) {}

}  // namespace PKG
