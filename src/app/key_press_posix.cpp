#include "app/key_press.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace PKG {
namespace {

// The signals that end a process by default and that a user or a session
// sends to one that waits: each must first give the terminal back.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// A signal handler can hand a value over only through storage like this;
// it is written by the handler alone, and read once the wait has ended.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void NoteSignal(int signal)
{
    caughtSignal = signal;
}

// While it lives, the ending signals are blocked outside the wait and, when
// one comes, noted instead of ending the process; the wait unblocks them
// atomically (pselect), so that none can slip in before it.
class SignalsNoted {
public:
    SignalsNoted()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : kEndingSignals) sigaddset(&blocked, signal);
        sigprocmask(SIG_BLOCK, &blocked, &original_);
        waitMask_ = original_;
        for (const int signal : kEndingSignals) sigdelset(&waitMask_, signal);

        struct sigaction noting {};
        noting.sa_handler = NoteSignal;
        sigemptyset(&noting.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) {
            sigaction(kEndingSignals[i], nullptr, &previous_[i]);
            // A signal ignored before (nohup) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &noting, nullptr);
        }
        caughtSignal = 0;
    }

    // Puts the handlers and the mask back; a signal that came is then given
    // its old meaning.
    ~SignalsNoted()
    {
        for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
        const int signal = caughtSignal;
        sigprocmask(SIG_SETMASK, &original_, nullptr);
        if (signal != 0) raise(signal);
    }

    SignalsNoted(const SignalsNoted&) = delete;
    SignalsNoted& operator=(const SignalsNoted&) = delete;

    // The mask during the wait: the one from before, the ending signals open.
    const sigset_t& WaitMask() const { return waitMask_; }

private:
    sigset_t waitMask_{};
    sigset_t original_{};
    struct sigaction previous_[kSignalCount] {};
};

// Waits until a key can be read or a signal came, and reads the key.
void ReadOneKey(const sigset_t& waitMask)
{
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &waitMask);
        if (caughtSignal != 0) return;
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            char key = 0;
            [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
        }
        return;
    }
}

}  // namespace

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
    {
        // The terminal is restored inside this block, before a signal that
        // came is given its old meaning when the block ends.
        const SignalsNoted signals;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            ReadOneKey(signals.WaitMask());
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace PKG
