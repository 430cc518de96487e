#include <exception>
#include <string>

#include "app/extractor.h"
#include "app/key_press.h"
#include "app/memory_budget.h"
#include "app/program_arguments.h"
#include "console/error_terminal.h"
#include "console/standard_descriptors.h"
#include "console/standard_streams.h"
#include "io/interruption.h"

int main(int argc, char** argv)
{
    // Before anything is opened, so that no output file can take the number
    // of a closed standard stream.
    const PKG::ClosedStandardStreams closed = PKG::OpenNullOnClosedStandardStreams();
    // Before the first thread, for the workers of every pool (those of
    // --encode too).
    PKG::TuneHeapForManyThreads();
    PKG::SizeReservationsForWorkers();
    PKG::Interruption::Install();
    PKG::StandardStreams console;
    if (closed.output) console.OutputWasClosed();

    int status = 1;
    try {
        PKG::Extractor run(PKG::ProgramArguments(argc, argv), console, PKG::WaitForKeyPress,
                           {PKG::OpenErrorTerminal, PKG::IsTerminal(stdout)});
        status = run.Execute();
    } catch (const std::exception& error) {
        console.Err(std::string("kravel: ") + error.what());
    } catch (...) {
        console.Err("kravel: unexpected error");
    }
    if (!console.Finish()) status = 1;
    return status;
}
