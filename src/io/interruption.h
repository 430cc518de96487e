#pragma once

#include "io/output_file.h"

namespace PKG {

// What an interruption must undo before the run ends: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE (a closed pipe on standard output) on POSIX
// systems, the console's Ctrl-C, Ctrl-Break and close events on Windows.
// Every output file that any thread has open, none of which is complete, is
// removed, and a terminal that the key-press wait has put into raw mode gets
// its settings back. Then the run ends by the same signal, raised again with
// its default action, so that the shell sees 130, 143, 129 or 141 (status
// 130 on Windows).
//
// One thread takes the signals (on POSIX a thread of its own, waiting for
// them with every other thread blocking them; on Windows the thread the
// console runs its handler on), and it does the removing as ordinary code,
// under the lock of one registry of open files. A file enters the registry
// before it is created: a creation in progress holds the interruption off
// until the file is there and registered, or known not to be; after that
// nothing more is created, and the thread that wanted to waits for the end.
class Interruption {
public:
    // Starts taking the signals, once, at the start of the program, before
    // any other thread is started (they inherit the blocked signals). A
    // signal that was ignored when the program started (nohup) stays
    // ignored. SIGXFSZ is ignored from then on, so that a write beyond the
    // file-size limit fails like one on a full disk instead of ending the
    // program. Where not even the one thread can be started, the signals
    // keep their default actions.
    static void Install();

    // A closed pipe on a standard stream: with the signals blocked, the
    // system's SIGPIPE stays with the writing thread, so it is passed on to
    // the thread that takes the signals, and this waits for the end. Returns
    // at once where SIGPIPE was ignored at the start, or nothing takes it.
    static void BrokenPipe();

    class Registered;

    // While it lives, a file is being created: an interruption waits. A
    // thread that begins a creation once the run is ending waits for the end
    // instead. Only the creation itself (one or two system calls) may lie
    // between construction and Created() or destruction.
    class Creating {
    public:
        Creating();
        ~Creating();
        Creating(const Creating&) = delete;
        Creating& operator=(const Creating&) = delete;

        // The file now exists: from here until the result goes, an
        // interruption removes it.
        Registered Created(OutputFile& file);

    private:
        bool settled_ = false;
    };

    // A file on the registry. Going away (once the file is complete, or
    // removed by its owner) takes it off; if the run is ending by then,
    // that waits for the end, so that the interruption removes it.
    class Registered {
    public:
        Registered() = default;
        Registered(Registered&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
        Registered& operator=(Registered&& other) noexcept;
        ~Registered() { Release(); }
        Registered(const Registered&) = delete;
        Registered& operator=(const Registered&) = delete;

        void Release();

    private:
        friend class Creating;
        explicit Registered(OutputFile* file) : file_(file) {}
        OutputFile* file_ = nullptr;
    };

    // For tests: called between a file's creation and its registration, so
    // that a test can interrupt a run in that window without relying on
    // timing. Null for none.
    using BetweenCreateAndRegister = void (*)();
    static void SetBetweenCreateAndRegisterHook(BetweenCreateAndRegister hook);

    // For tests' hooks: whether an interruption has begun ending the run.
    // A hook that raises a signal waits for this, so that the run cannot
    // finish before the signal is taken.
    static bool Ending();
};

}  // namespace PKG
