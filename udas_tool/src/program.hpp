#pragma once

// The program's driver: command line, directory walk, console and files. Errors are
// thrown as karstkit::Error carrying the message body; the error screen adds the lead.

#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/program.hpp"

namespace karstkit::udas_tool {

// The whole program after its own name: picks the mode from the arguments, extracts
// or repacks every matching file of the current folder and prints the screens.
// Returns the exit code; throws karstkit::Error carrying the message that ends a run.
int Run(std::span<const std::string> args, Disk& disk, const Console& console);

std::string UsageScreen();
std::string ClosingScreen();

// "\nError: " and the message.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText};

// Extracts the archive `archiveName` into the folder named by its stem and writes
// the index file "<stem>.idx" last.
void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName);

// Builds the archive that the index file `indexName` lists (the index name with
// "udas" for its last three characters); the old archive is replaced only when the
// new one is complete.
void RepackArchive(Disk& disk, const Console& console, const std::string& indexName);

}  // namespace karstkit::udas_tool
