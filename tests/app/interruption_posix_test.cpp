// SIGINT and SIGTERM in the middle of a large entry and in the middle of a
// converted file, and between a file's creation and its registration, with
// one thread and with eight: the run ends by that signal, every file it
// leaves is complete, and the one it was writing is gone. The signal comes
// from a hook of the writer (between two writes) or of the output tree
// (between create and register), which waits until the interruption has
// begun, so the point of interruption does not depend on timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/extractor.h"
#include "console/console.h"
#include "io/file_writer.h"
#include "in_process_run.h"
#include "io/interruption.h"
#include "recording_console.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kravel::fixtures;
using kravel::testing::ListFiles;
using kravel::testing::ReadFile;
using kravel::testing::RecordingConsole;
using kravel::testing::RunInProcess;
using kravel::testing::TempDir;
using kravel::testing::WriteFile;

// Set in the child before the run: the hook call that sends the signal.
int signalToSend = 0;
// Counted down by every writer thread.
std::atomic<int> callsBeforeSignal{0};

void SignalAtTheChosenCall()
{
    if (callsBeforeSignal.fetch_sub(1) != 0) return;
    kill(getpid(), signalToSend);
    // Another thread takes the signal; the run must not go on past this
    // point before it has.
    while (!PKG::Interruption::Ending()) sched_yield();
}

// Three writers, each with a file open, wait in the hook; the third one
// sends the signal.
std::atomic<int> writersWaiting{0};

void SignalWithThreeFilesOpen()
{
    if (writersWaiting.fetch_add(1) + 1 == 3) kill(getpid(), signalToSend);
    while (!PKG::Interruption::Ending()) sched_yield();
    // Past the end: the thread taking the signal ends the process.
    for (;;) sched_yield();
}

enum class Hook { BetweenWrites, BetweenCreateAndRegister, ThreeWritersBetweenWrites };

// Pieces of a file of this size, and so the hook calls its writing makes.
int HookCalls(std::size_t size)
{
    return static_cast<int>((size + PKG::FileWriter::kWritePiece - 1) / PKG::FileWriter::kWritePiece) - 1;
}

