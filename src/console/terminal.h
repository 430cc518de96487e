#pragma once

#include <string_view>

#include "console/terminal_text.h"

namespace PKG {

// A terminal that a status line is drawn on, beside the console's lines:
// bytes go to it as they are, without an end of line, and it says how wide
// it is now (it may be resized while the program runs).
class Terminal {
public:
    virtual ~Terminal() = default;

    // Writes the bytes and flushes them.
    virtual void Write(std::string_view bytes) = 0;
    // The number of columns, or 0 when the terminal does not say.
    virtual unsigned Columns() = 0;
    // What a stray byte 0x80 to 0x9F is on it (see StrayC1).
    virtual StrayC1 StrayBytes() const { return StrayC1::Control; }
};

}  // namespace PKG
