#pragma once

// Karstvale_UDAS_Tool: extracts every UDAS archive of the current folder (-x) or
// rebuilds every archive from its index file (-p).

#include <span>
#include <string>

#include "karst/program.hpp"

namespace karst::udas_tool {

// The whole program after its own name: picks the mode from the arguments, extracts
// or repacks every matching file of the current folder and prints the screens.
// Returns the exit code; throws karst::Error carrying the message that ends a run.
int Run(std::span<const std::string> args);

std::string UsageScreen();
std::string ClosingScreen();

// How a run that ends in an error shows it: "\nError: " and the message.
extern const ErrorScreen kErrorScreen;

// Extracts the archive `archiveName` into the folder named by its stem and writes
// the index file "<stem>.idx" last.
void ExtractArchive(const std::string& archiveName);

// Builds the archive that the index file `indexName` lists (the index name with
// "udas" for its last three characters); the old archive is replaced only when the
// new one is complete.
void RepackArchive(const std::string& indexName);

}  // namespace karst::udas_tool