// Runs kravel in a child of this process, interrupted by signal at the
// given call of the writer's hook; returns the child's wait status.
int RunInterrupted(const std::vector<std::string>& args, int signal, Hook hook, int hookCall)
{
    const pid_t child = fork();
    if (child == 0) {
        PKG::Interruption::Install();
        signalToSend = signal;
        callsBeforeSignal = hookCall;
        if (hook == Hook::BetweenWrites) PKG::FileWriter::SetBetweenWritesHook(SignalAtTheChosenCall);
        else if (hook == Hook::ThreeWritersBetweenWrites) PKG::FileWriter::SetBetweenWritesHook(SignalWithThreeFilesOpen);
        else PKG::Interruption::SetBetweenCreateAndRegisterHook(SignalAtTheChosenCall);
        std::vector<const char*> argv = {"kravel"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        kravel::testing::RecordingConsole console;
        PKG::Extractor run(static_cast<int>(argv.size()), argv.data(), console, nullptr);
        run.Execute();
        _exit(99);  // not interrupted
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(Interruption, RemovesTheFileBeingWrittenAndEndsByTheSignal)
{
    const std::string big = NoisePixels(1024, 768, 4, 1);  // 3 MiB: three pieces
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888).Mipmap(1024, 768, big);
    const std::string tex = texture.Build();
    const std::string entryPackage =
        PackageBuilder().Entry("a.txt", "first").Entry("big.bin", big).Entry("z.txt", "last").Build();
    const std::string texturePackage =
        PackageBuilder().Entry("a.txt", "first").Entry("t.tex", tex).Entry("z.txt", "last").Build();

    const struct {
        const char* what;
        std::string package;
        Hook hook;
        int hookCall;
        std::vector<std::string> left;
    } cases[] = {
        {"in the middle of a large entry", entryPackage, Hook::BetweenWrites, 0, {"a.txt"}},
        // The texture's own file is written whole, then its PNG is cut.
        {"in the middle of a converted file", texturePackage, Hook::BetweenWrites, HookCalls(tex.size()),
         {"a.txt", "t.tex"}},
        // Files are created in table order: a.txt, big.bin, z.txt; and
        // a.txt, t.tex, then the texture's converted file.
        {"between creating an entry's file and registering it", entryPackage, Hook::BetweenCreateAndRegister, 1,
         {"a.txt"}},
        {"between creating a converted file and registering it", texturePackage, Hook::BetweenCreateAndRegister, 2,
         {"a.txt", "t.tex"}},
    };
    for (const auto& c : cases) {
        for (const int signal : {SIGINT, SIGTERM}) {
            for (const char* jobs : {"-j1", "-j8"}) {
                const TempDir dir;
                WriteFile(dir / "p.pkg", c.package);
                const int status = RunInterrupted({jobs, (dir / "p.pkg").string(), (dir / "out").string()}, signal,
                                                  c.hook, c.hookCall);
                const std::string shown = std::string(c.what) + " " + jobs + " signal " + std::to_string(signal);
                ASSERT_TRUE(WIFSIGNALED(status)) << shown << ": exit " << WEXITSTATUS(status);
                EXPECT_EQ(WTERMSIG(status), signal) << shown;
                // One thread creates the files in table order, so which
                // file the hook cuts is known; several writers create them
                // as they come, and any file may be the one cut, but every
                // file left is whole.
                if (std::string(jobs) == "-j1") EXPECT_EQ(ListFiles(dir / "out"), c.left) << shown;
                for (const std::string& file : ListFiles(dir / "out")) {
                    const std::string bytes = ReadFile(dir / "out" / file);
                    const bool whole = (file == "a.txt" && bytes == "first") || (file == "z.txt" && bytes == "last") ||
                                       (file == "t.tex" && bytes == tex) || (file == "big.bin" && bytes == big);
                    EXPECT_TRUE(whole) << shown << ": " << file;
                }
            }
        }
    }
}

// Several writers with a file open each: the interruption removes all of
// them, whichever thread takes the signal.
TEST(Interruption, RemovesTheFileOfEveryWriter)
{
    PackageBuilder builder;
    for (int i = 0; i < 4; ++i) builder.Entry("big" + std::to_string(i) + ".bin", NoisePixels(1024, 768, 4, i + 1));
    const std::string package = builder.Entry("z.txt", "last").Build();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const TempDir dir;
        WriteFile(dir / "p.pkg", package);
        writersWaiting = 0;
        const int status = RunInterrupted({"-j8", (dir / "p.pkg").string(), (dir / "out").string()}, signal,
                                          Hook::ThreeWritersBetweenWrites, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        for (const std::string& file : ListFiles(dir / "out")) EXPECT_EQ(file, "z.txt");
    }
}

// SIGKILL cannot be caught: nothing is removed. A converted file is written
// under a temporary name, so none stands under its own name half-written;
// a run that finishes the job (-k) makes it and replaces what was left.
TEST(Interruption, AKillInTheMiddleOfAConversionLeavesNoConvertedFileUnderItsName)
{
    const std::string big = NoisePixels(1024, 768, 4, 1);
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888).Mipmap(1024, 768, big);
    const std::string tex = texture.Build();
    const std::string package =
        PackageBuilder().Entry("a.txt", "first").Entry("t.tex", tex).Entry("z.txt", "last").Build();
    for (const char* jobs : {"-j1", "-j8"}) {
        SCOPED_TRACE(jobs);
        const TempDir dir;
        WriteFile(dir / "p.pkg", package);
        const std::string out = (dir / "out").string();
        const int status =
            RunInterrupted({jobs, (dir / "p.pkg").string(), out}, SIGKILL, Hook::BetweenWrites, HookCalls(tex.size()));
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        // Several writers may have written z.txt already.
        std::vector<std::string> left = ListFiles(dir / "out");
        const bool lastWritten = std::erase(left, "z.txt") == 1;
        if (lastWritten) EXPECT_NE(std::string(jobs), "-j1");
        EXPECT_EQ(left, (std::vector<std::string>{".t.png.kravel.tmp", "a.txt", "t.tex"}));

        RecordingConsole console;
        EXPECT_EQ(RunInProcess({jobs, "-k", (dir / "p.pkg").string(), out}, console), 0) << console.Transcript();
        std::vector<RecordingConsole::Line> expected = {
            {RecordingConsole::Stream::Out, "convert file: \"" + out + "/t.png\""}};
        if (!lastWritten) expected.push_back({RecordingConsole::Stream::Out, "convert file: \"" + out + "/z.txt\""});
        EXPECT_EQ(console.lines, expected);
        EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"a.txt", "t.png", "t.tex", "z.txt"}));
        const auto png = DecodePngWithLibpng(ReadFile(dir / "out/t.png"));
        ASSERT_TRUE(png.has_value());
        EXPECT_TRUE(png->pixels == big);
    }
}

}  // namespace
