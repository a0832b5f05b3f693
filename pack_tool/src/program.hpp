#pragma once

// Packwright, the texture pack tool: extracts a texture pack into a folder of numbered
// files ("-x", the default) and creates a texture pack from such a folder ("-c").
// Errors are thrown as karstkit::Error with the message body; the error screen adds the
// lead "Error: ".

#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/program.hpp"

namespace karstkit::pack_tool {

// Runs one command line (the arguments after the program name); returns the exit code
// of a run that ended without an error.
int Run(std::span<const std::string> args, Disk& disk, const Console& console);

// The text shown for "-l" and when there is no operand.
std::string UsageScreen();

// What is printed for the error that ends a run: "Error: " and the message, and a line
// end after the text of an error that came from outside the toolkit.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText};

// The messages both commands give: "Couldn't open PATH for reading." and "Couldn't open
// PATH for writing.".
Error CannotOpenForReading(const std::string& path);
Error CannotOpenForWriting(const std::string& path);
// "Couldn't open PATH for reading.", with why as its next step: there is no such file
// (and where a pack of that name stands in the folder "packs", the command for it),
// it is a folder (and -c packs it), or it cannot be read.
Error CannotOpenForReading(Disk& disk, const std::string& path);

// The folder in which the game keeps its texture packs.
inline constexpr std::string_view kPacksFolder = "packs";

// True when `path` (as given on the command line) names a folder that can be listed.
bool IsFolder(Disk& disk, const std::string& path);

// The unpacked folder's lock (karstkit::FolderLockPath, beside the folder), which both
// commands hold while they read or write the folder, and which the cutscene tool's
// dummy textures take too. Throws when it is not held: AnotherRunIsWorkingOn(folder)
// when another run holds it, else "Couldn't open LOCKFILE for writing.".
void RequireFolderLock(const RunLock& lock, const std::string& folder);
// "Another run is already working on FOLDER; nothing was written.\n"
Error AnotherRunIsWorkingOn(const std::string& folder);
// "Couldn't write into folder FOLDER: it is a link.\n"
Error FolderIsALink(const std::string& folder);

// Extracts the pack into the folder named by the pack path up to its first ".".
void ExtractPack(Disk& disk, const Console& console, const std::string& packPath);

// Packs the folder (its name begins with the pack id) into FOLDER.pack, or into
// FOLDER.pack.yz2 when FOLDER-yz2.txt stands beside it.
void CreatePack(Disk& disk, const Console& console, std::string folder);

}  // namespace karstkit::pack_tool
