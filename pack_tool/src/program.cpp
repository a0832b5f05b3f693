#include "program.hpp"

#include "command_line.hpp"
#include "karst/host.hpp"
#include "karst/text.hpp"

namespace karst::pack_tool {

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

void RequireFolderLock(const RunLock& lock, const std::string& folder) {
    if (lock.Held()) return;
    if (lock.Outcome() == Locked::kBusy) throw AnotherRunIsWorkingOn(folder);
    throw CannotOpenForWriting(ShownPath(FolderLockPath(ArgumentPath(folder))));
}

int Run(std::span<const std::string> args, Disk& disk) {
    const CommandLine line = ParseCommandLine(args);
    switch (line.Decided()) {
        case Mode::kUsage: Print(UsageScreen()); break;
        case Mode::kExtract: ExtractPack(disk, *line.operand); break;
        case Mode::kCreate: CreatePack(disk, *line.operand); break;
    }
    return 0;
}

}  // namespace karst::pack_tool
