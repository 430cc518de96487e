#include "app/key_press.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace PKG {

void WaitForKeyPress()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;

    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);

    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key = 0;
        [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace PKG
