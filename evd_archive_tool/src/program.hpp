#pragma once

// The program's driver: command line, directory walk, console and files. Errors are
// thrown as karstkit::Error carrying the message body; the error screen adds the lead.

#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/program.hpp"

namespace karstkit::evd_archive_tool {

// Runs the program on its arguments (without the program name) in the current
// folder and returns the exit code.
int Run(std::span<const std::string> args, Disk& disk, const Console& console);

std::string UsageScreen();
std::string ClosingScreen();

// "\nError: " and the message.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText};

// Extracts the archive `archiveName` of the current folder: the header file and every
// member into the folder named by its stem, then the index file beside the archive.
void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName);

// Rebuilds the archive that the index file `indexName` describes.
void RepackArchive(Disk& disk, const Console& console, const std::string& indexName);

}  // namespace karstkit::evd_archive_tool
