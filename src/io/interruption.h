#pragma once

#include "io/output_file.h"

namespace PKG {

// What an interruption must undo before the run ends: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE (a closed pipe on standard output) on POSIX
// systems, the console's Ctrl-C, Ctrl-Break and close events on Windows.
// The output file being written, which is not complete, is removed, and a
// terminal that the key-press wait has put into raw mode gets its settings
// back. Then the run ends by the same signal, raised again with its default
// action, so that the shell sees 130, 143, 129 or 141 (status 130 on
// Windows). One handler does all of it, for every number of threads:
// only the thread that writes files takes the signals.
class Interruption {
public:
    // Installs the handler, once, at the start of the program. A signal that
    // was ignored when the program started (nohup) stays ignored.
    static void Install();

    // Pool threads call this first, so that the handler runs on the thread
    // that writes, between two of its steps.
    static void KeepAwayFromThisThread();

    // While it lives, file is the one being written: an interruption
    // removes it. Only one file is written at a time.
    class Writing {
    public:
        explicit Writing(OutputFile* file);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    };
};

}  // namespace PKG
