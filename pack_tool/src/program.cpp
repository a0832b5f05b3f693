/*
 * Turns one command line into a run of Packwright. Run parses the words, warns about each word it
 * ignores, and then dispatches on the decided mode to the usage screen, the version line,
 * ExtractPack or CreatePack. The other functions build the karstkit::Error values that both
 * commands throw, each with a kind, the path it concerns and its message. The disk-aware
 * CannotOpenForReading also attaches a next step that says why a path could not be read.
 * RequireFolderLock turns a lock that was not obtained into one of these errors.
 */
#include "program.hpp"

#include "command_line.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::pack_tool {

namespace fs = std::filesystem;

std::string UsageScreen() {
    std::string text = "The Karstvale modding team's Karstvale texture pack extract/repack tool. v0.1.1\n\n";
    text += "-x extracting all files from archive.\n";
    text += "Ex. packwright.exe -x 000000a0.pack.yz2\n\n";
    text += "-c for creating archive from folder.\n";
    text += "Ex. packwright.exe -c 000000a0\n\n";
    return text;
}

std::string ErrorText(const Error& error) {
    // A message of the toolkit keeps its own ending ("." or ".\n").
    return "Error: " + std::string(error.what()) + (error.Kind() == ErrorKind::kOther ? "\n" : "");
}

Error CannotOpenForReading(const std::string& path) {
    return Error(ErrorKind::kCannotOpen, path, Sprintf("Couldn't open %s for reading.", path.c_str()));
}

// The checks run in this order: nothing at the path, then a listable folder, else something
// present that cannot be read. Each outcome keeps the same message and changes only the next step.
Error CannotOpenForReading(Disk& disk, const std::string& path) {
    const fs::path host = ArgumentPath(path);
    if (disk.Inspect(host) == Occupant::kNothing) {
        std::string why = "there is no file " + path;
        if (!host.has_root_path()) why += " in " + ShownCurrentFolder();
        // The game keeps its packs in the folder "packs": a modder in the data folder
        // has most likely left it out.
        const std::string inPacks = TypedPath(kPacksFolder, path);
        // Only a bare name with no folder part is looked up again under packs. Only a regular file
        // found there earns the suggested -x command.
        if (LastComponent(path) == path && disk.RegularFileSize(ArgumentPath(inPacks))) {
            why += "; " + inPacks + " is one: Packwright -x " + inPacks;
        }
        return CannotOpenForReading(path).WithNextStep(why);
    }
    if (IsFolder(disk, path)) {
        return CannotOpenForReading(path).WithNextStep(path + " is a folder: Packwright -c " + path +
                                                       " makes a pack of it");
    }
    return CannotOpenForReading(path).WithNextStep(
        path + " is there but cannot be read: this user may not read it, or another program holds it");
}

// Being listable is the whole test. The error_code overload reports failure instead of throwing,
// and sizes are not requested because only success matters.
bool IsFolder(Disk& disk, const std::string& path) {
    std::error_code error;
    disk.List(ArgumentPath(path), Sizes::kNotWanted, error);
    return !error;
}

Error CannotOpenForWriting(const std::string& path) {
    return Error(ErrorKind::kCannotWrite, path, Sprintf("Couldn't open %s for writing.", path.c_str()));
}

Error AnotherRunIsWorkingOn(const std::string& folder) {
    return Error(ErrorKind::kBusy, folder,
                 Sprintf("Another run is already working on %s; nothing was written.\n", folder.c_str()));
}

Error FolderIsALink(const std::string& folder) {
    return Error(ErrorKind::kUnsafeName, folder, Sprintf("Couldn't write into folder %s: it is a link.\n", folder.c_str()));
}

// Any outcome other than held or busy is reported as a lock file that could not be written, named
// by its path beside the folder.
void RequireFolderLock(const RunLock& lock, const std::string& folder) {
    if (lock.Held()) return;
    if (lock.Outcome() == Locked::kBusy) throw AnotherRunIsWorkingOn(folder);
    throw CannotOpenForWriting(ShownPath(FolderLockPath(ArgumentPath(folder))));
}

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    const CommandLine line = ParseCommandLine(args);
    for (const auto& word : line.unknownOptions) console.Notice("ignoring " + word + ": the options are -x, -c and -l");
    for (const auto& word : line.afterOperand) {
        console.Notice("ignoring " + word + ": nothing after " + *line.operand + " is read (options go before it)");
    }
    switch (line.Decided()) {
        case Mode::kHelp:
            Print(UsageScreen());
            return 0;
        case Mode::kVersion:
            Print(VersionLine(console.Program()));
            return 0;
        case Mode::kUsage:
            if (line.operand) {
                console.Notice("ignoring " + *line.operand + ": -l shows this text and does nothing else");
            } else if (line.commandGiven && line.mode != Mode::kUsage) {
                console.Notice(line.mode == Mode::kCreate ? "-c needs the folder to pack after it"
                                                          : "-x needs the pack to extract after it");
            }
            Print(UsageScreen());
            // A mistyped option with nothing to work on is no success.
            return line.unknownOptions.empty() || line.operand ? 0 : 1;
        case Mode::kExtract:
            // A folder given without a command (dropped on the program) is packed.
            if (!line.commandGiven && IsFolder(disk, *line.operand)) {
                console.Notice(*line.operand + " is a folder: packing it, as -c does");
                CreatePack(disk, console, *line.operand);
            } else {
                ExtractPack(disk, console, *line.operand);
            }
            return 0;
        case Mode::kCreate:
            CreatePack(disk, console, *line.operand);
            return 0;
    }
    return 0;
}

}  // namespace karstkit::pack_tool
