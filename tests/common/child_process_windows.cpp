#include "child_process.h"

#include <windows.h>
#include <psapi.h>

#include <stdexcept>
#include <thread>

namespace kravel::testing {
namespace {

// Closes a handle when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void Reset()
    {
        if (handle_) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

// Arguments are byte strings in the code page the file functions use, as a
// user's would be.
std::wstring Wide(const std::string& bytes)
{
    if (bytes.empty()) return {};
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) Fail("MultiByteToWideChar");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

// One argument as the C runtime's parser splits it again: quoted when it is
// empty or holds a blank or a quote, with the backslashes before a quote (or
// before the closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Reads a pipe to its end on a thread of its own, so that neither pipe can
// fill up while the other is waited for.
std::thread Drain(HANDLE pipe, std::string& sink)
{
    return std::thread([pipe, &sink] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
    });
}

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

std::string UnenforcedLimits(const ChildLimits& limits)
{
    if (limits.fileSize != 0) return "Windows has no per-process file size limit to make a write fail as on a full disk";
    if (limits.noThreads) return "Windows has no limit on the number of threads of a process";
    if (limits.output == ChildOutput::DevFull)
        return "Windows has no device on which every write fails as on a full disk";
    if (limits.addressSpace != 0 && RunningUnderWine())
        return "Wine does not enforce the memory limits of job objects";
    return {};
}

namespace {

ChildResult RunWithWideArguments(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                 const std::filesystem::path& workingDirectory, const ChildLimits& limits)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0))
        Fail("CreatePipe");
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nullInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
    if (!nullInput.get()) Fail("opening NUL");

    // Everything the child starts goes with it: the job kills the whole tree
    // on a timeout and when its handle closes.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.get()) Fail("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (limits.addressSpace != 0 && !IsSanitizerBuild()) {
        jobLimits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        jobLimits.ProcessMemoryLimit = static_cast<SIZE_T>(limits.addressSpace);
    }
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits, sizeof jobLimits))
        Fail("SetInformationJobObject");

    std::wstring commandLine;
    AppendQuoted(commandLine, program.wstring());
    for (const std::wstring& arg : args) AppendQuoted(commandLine, arg);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullInput.get();
    // A closed stream is no handle at all, as a program started without one
    // (a GUI parent's child) gets it.
    startup.hStdOutput = limits.output == ChildOutput::Closed ? nullptr : outWrite.get();
    if (limits.closeStandardError)
        startup.hStdError = nullptr;
    else
        startup.hStdError = limits.errorsToOutput ? outWrite.get() : errWrite.get();
    // A child that gets a console of its own (even a hidden one) has its
    // missing standard handles filled in with the console's: one with a
    // closed stream gets no console at all.
    const bool streamClosed = limits.output == ChildOutput::Closed || limits.closeStandardError;
    const DWORD creationFlags = CREATE_SUSPENDED | (streamClosed ? DETACHED_PROCESS : CREATE_NO_WINDOW);
    PROCESS_INFORMATION started{};
    const std::wstring directory = workingDirectory.wstring();
    // Wine now and then fails to start a process when many start at once
    // (ERROR_INTERNAL_ERROR), or to put the new one in the job
    // (ERROR_INVALID_HANDLE); that is the emulator's, not the child's, and
    // another attempt starts it. The child is still suspended then.
    Handle process;
    Handle thread;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           creationFlags, nullptr, directory.c_str(), &startup, &started)) {
            *process.out() = started.hProcess;
            *thread.out() = started.hThread;
            if (AssignProcessToJobObject(job.get(), process.get())) break;
            const DWORD why = GetLastError();
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), INFINITE);
            process.Reset();
            thread.Reset();
            if (why != ERROR_INVALID_HANDLE || attempt == 5) Fail("AssignProcessToJobObject");
        } else if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) {
            Fail("CreateProcess of " + program.string());
        }
        Sleep(static_cast<DWORD>(100 * attempt));
    }
    ResumeThread(thread.get());
    // Only the child holds the write ends now: the pipes end when it does.
    outWrite.Reset();
    errWrite.Reset();
    nullInput.Reset();

    ChildResult result;
    std::thread outReader = Drain(outRead.get(), result.out);
    std::thread errReader = Drain(errRead.get(), result.err);
    const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(limits.timeoutSeconds) * 1000);
    if (waited != WAIT_OBJECT_0) result.timedOut = true;
    // Whatever the child left running would hold the pipes open.
    TerminateJobObject(job.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    outReader.join();
    errReader.join();

    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    if (result.timedOut) {
        result.exitCode = -1;
    } else if ((code & 0xC0000000u) == 0xC0000000u) {
        // An exception ended it, with its code as the exit status.
        result.signal = static_cast<int>(code);
    } else {
        result.exitCode = static_cast<int>(code);
    }
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.get(), &memory, sizeof memory))
        result.maxRssKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    return result;
}

}  // namespace

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDirectory, const ChildLimits& limits)
{
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(Wide(arg));
    return RunWithWideArguments(program, wide, workingDirectory, limits);
}

ChildResult RunKravelWide(const std::vector<std::wstring>& args, const std::filesystem::path& workingDirectory,
                          const ChildLimits& limits)
{
    return RunWithWideArguments(KravelBinary(), args, workingDirectory, limits);
}

}  // namespace kravel::testing
