#pragma once

// Packwright's commands on the console and the disk. Errors are thrown as karst::Error
// carrying the exact text to print; main prints it and ends with exit code 1.

#include <span>
#include <string>

namespace karst::pack {

// Runs one command line (the arguments after the program name); returns the exit code
// of a run that ended without an error.
int RunPackwright(std::span<const std::string> args);

}  // namespace karst::pack
