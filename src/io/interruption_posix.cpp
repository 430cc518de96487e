#include "io/interruption.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include "io/interruption_registry.h"
#include "io/saved_terminal_posix.h"

namespace PKG {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The signals that the signal thread takes: those not ignored at the start.
sigset_t taken;
// Whether the signal thread runs; set before any other thread exists.
std::atomic<bool> taking{false};
pid_t installedIn = 0;
// Guarded by the registry's lock.
const SavedTerminal* terminal = nullptr;

[[noreturn]] void EndBy(int signal)
{
    // Held until the process is gone: nothing is created or registered
    // any more.
    const std::unique_lock<std::mutex> lock = InterruptionRegistry::Get().EndRun();
    if (terminal) terminal->Restore();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A signal whose default action does not end the process does not
    // reach here; this is for the compiler.
    _exit(128 + signal);
}

void* TakeSignals(void*)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&taken, &signal) == 0) EndBy(signal);
    }
}

}  // namespace

void Interruption::Install()
{
    if (installedIn == getpid()) return;
    if (installedIn != 0) InterruptionRegistry::Renew();
    installedIn = getpid();
    std::signal(SIGXFSZ, SIG_IGN);

    sigemptyset(&taken);
    for (const int signal : kSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaddset(&taken, signal);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &taken, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // sigwait needs little stack.
    pthread_attr_setstacksize(&attributes, 64u << 10);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, TakeSignals, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        taking.store(true);
        return;
    }
    taking.store(false);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Interruption::BrokenPipe()
{
    if (!taking.load() || sigismember(&taken, SIGPIPE) != 1) return;
    kill(getpid(), SIGPIPE);
    // Every signal is blocked here: this waits until the signal thread has
    // ended the process.
    for (;;) pause();
}

SavedTerminal::Restoring::Restoring(const SavedTerminal& saved)
{
    InterruptionRegistry::Get().Locked([&] { terminal = &saved; });
}

SavedTerminal::Restoring::~Restoring()
{
    InterruptionRegistry::Get().Locked([] { terminal = nullptr; });
}

}  // namespace PKG
