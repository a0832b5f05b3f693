/*
 * Drives an archive command-line tool whose format-specific work comes from an ArchiveTool.
 * DecideMode reads the first argument and ArgumentNotices warns about what it ignores.
 * RunArchiveTool then lists the matching files of the current folder, takes the folder lock and
 * lists them again, and hands each file to the tool's extract or repack callback. Extraction
 * follows the order ExtractionOrder gives and stops with a SameStem error at the first name whose
 * stem key repeats an earlier one. The remaining functions build the Error values that extraction
 * and repacking throw.
 */
#include "karstkit/archive_tool.hpp"

#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "karstkit/dir.hpp"
#include "karstkit/host.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"
#include "karstkit/text.hpp"

namespace karstkit {

// Only the second character of the first argument picks the command, so "-x" and "-xyz" both
// extract. A lone argument gives usage unless it picks a command and starts with '-': "ax" alone
// is usage but "ax foo" extracts, and "-q foo" gives kNothing.
Mode DecideMode(std::span<const std::string> args) {
    if (args.empty()) return Mode::kUsage;
    const std::string& first = args[0];
    switch (RequestOf(first)) {
        case Request::kHelp: return Mode::kHelp;
        case Request::kVersion: return Mode::kVersion;
        case Request::kNone: break;
    }
    // A one-character argument has no second character, and '\0' matches no command.
    const char letter = first.size() >= 2 ? first[1] : '\0';
    Mode picked = Mode::kNothing;
    if (letter == 'x' || letter == 'X') picked = Mode::kExtract;
    if (letter == 'p' || letter == 'P') picked = Mode::kRepack;
    if (args.size() == 1 && (picked == Mode::kNothing || first[0] != '-')) return Mode::kUsage;
    return picked;
}

namespace {

// `text` with its ASCII letters in capitals, or in small letters.
std::string InCase(std::string_view text, bool capitals) {
    std::string result(text);
    for (char& c : result) {
        if (capitals) {
            c = AsciiUpper(c);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

}  // namespace

// Notices follow argument order: first one for a command not spelled exactly -x/-X or -p/-P, then
// one for each argument past the first and the tool's extractOperands. With extractOperands 1,
// {"-x", "a", "b"} reports only "b". -p counts no operands, so every argument after it is
// reported.
std::vector<std::string> ArgumentNotices(std::span<const std::string> args, Mode mode, const ArchiveTool& tool) {
    std::vector<std::string> notices;
    if (args.empty() || mode == Mode::kHelp || mode == Mode::kVersion) return notices;
    const std::string& first = args[0];
    if (mode == Mode::kUsage) {
        notices.push_back(first + " is not a command: -x extracts, -p repacks");
        return notices;
    }
    if (mode == Mode::kNothing) {
        notices.push_back(first + " is not a command (-x extracts, -p repacks): nothing was done");
        return notices;
    }
    const bool extract = mode == Mode::kExtract;
    const std::string command = extract ? "-x" : "-p";
    if (first != command && first != (extract ? "-X" : "-P")) {
        notices.push_back(first + " is read as " + command + ": only its second character counts");
    }
    const std::size_t used = extract ? tool.extractOperands : 0;
    const std::string letters = InCase(tool.archiveLetters, false);
    for (std::size_t i = 1 + used; i < args.size(); ++i) {
        std::string why;
        if (extract && used > 0) {
            why = "-x takes " + std::string(tool.extractTakes);
        } else if (extract) {
            why = "this program takes no file names; -x extracts every *." + letters + " file of the current folder";
        } else {
            why = "-p takes no file names; it rebuilds an archive from every *.idx file of the current folder";
        }
        notices.push_back("ignoring " + args[i] + ": " + why);
    }
    return notices;
}

std::string NothingToDo(Mode mode, const ArchiveTool& tool, std::string_view folder) {
    const std::string what(tool.archivesWhat);
    if (mode == Mode::kExtract) {
        return "no *." + InCase(tool.archiveLetters, false) + " file in " + std::string(folder) +
               ": run this in the folder of the " + what;
    }
    return "no *.idx file in " + std::string(folder) + ": run this where -x extracted the " + what;
}

Error ReadByAnotherTool(const Error& error, const std::string& name, std::string_view tool,
                        const std::function<bool()>& otherReads) {
    // otherReads is called only for a malformed error; every other error comes back unchanged.
    if (error.Kind() != ErrorKind::kMalformed || !otherReads()) return error;
    const std::string program(tool);
    return error.WithNextStep(program + " reads " + name + ": move it to a folder of its own and run " + program +
                              " -x there");
}

// Notices are written before anything runs. Usage exits 1 and help exits 0, both after the usage
// screen. kNothing lists no files and ends with the closing screen and code 0.
int RunArchiveTool(Disk& disk, const Console& console, std::span<const std::string> args, Mode mode,
                   const ArchiveTool& tool) {
    for (const auto& notice : ArgumentNotices(args, mode, tool)) console.Notice(notice);
    switch (mode) {
        case Mode::kUsage:
        case Mode::kHelp:
            Print(tool.usageScreen);
            return mode == Mode::kHelp ? 0 : 1;
        case Mode::kVersion:
            Print(VersionLine(console.Program()));
            return 0;
        case Mode::kExtract:
            if (tool.beforeExtraction) tool.beforeExtraction();
            break;
        case Mode::kRepack:
        case Mode::kNothing:
            break;
    }
    if (mode != Mode::kNothing) {
        const bool extract = mode == Mode::kExtract;
        const auto list = [&] {
            std::error_code error;
            auto names = MatchingRegularFiles(disk, ".", extract ? tool.archiveLetters : "idx", error);
            if (error) throw Error(ErrorKind::kCannotOpen, ".", tool.listFailure);
            return names;
        };
        auto names = list();
        // With no file, the lock is never taken and the loop below does nothing; the run still
        // ends with the closing screen and code 0.
        if (names.empty()) {
            console.Notice(NothingToDo(mode, tool, ShownCurrentFolder()));
        }
        std::optional<RunLock> lock;
        if (!names.empty()) {
            // A busy lock means another run works here and nothing has been written yet. A lock
            // that is neither busy nor held is reported as an unwritable lock file.
            lock.emplace(disk, fs::path(kWorkingFolderLock));
            if (lock->Outcome() == Locked::kBusy) throw AnotherRunIsWorking();
            if (!lock->Held()) throw CannotWrite(std::string(kWorkingFolderLock));
            names = list();  // as the folder stands now that no other run works in it
        }
        std::optional<SharedStem> shared;
        if (extract) {
            // Ordering comes before the stem check so that, of two names sharing a stem key, the
            // one ExtractionOrder prefers stands earlier and is extracted.
            names = ExtractionOrder(std::move(names), InCase(tool.archiveLetters, false), HostNameCase());
            shared = FirstSharedStem(names, HostNameCase());
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!extract) {
                tool.repack(names[i]);
                continue;
            }
            // Files before the later index of the shared pair are extracted before the error is
            // thrown. With shared {0, 2}, names 0 and 1 are extracted and name 2 throws.
            if (shared && shared->later == i) {
                throw SameStem(InCase(tool.archiveLetters, true) + " file", names[i], names[shared->earlier]);
            }
            tool.extract(names[i]);
        }
    }
    Print(tool.closingScreen);
    return 0;
}

// Names keep their order, with one exception for each stem key. The first name with that key
// changes places with a later name of the same key when the later one is written back (its stem,
// '.', then `extension`, compared under `rule`) and the first is not. The map keeps the first
// index, so once a written-back name holds that place, later duplicates leave it alone.
std::vector<std::string> ExtractionOrder(std::vector<std::string> names, std::string_view extension, NameCase rule) {
    std::map<std::string, std::size_t> firstOfStem;
    const auto writtenBack = [&](const std::string& name) {
        return SameName(name, Stem(name) + "." + std::string(extension), rule);
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto [first, isFirst] = firstOfStem.emplace(NameKey(Stem(names[i]), rule), i);
        if (!isFirst && writtenBack(names[i]) && !writtenBack(names[first->second])) {
            std::swap(names[first->second], names[i]);
        }
    }
    return names;
}

// Returns the first repeat found in a scan: the later index is the first name repeating any
// earlier key, and the earlier index is the first name with that key. For keys K, L, L, K it
// returns {1, 2}.
std::optional<SharedStem> FirstSharedStem(std::span<const std::string> names, NameCase rule) {
    std::map<std::string, std::size_t> firstOfStem;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto [first, isFirst] = firstOfStem.emplace(NameKey(Stem(names[i]), rule), i);
        if (!isFirst) return SharedStem{first->second, i};
    }
    return std::nullopt;
}

Error SameStem(std::string_view archiveWhat, const std::string& later, const std::string& earlier) {
    // %.*s prints archiveWhat by its length, because a string_view need not end in a null
    // character.
    return Error(ErrorKind::kSameFile, later,
                 Sprintf("%.*s %s has the same stem as %s, which this run extracted",
                         static_cast<int>(archiveWhat.size()), archiveWhat.data(), later.c_str(), earlier.c_str()));
}

std::vector<std::uint8_t> ReadIndexBytes(Disk& disk, const std::string& indexName, std::string_view archiveWhat,
                                         const std::string& archiveName) {
    const auto host = HostPathFromBytes(indexName);
    // A marker left for this index means an extraction stopped before finishing, so the index is
    // refused before it is read.
    if (ExtractionMarker::Present(disk, UnfinishedMarkerFor(host))) {
        throw Error(ErrorKind::kUnfinished, archiveName,
                    Sprintf("The extraction of %.*s %s did not finish; run -x again", static_cast<int>(archiveWhat.size()),
                            archiveWhat.data(), archiveName.c_str()));
    }
    auto bytes = ReadWholeFile(disk, host);
    if (!bytes) throw Error(ErrorKind::kCannotOpen, indexName, Sprintf("Couldn't open index file %s", indexName.c_str()));
    return std::move(*bytes);
}

Error CannotWrite(const std::string& path) {
    return Error(ErrorKind::kCannotWrite, path, Sprintf("Couldn't write output file %s", path.c_str()));
}

Error CannotOpenInput(const std::string& path) {
    return Error(ErrorKind::kCannotOpen, path, Sprintf("Couldn't open input file %s", path.c_str()))
        .WithNextStep("the index lists " + path + ": restore that file, or run -x again to extract the archive anew "
                      "(which writes every member file again, edited ones too)");
}

Error CannotReadInput(const std::string& path) {
    return Error(ErrorKind::kCannotRead, path, Sprintf("Couldn't read input file %s", path.c_str()));
}

Error AnotherRunIsWorking() {
    return Error(ErrorKind::kBusy, ".", "Another run is already working in this folder; nothing was written");
}

Error LinkOnThePath(const std::filesystem::path& link) {
    const std::string shown = ShownPath(link);
    return Error(ErrorKind::kUnsafeName, shown, Sprintf("Couldn't write into folder %s: it is a link", shown.c_str()));
}

Error CannotWriteMember(const MemberWriter& writer, const std::string& path) {
    // An empty Link() means the writer met no link, so the failure is a plain write error;
    // otherwise the link on the way is named.
    return writer.Link().empty() ? CannotWrite(path) : LinkOnThePath(writer.Link());
}

}  // namespace karstkit
