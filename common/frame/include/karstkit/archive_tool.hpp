#pragma once

// What the three archive tools share: the command line ("-x" or "-p"), the walk over
// the current folder, the closing screen, the reading of an index file, the names of
// extracted and repacked files, and the messages they word alike. Each tool brings
// its own screens, its own reading of an archive and of an index.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/console.hpp"
#include "karstkit/error.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/paths.hpp"

namespace karstkit {

enum class Mode { kUsage, kExtract, kRepack, kNothing, kHelp, kVersion };

// A first argument that asks for help or the version (RequestOf) is answered. Else one
// argument must be "-" and a command letter ('x' or 'p', either case), else the usage
// screen; with more, the first argument's second character alone decides, and any
// other character means no work (only the closing screen).
Mode DecideMode(std::span<const std::string> args);

struct ArchiveTool {
    std::string usageScreen;
    std::string closingScreen;
    // The extension that -x picks, e.g. "EVD". In capitals it names the archive in
    // messages ("EVD file"); in small letters it is the extension a repack writes.
    std::string_view archiveLetters;
    std::string listFailure;          // the message when the current folder cannot be listed
    std::function<void(const std::string& archiveName)> extract;
    std::function<void(const std::string& indexName)> repack;
    // What the archives are called in notices: "cutscene archives".
    std::string_view archivesWhat = {};
    // How many arguments after "-x" the extraction takes, and what they are
    // ("at most two folders: ..."); further ones are ignored.
    std::size_t extractOperands = 0;
    std::string_view extractTakes = {};
    // Run once before the folder is walked for an extraction (the EVD tool loads its models).
    std::function<void()> beforeExtraction = {};
};

// Runs the mode: the usage screen (exit code 1; for kHelp exit code 0), the version,
// or every matching regular file of the current folder ("." + archiveLetters for -x,
// ".idx" for -p, either case, in listing order, for -x as ExtractionOrder puts it)
// through the tool, then the closing screen (exit code 0). Arguments the mode ignores
// or cannot use, and a folder without a matching file, are told on `console`
// (ArgumentNotices, NothingToDo). Once the folder has a matching file, the run takes
// the lock of the working folder (kWorkingFolderLock, lock.hpp) and holds it to its
// end; when another run holds it, this one ends at once with AnotherRunIsWorking() and
// writes nothing. An extraction of an archive whose stem an earlier archive of the run
// had is refused before anything of it is written (SameStem).
int RunArchiveTool(Disk& disk, const Console& console, std::span<const std::string> args, Mode mode,
                   const ArchiveTool& tool);

// One notice (without the program's name) for each argument that `mode` ignores or
// reads otherwise than it is written, and for one it cannot use: "-xall is read as -x:
// only its second character counts", "ignoring NAME: ...", "NAME is not a command ...".
std::vector<std::string> ArgumentNotices(std::span<const std::string> args, Mode mode, const ArchiveTool& tool);

// The notice for a folder `folder` without a file the mode works on: "no *.evd file in
// FOLDER: run this in the folder of the cutscene archives" (-x), "no *.idx file in
// FOLDER: run this where -x extracted the cutscene archives" (-p).
std::string NothingToDo(Mode mode, const ArchiveTool& tool, std::string_view folder);

// A malformed-archive error (kind kMalformed) for the archive `name` that the other
// EVD tool `tool` reads, with that as its next step: "TOOL reads NAME: move it to a
// folder of its own and run TOOL -x there". `otherReads` asks the other tool's reader
// (only for such an error); every other error comes back unchanged.
Error ReadByAnotherTool(const Error& error, const std::string& name, std::string_view tool,
                        const std::function<bool()>& otherReads);

// ---- Archives of one stem ----
// An extraction writes STEM.idx and the folder STEM, and a repack of STEM.idx writes
// STEM.<extension>: two archives of one stem (a.evd and a.b.evd; on Windows A.EVD and
// a.b.evd too) cannot both be extracted in one folder. Stems and names are compared
// by `rule`, the host's (HostNameCase).

// The order in which an extraction run takes the archives `names` (in listing order):
// as listed, except that of archives of one stem the one a repack of that stem writes
// back (a.evd for the stem a) takes the place of the first, so that it is the one
// extracted and a later repack rebuilds it from its own files.
std::vector<std::string> ExtractionOrder(std::vector<std::string> names, std::string_view extension, NameCase rule);

// Positions of two archives of one stem in a run's order: the later one is refused.
struct SharedStem {
    std::size_t earlier = 0;
    std::size_t later = 0;
};
// The first archive of `names` whose stem an earlier one has, with the first of those.
std::optional<SharedStem> FirstSharedStem(std::span<const std::string> names, NameCase rule);

// "<archiveWhat> LATER has the same stem as EARLIER, which this run extracted"
// (archiveWhat: "EVD file").
Error SameStem(std::string_view archiveWhat, const std::string& later, const std::string& earlier);

// The bytes of the index file `indexName` for the repack of `archiveName`. Refused
// while the extraction that writes the index has not finished (`archiveWhat` names the
// archive's kind: "EVD file") and when the index will not open.
std::vector<std::uint8_t> ReadIndexBytes(Disk& disk, const std::string& indexName, std::string_view archiveWhat,
                                         const std::string& archiveName);

// Reads the index file `indexName` as ReadIndexBytes does and parses it; a reason the
// parser gives becomes "Malformed index file NAME (reason)".
template <class Parse>
decltype(auto) ReadIndex(Disk& disk, const std::string& indexName, std::string_view archiveWhat,
                         const std::string& archiveName, Parse&& parse) {
    const std::vector<std::uint8_t> bytes = ReadIndexBytes(disk, indexName, archiveWhat, archiveName);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ReadOrMalformed("index file", indexName, [&]() { return parse(text); });
}

// ---- Messages the archive tools word alike (bodies: each main adds its lead) ----
Error CannotWrite(const std::string& path);      // "Couldn't write output file PATH"
// "Couldn't open input file PATH", with the next step: "restore PATH, or run -x again ..."
Error CannotOpenInput(const std::string& path);
Error CannotReadInput(const std::string& path);  // "Couldn't read input file PATH"
// "Another run is already working in this folder; nothing was written"
Error AnotherRunIsWorking();
// "Couldn't write into folder LINK: it is a link" (the link as shown by ShownPath)
Error LinkOnThePath(const std::filesystem::path& link);
// What stopped the writer at `path`: LinkOnThePath when it met a link, else CannotWrite(path).
Error CannotWriteMember(const MemberWriter& writer, const std::string& path);

}  // namespace karstkit
