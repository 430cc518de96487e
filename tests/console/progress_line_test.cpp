// The progress line: what it shows and how it is cut, how often it is drawn,
// and how the console takes it off the screen around every other line.

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "console/progress_console.h"
#include "console/progress_line.h"
#include "console/relay_console.h"

namespace {

using namespace std::chrono_literals;
using PKG::ProgressLine;
using PKG::ProgressState;
using TimePoint = std::chrono::steady_clock::time_point;

// What reached the terminal and the console, in one list, in order.
struct Screen {
    // One element per Write or console line, so comparing the list checks how output is split into
    // writes as well as its order.
    std::vector<std::string> events;
    // Stands still until a test moves it, which makes elapsed times and redraw intervals exact.
    TimePoint now{};
    unsigned columns = 80;
    PKG::StrayC1 stray = PKG::StrayC1::Control;

    // The returned clock holds a pointer to this Screen, so the Screen must stay in place and
    // outlive the ProgressLine that uses it.
    ProgressLine::Clock Clock()
    {
        return [this] { return now; };
    }
};

// Records the bytes without a prefix: drawings and erasures start with "\r", which tells them from
// the "out: " and "err: " entries of ScreenConsole.
class FakeTerminal final : public PKG::Terminal {
public:
    explicit FakeTerminal(Screen& screen) : screen_(screen) {}
    void Write(std::string_view bytes) override { screen_.events.emplace_back(bytes); }
    unsigned Columns() override { return screen_.columns; }
    PKG::StrayC1 StrayBytes() const override { return screen_.stray; }

private:
    Screen& screen_;
};

// Takes the place of the real console beneath ProgressConsole and marks which stream a line went
// to.
class ScreenConsole final : public PKG::Console {
public:
    explicit ScreenConsole(Screen& screen) : screen_(screen) {}
    void Out(std::string_view line) override { screen_.events.push_back("out: " + std::string(line)); }
    void Err(std::string_view line) override { screen_.events.push_back("err: " + std::string(line)); }

private:
    Screen& screen_;
};

// Back to the first column, then clear to the end of the line.
constexpr const char* kErase = "\r\x1b[K";

// A drawing starts at the first column and overwrites the one before; the clearing comes last, to
// remove what a longer earlier text leaves on the right.
std::string Drawn(const std::string& text)
{
    return "\r" + text + "\x1b[K";
}

TEST(ProgressLine, ShowsCountsBytesTimeAndTheEscapedInputCutToTheWidth)
{
    const struct {
        const char* what;
        ProgressState state;
        std::chrono::seconds elapsed;
        // The text gets one column less than this. At 24 that is 23: "[1/2] 0 B 0:00 " takes 15
        // and leaves 8, just enough for "sub/long". After "sub/lo" 2 are left, too few for the
        // three bytes of the euro sign, which goes as a whole, while the escape "\x1b" is plain
        // text and may be cut to "\x". Zero means unknown and counts as 80, leaving 64 for the
        // name.
        unsigned columns;
        std::string expected;
    } cases[] = {
        {"the start", {0, 20, "a.pkg", 0}, 0s, 80, "[0/20] 0 B 0:00 a.pkg"},
        {"bytes", {3, 20, "a.pkg", 1023}, 5s, 80, "[3/20] 1023 B 0:05 a.pkg"},
        {"KiB, cut not rounded", {3, 20, "a.pkg", 1535}, 5s, 80, "[3/20] 1.4 KiB 0:05 a.pkg"},
        {"MiB", {3, 20, "a.pkg", 12'900'000}, 65s, 80, "[3/20] 12.3 MiB 1:05 a.pkg"},
        {"GiB and hours", {3, 20, "a.pkg", 5ULL << 30}, 3723s, 80, "[3/20] 5.0 GiB 1:02:03 a.pkg"},
        {"the largest count", {3, 20, "a.pkg", ~0ULL}, 0s, 80, "[3/20] 15.9 EiB 0:00 a.pkg"},
        {"control bytes", {1, 2, "a\r\x1b[2J\n\x7f\xc2\x9b\xc2\x80.pkg", 0}, 0s, 80,
         "[1/2] 0 B 0:00 a\\x0d\\x1b[2J\\x0a\\x7f\\xc2\\x9b\\xc2\\x80.pkg"},
        {"other UTF-8 stays", {1, 2, "\xc3\xa9\xc2\xa0\xe2\x82\xac.pkg", 0}, 0s, 80,
         "[1/2] 0 B 0:00 \xc3\xa9\xc2\xa0\xe2\x82\xac.pkg"},
        {"a lone 0xC2 at the end", {1, 2, "a\xc2", 0}, 0s, 80, "[1/2] 0 B 0:00 a\xc2"},
        {"stray bytes 0x80 to 0x9F", {1, 2, "a\x9b" "2J\xe9\x80.pkg", 0}, 0s, 80, "[1/2] 0 B 0:00 a\\x9b2J\xe9\\x80.pkg"},
        // One column stays free, where some terminals wrap.
        {"cut to the width", {1, 2, "sub/long-name.pkg", 0}, 0s, 24, "[1/2] 0 B 0:00 sub/long"},
        {"exactly the width", {1, 2, "sub/long", 0}, 0s, 24, "[1/2] 0 B 0:00 sub/long"},
        {"cut before a character", {1, 2, "sub/lo\xe2\x82\xac", 0}, 0s, 24, "[1/2] 0 B 0:00 sub/lo"},
        {"an escape cut", {1, 2, "sub/lo\x1b", 0}, 0s, 24, "[1/2] 0 B 0:00 sub/lo\\x"},
        {"an unknown width is 80", {1, 2, std::string(100, 'n'), 0}, 0s, 0,
         "[1/2] 0 B 0:00 " + std::string(79 - 15, 'n')},
        {"a width of one", {1, 2, "a.pkg", 0}, 0s, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        screen.columns = c.columns;
        // Each case has its own terminal and line, so its single Draw is a first one and the
        // redraw interval cannot hold it back.
        FakeTerminal terminal(screen);
        ProgressLine line(terminal, screen.Clock());
        // Time moves between construction and the first Draw, so the expected times also show that
        // the line counts from when it was built.
        screen.now += c.elapsed;
        line.Draw(c.state);
        EXPECT_EQ(screen.events, std::vector<std::string>{Drawn(c.expected)});
    }
}

// A Windows console reads such bytes as letters of its code page.
TEST(ProgressLine, StrayBytesStayWhereTheTerminalReadsThemAsLetters)
{
    Screen screen;
    screen.stray = PKG::StrayC1::Letter;
    FakeTerminal terminal(screen);
    ProgressLine line(terminal, screen.Clock());
    // The bytes 0xE9 0x80 are not complete UTF-8 and would come out as "\xe9\\x80" under
    // StrayC1::Control. ESC is escaped in either mode.
    line.Draw({1, 2, "\xe9\x80\x1b.pkg", 0});
    EXPECT_EQ(screen.events, std::vector<std::string>{Drawn("[1/2] 0 B 0:00 \xe9\x80\\x1b.pkg")});
}

// Drawings fall at 0, 100 and 200 ms. The states given at 60 and 99 ms are not drawn later on
// their own; the next Draw replaces them, so their 100 and 200 bytes do not show up.
TEST(ProgressLine, DrawsNewStatesAtMostTenTimesASecond)
{
    Screen screen;
    FakeTerminal terminal(screen);
    ProgressLine line(terminal, screen.Clock());

    line.Draw({0, 3, "a.pkg", 0});
    screen.now += 60ms;
    line.Draw({0, 3, "a.pkg", 100});  // too soon: kept
    // 60 + 39 = 99 ms since the drawing, one short of the interval.
    screen.now += 39ms;
    line.Draw({1, 3, "b.pkg", 200});  // still too soon
    // Exactly 100 ms is enough, so this pins the boundary.
    screen.now += 1ms;
    line.Draw({1, 3, "b.pkg", 300});
    screen.now += 100ms;
    line.Draw({2, 3, "c.pkg", 400});
    EXPECT_EQ(screen.events, (std::vector<std::string>{
                                 Drawn("[0/3] 0 B 0:00 a.pkg"),
                                 Drawn("[1/3] 300 B 0:00 b.pkg"),
                                 Drawn("[2/3] 400 B 0:00 c.pkg"),
                             }));
}

// Follows one line through its whole life: silent before the first state, erased and redrawn
// around each console line, then gone for good after Finish.
TEST(ProgressLine, ErasedAroundOtherLinesAndRemovedAtTheEnd)
{
    Screen screen;
    FakeTerminal terminal(screen);
    ScreenConsole lines(screen);
    {
        ProgressLine line(terminal, screen.Clock());
        PKG::ProgressConsole console(lines, line, /*outputOnTerminal=*/true);
        console.Err("before any state");  // nothing to erase or draw yet
        line.Draw({0, 2, "a.pkg", 0});
        // Well inside the interval, so the next Draw only stores its state; the redraw after the
        // following console line is what first shows it.
        screen.now += 10ms;
        line.Draw({1, 2, "b.pkg", 7});  // too soon to draw by itself
        console.Out("convert file: \"x\"");
        console.Err("truncated package: b.pkg");
        // Erases the line and ends it: the later Err is passed on without erasing or redrawing,
        // and the later Draw leaves no event.
        line.Finish();
        console.Err("after the end");
        line.Draw({2, 2, "b.pkg", 9});
    }
    const std::string second = Drawn("[1/2] 7 B 0:00 b.pkg");
    EXPECT_EQ(screen.events, (std::vector<std::string>{
                                 "err: before any state",
                                 Drawn("[0/2] 0 B 0:00 a.pkg"),
                                 kErase,
                                 "out: convert file: \"x\"",
                                 second,  // drawn at once, with the state kept
                                 kErase,
                                 "err: truncated package: b.pkg",
                                 second,
                                 kErase,
                                 "err: after the end",
                             }));
}

// With standard output sent elsewhere, Out cannot disturb the drawing and passes straight through.
// Err still lands on the terminal, so it keeps the erase and redraw around it.
TEST(ProgressLine, StandsWhileStandardOutputGoesElsewhere)
{
    Screen screen;
    FakeTerminal terminal(screen);
    ScreenConsole lines(screen);
    ProgressLine line(terminal, screen.Clock());
    PKG::ProgressConsole console(lines, line, /*outputOnTerminal=*/false);
    line.Draw({0, 1, "a.pkg", 0});
    console.Out("convert file: \"x\"");
    console.Err("problem");
    EXPECT_EQ(screen.events, (std::vector<std::string>{
                                 Drawn("[0/1] 0 B 0:00 a.pkg"),
                                 "out: convert file: \"x\"",
                                 kErase,
                                 "err: problem",
                                 Drawn("[0/1] 0 B 0:00 a.pkg"),
                             }));
}

// A default-constructed line has no terminal. Callers need no special case for it: Draw and Finish
// do nothing and the console hands lines on unchanged.
TEST(ProgressLine, WithoutATerminalNothingIsDrawn)
{
    Screen screen;
    ScreenConsole lines(screen);
    ProgressLine line;
    PKG::ProgressConsole console(lines, line, /*outputOnTerminal=*/true);
    EXPECT_FALSE(line.Enabled());
    line.Draw({0, 1, "a.pkg", 0});
    console.Out("o");
    console.Err("e");
    line.Finish();
    EXPECT_EQ(screen.events, (std::vector<std::string>{"out: o", "err: e"}));
}

// Writer threads draw the line as they create files while other threads say
// lines through the run's relay: no line may land on a drawing, nor a
// drawing between the erasing and the line (the screen is a plain list, so
// ThreadSanitizer also sees any two writes to it that are not kept apart).
TEST(ProgressConsoleThreads, DrawingsAndLinesFromSeveralThreadsNeverMix)
{
    Screen screen;
    FakeTerminal terminal(screen);
    ScreenConsole lines(screen);
    // This clock changes screen.now without a lock, so the test also relies on the line reading
    // its clock from one thread at a time.
    ProgressLine line(terminal, [&screen] {
        // Time runs on at every look, so that every state is drawn.
        screen.now += ProgressLine::kRedrawInterval;
        return screen.now;
    });
    // Drawers call this object directly and sayers reach it through the relay, so both kinds of
    // output meet here, the one place where they can be kept apart.
    PKG::ProgressConsole aroundLine(lines, line, /*outputOnTerminal=*/true);
    PKG::RelayConsole relay(lines);
    relay.RouteTo(aroundLine);

    constexpr int kDrawers = 3;
    constexpr int kSayers = 3;
    constexpr int kEach = 200;
    // Holds all six threads until the last is ready, so that their work overlaps instead of
    // running one after another.
    std::latch start(kDrawers + kSayers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kDrawers; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i)
                aroundLine.Draw({static_cast<std::size_t>(i), kEach, "t" + std::to_string(t), 0});
        });
    for (int t = 0; t < kSayers; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                if (i % 2 == 0)
                    relay.Out("line " + std::to_string(i) + " of " + std::to_string(t));
                else
                    relay.Err("line " + std::to_string(i) + " of " + std::to_string(t));
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Comes after the joins, so no Draw or line can follow and its erasure must be the last event.
    aroundLine.Finish();

    std::size_t said = 0;
    std::size_t drawn = 0;
    for (std::size_t k = 0; k < screen.events.size(); ++k) {
        const std::string& event = screen.events[k];
        const bool isLine = event.starts_with("out: ") || event.starts_with("err: ");
        if (!isLine) {
            // What is neither a console line nor an erasure is a drawing.
            if (event != kErase) ++drawn;
            continue;
        }
        ++said;
        // The entry before a line may be an erasure or another line, but not a drawing. Erasures
        // start with "\r" too, so they are ruled out first.
        EXPECT_FALSE(k > 0 && screen.events[k - 1] != kErase && screen.events[k - 1].starts_with("\r"))
            << "a line landed on the drawing " << screen.events[k - 1];
    }
    EXPECT_EQ(said, std::size_t{kSayers * kEach});
    // A lower bound: the 600 Draw calls each draw because the clock always moves a full interval,
    // and redraws after console lines add more.
    EXPECT_GE(drawn, std::size_t{kDrawers * kEach});
    EXPECT_EQ(screen.events.back(), kErase);
}

}  // namespace
