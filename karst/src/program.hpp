#pragma once

// karst: looks inside the game's archives and writes nothing but the texture sheet.
// Lists members, finds them across folders, previews the cutscene tool's model update,
// compares two archives, checks whether a round trip through the archive's program
// keeps every byte, and draws a page of the packs' textures. Its commands are in files of their own (list.cpp, find.cpp, plan.cpp,
// diff.cpp, check.cpp, sheet.cpp), declared in commands.hpp.

#include <span>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"

namespace karstkit::cli {

// Runs one command line (the arguments after the program name) and returns its exit
// code: 0, 1 (differences found) or 2 (bad arguments, or an error that ended the run).
int Run(std::span<const std::string> args, Disk& disk, const Console& console);

// A file argument with '*' or '?' in its last component (a pattern, NameMatches under
// `rule`) as the names of the folder's entries that match it, in name order, each
// with the argument's folder in front; an argument without them, with them in its
// folder part, or that matches nothing comes back as it is. Where the shell does not
// expand patterns (Windows), karst does this to its file arguments itself.
std::vector<std::string> ExpandWildcards(Disk& disk, const std::string& argument, NameCase rule);

// "Error: " and the message, one line on the error stream; exit code 2.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText, false, 2, true};

}  // namespace karstkit::cli
