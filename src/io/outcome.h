#pragma once

#include <string>
#include <utility>
#include <vector>

namespace PKG {

// One line that an operation of the libraries has to say. The libraries
// print nothing: they hand their lines back, in the order they were said,
// and the app, which knows the file, prints them.
struct Line {
    enum class Stream { Out, Err };
    enum class Naming {
        // The text says all there is, a file included where it names one
        // ("cound not create file: out/a.png", "convert file: ...").
        Whole,
        // The app appends the file: "<text>: <file>" ("truncated package").
        AppendFile,
        // A fixed line of the texture code that names no file ("bad magic"):
        // said as it is, and with -q as "<file>: <text>".
        Fixed,
    };

    Stream stream = Stream::Err;
    Naming naming = Naming::Whole;
    std::string text;

    // The line as said about file, without anything -q adds.
    std::string About(const std::string& file) const
    {
        return naming == Naming::AppendFile ? text + ": " + file : text;
    }

    bool operator==(const Line&) const = default;
};

using Lines = std::vector<Line>;

// What one operation of the libraries did, as a value: its status and the
// lines it has to say, in order. The operation says what went wrong; the
// caller, which knows the file, adds it where the line asks for it
// ("truncated package: <file>").
struct Outcome {
    enum class Status {
        Done,      // everything asked for was done
        Replaced,  // done, but a file written earlier in this run is gone
        Failed,    // this entry or texture is lost; the run goes on
        Rejected,  // the whole input cannot be used
        Kept,      // nothing written: what stood there before the run stays
    };

    Status status = Status::Done;
    Lines lines;

    static Outcome Done() { return {}; }
    static Outcome Kept() { return {Status::Kept, {}}; }
    // what, when given, is said as "<what>: <file>", or as naming asks.
    static Outcome Failed(std::string what = {}, Line::Naming naming = Line::Naming::AppendFile)
    {
        Outcome outcome{Status::Failed, {}};
        if (!what.empty()) outcome.Say(std::move(what), naming);
        return outcome;
    }
    // followUp: a second fixed line said after the first one, if any.
    static Outcome Rejected(std::string what, std::string followUp = {})
    {
        Outcome outcome{Status::Rejected, {}};
        outcome.Say(std::move(what), Line::Naming::AppendFile);
        if (!followUp.empty()) outcome.Say(std::move(followUp), Line::Naming::Whole);
        return outcome;
    }

    // The work was done, whatever was said on the way.
    bool Ok() const { return status == Status::Done || status == Status::Replaced; }

    // Adds a line on the error stream.
    void Say(std::string text, Line::Naming naming = Line::Naming::Whole)
    {
        lines.push_back({Line::Stream::Err, naming, std::move(text)});
    }
    // A fixed line of the texture code that names no file.
    void Warn(std::string text) { Say(std::move(text), Line::Naming::Fixed); }
    // Adds a line on the standard output.
    void SayOut(std::string text) { lines.push_back({Line::Stream::Out, Line::Naming::Whole, std::move(text)}); }

    // Takes on what a later step said and, unless this outcome has failed
    // already, a status of the later step's other than Done: the lines stay
    // in the order they were said.
    void Then(Outcome later)
    {
        for (Line& line : later.lines) lines.push_back(std::move(line));
        if (Ok() && later.status != Status::Done) status = later.status;
    }
    // Fails with what, keeping the lines said so far.
    void Fail(std::string what, Line::Naming naming = Line::Naming::AppendFile)
    {
        Then(Failed(std::move(what), naming));
    }
};

// A value together with the outcome of making it: the lines said on the
// way and, where it can fail, whether it did.
template <class T>
struct Said {
    T value{};
    Outcome outcome;
};

}  // namespace PKG
