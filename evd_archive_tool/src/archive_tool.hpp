#pragma once

// The program's driver: command line, directory walk, console and files.

#include <span>
#include <string_view>

namespace karst::evd_archive {

// Runs the program on its arguments (without the program name) in the current
// folder and returns the exit code. Errors are thrown as karst::Error carrying the
// whole message for the console.
int RunArchiveTool(std::span<const std::string_view> args);

}  // namespace karst::evd_archive
