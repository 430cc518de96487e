#include "io/interruption.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

#include "io/saved_terminal_posix.h"

namespace PKG {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A signal handler sees the program only through storage like this, set by
// the thread that writes and read by the handler: the file being written,
// and the terminal settings to put back.
std::atomic<OutputFile*> writing{nullptr};
std::atomic<const SavedTerminal*> terminal{nullptr};

extern "C" void OnInterruption(int signal)
{
    if (OutputFile* file = writing.load()) file->Remove();
    if (const SavedTerminal* saved = terminal.load()) saved->Restore();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

}  // namespace

static_assert(std::atomic<OutputFile*>::is_always_lock_free, "the handler reads it without a lock");

void Interruption::Install()
{
    struct sigaction handling {};
    handling.sa_handler = OnInterruption;
    sigemptyset(&handling.sa_mask);
    for (const int signal : kSignals) sigaddset(&handling.sa_mask, signal);
    for (const int signal : kSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &handling, nullptr);
    }
}

void Interruption::KeepAwayFromThisThread()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kSignals) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

Interruption::Writing::Writing(OutputFile* file)
{
    writing.store(file);
}

Interruption::Writing::~Writing()
{
    writing.store(nullptr);
}

SavedTerminal::Restoring::Restoring(const SavedTerminal& saved)
{
    terminal.store(&saved);
}

SavedTerminal::Restoring::~Restoring()
{
    terminal.store(nullptr);
}

}  // namespace PKG
