#pragma once

#include <string>
#include <utility>

#include "io/console.h"

namespace PKG {

// What one operation of the libraries did, as a value. The operation says
// what went wrong; the caller, which knows the file, adds it when it prints
// the line ("truncated package: <file>").
struct Outcome {
    enum class Status {
        Done,      // everything asked for was done
        Failed,    // this entry or texture is lost; the run goes on
        Rejected,  // the whole input cannot be used
        Kept,      // nothing written: what stood there before the run stays
    };

    Status status = Status::Done;
    // The problem, without the file; empty when it has been reported already
    // or there is nothing to say.
    std::string what;
    // The line is "<what>: <file>"; otherwise "<what>" alone.
    bool namesFile = true;
    // A second fixed line said after the first one, if any.
    std::string followUp;

    static Outcome Done() { return {}; }
    static Outcome Kept() { return {Status::Kept, {}, true, {}}; }
    static Outcome Failed(std::string what = {}, bool namesFile = true)
    {
        return {Status::Failed, std::move(what), namesFile, {}};
    }
    static Outcome Rejected(std::string what, std::string followUp = {})
    {
        return {Status::Rejected, std::move(what), true, std::move(followUp)};
    }

    bool Ok() const { return status == Status::Done; }

    // Prints the outcome's lines, if it has any, on the error stream.
    void Report(const std::string& file, Console& console) const
    {
        if (!what.empty()) console.Err(namesFile ? what + ": " + file : what);
        if (!followUp.empty()) console.Err(followUp);
    }
};

}  // namespace PKG
