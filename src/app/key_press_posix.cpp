#include "app/key_press.h"

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

#include "io/saved_terminal_posix.h"

namespace PKG {

void WaitForKeyPress()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;

    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);

    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
    termios raw = settings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    {
        // A signal during the wait ends the program through the
        // interruption handler, which puts the settings back first.
        const SavedTerminal saved(STDIN_FILENO, settings);
        const SavedTerminal::Restoring restoring(saved);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            char key = 0;
            while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
            }
            saved.Restore();
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace PKG
