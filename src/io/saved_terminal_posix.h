#pragma once

#include <termios.h>
#include <unistd.h>

namespace PKG {

// A terminal's settings from before they were changed (the key-press wait's
// raw mode), to be put back however the program ends.
class SavedTerminal {
public:
    SavedTerminal(int fd, const termios& settings) : fd_(fd), settings_(settings) {}

    // Safe in a signal handler.
    void Restore() const { tcsetattr(fd_, TCSANOW, &settings_); }

    // While it lives, an interruption puts these settings back.
    class Restoring {
    public:
        explicit Restoring(const SavedTerminal& saved);
        ~Restoring();
        Restoring(const Restoring&) = delete;
        Restoring& operator=(const Restoring&) = delete;
    };

private:
    int fd_;
    termios settings_;
};

}  // namespace PKG
