#pragma once

// The frame of every program's `main`: arguments in, exit code out, and the error that
// ends a run shown in the program's own style.

#include <span>
#include <string>

#include "karst/disk.hpp"
#include "karst/error.hpp"

namespace karst {

// A program's entry point: the arguments after the program name and the disk in, the
// exit code of a run that ended without an error out. An error that ends the run is
// thrown. Every file the run touches goes through `disk` (tests hand in one that fails
// on demand).
using EntryPoint = int (*)(std::span<const std::string> args, Disk& disk);

// How a program shows the error that ends its run.
struct ErrorScreen {
    // The whole text printed for an error (the program's lead, the message, its ending).
    std::string (*text)(const Error& error);
    // Whether the program then waits for a key before it ends.
    bool waitForKey = false;
    // The exit code of a run that an error ended.
    int exitCode = 1;
    // Whether the text goes to standard error rather than standard output.
    bool toErrorStream = false;
};

// Runs `run` on the host's arguments. An error that ends the run, or any other
// exception (its text becomes an error of kind kOther), is printed through `screen`
// and gives its exit code.
int RunProgram(int argc, char** argv, EntryPoint run, const ErrorScreen& screen);

}  // namespace karst
