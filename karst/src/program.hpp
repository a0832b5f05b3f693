#pragma once

// karst: looks inside the game's archives without writing a byte. Lists members,
// finds them across folders, previews the cutscene tool's model update, compares two
// archives and checks whether a round trip through the archive's program keeps every
// byte. Its commands are in rooms of their own (list.cpp, find.cpp, plan.cpp,
// diff.cpp, check.cpp), declared in commands.hpp.

#include <span>
#include <string>

#include "karst/error.hpp"
#include "karst/program.hpp"

namespace karst::cli {

// Runs one command line (the arguments after the program name) and returns its exit
// code: 0, 1 (differences found) or 2 (bad arguments, or an error that ended the run).
int Run(std::span<const std::string> args, Disk& disk);

// "Error: " and the message, one line on the error stream; exit code 2.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText, false, 2, true};

}  // namespace karst::cli
