// Extraction: every entry of a pack into a numbered file named by its contents.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/dir.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/output.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::pack_tool {

namespace {

namespace fs = std::filesystem;

// The files already in the output folder that stand for entry numbers: none when the
// folder is not there. (One that cannot be listed cannot be packed either: creation
// lists it too.)
pack::NumberedFiles NumberedFilesIn(Disk& disk, const fs::path& folder) {
    std::error_code error;
    std::vector<std::string> names;
    for (auto& entry : disk.List(folder, Sizes::kNotWanted, error)) {
        if (!entry.isDirectory) names.push_back(std::move(entry.name));
    }
    return pack::NumberedFiles(std::move(names));
}

// Whether `folder` holds both `a` and `b`, names that differ only in letter case, as two
// files. A folder that ignores letter case (a FAT stick, a Windows drive under WSL) holds
// one file under either name, and removing one name there removes the file of the other.
bool HoldsBothNames(Disk& disk, const fs::path& folder, std::string_view a, std::string_view b) {
    std::error_code error;
    bool seenA = false;
    bool seenB = false;
    for (const auto& entry : disk.List(folder, Sizes::kNotWanted, error)) {
        seenA = seenA || entry.name == a;
        seenB = seenB || entry.name == b;
    }
    return !error && seenA && seenB;
}

Error CannotRemove(const std::string& name) {
    return Error(ErrorKind::kCannotWrite, name, Sprintf("Couldn't remove %s.", name.c_str()));
}

}  // namespace

void ExtractPack(Disk& disk, const Console& console, const std::string& packPath) {
    auto file = InputFile::Open(disk, ArgumentPath(packPath));
    if (!file) throw CannotOpenForReading(disk, packPath);
    ArchiveInput pack(std::move(*file));
    const Error cannotRead(ErrorKind::kCannotRead, packPath, Sprintf("Couldn't read %s.\n", packPath.c_str()));
    const pack::ExtractionPlan plan = pack::PlanExtraction(packPath, pack.Size(), ReadThrough(pack, cannotRead));
    const std::string& folder = plan.folder;
    const RunLock lock(disk, FolderLockPath(ArgumentPath(folder)));
    RequireFolderLock(lock, folder);

    std::optional<Error> stopped;  // the file that could not be written, which ends the extraction
    int written = 0;
    // The folder is the user's choice, but it must not be a link.
    MemberWriter writer(disk, ArgumentPath(folder).parent_path());
    // Written before the first entry and removed last: creation refuses a folder that
    // an unfinished extraction left.
    const std::string& unfinishedName = plan.unfinishedPath;
    ExtractionMarker unfinished(writer, ArgumentPath(unfinishedName));
    // Entry i's file replaces whatever file stood for entry i before, under any of the
    // names that give its number (a dummy "0003.tga" that stands where the pack has
    // "0003.dds"), so the folder holds one file per entry number.
    const pack::NumberedFiles earlier =
        plan.entries.empty() ? pack::NumberedFiles() : NumberedFilesIn(disk, ArgumentPath(folder));
    bool begun = false;
    std::optional<bool> casesApart;  // whether the folder tells names apart by letter case, once asked
    ProgressLine progress = console.Progress(packPath, plan.entries.size(), "entries", true);
    for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
        const pack::PackEntry& entry = plan.entries[i].entry;
        const std::string name = plan.EntryPath(i);
        const fs::path path = ArgumentPath(name);
        if (!begun) {
            // A folder that cannot be made shows when its first file cannot be written.
            if (!writer.MakeFolder(path.parent_path()) && !writer.Link().empty()) throw FolderIsALink(folder);
            begun = true;
            if (!unfinished.Begin()) {
                stopped = CannotOpenForWriting(name);
                break;
            }
        }
        if (!writer.Begin(path)) {
            stopped = CannotOpenForWriting(name);
            break;
        }
        // From the record on, so that entries that follow one another are read on in
        // whole chunks.
        pack.Seek(entry.offset);
        std::array<std::uint8_t, pack::kRecordSize> record{};
        if (!pack.Read(record)) throw cannotRead;
        if (!writer.Out().CopyFrom(pack, entry.size) && !writer.Out().WriteFailed()) {
            throw cannotRead;  // the entry's temporary file goes with the writer
        }
        if (writer.Out().WriteFailed() || !writer.Finish()) {
            stopped = Error(ErrorKind::kCannotWrite, name, Sprintf("Couldn't write %s.", name.c_str()));
            break;
        }
        Print(Sprintf("Wrote %s\n", name.c_str()));
        ++written;
        // Only once the entry's own file is complete.
        const std::string_view ownName = LastComponent(name);
        for (const auto& other : earlier.Others(i, ownName, HostNameCase())) {
            if (EqualsIgnoringCase(other, ownName)) {
                if (!casesApart) casesApart = HoldsBothNames(disk, path.parent_path(), ownName, other);
                if (!*casesApart) continue;  // the other name is the file just written
            }
            const std::string otherName = folder + "\\" + other;
            if (!writer.Remove(ArgumentPath(otherName))) {
                stopped = CannotRemove(otherName);
                break;
            }
        }
        if (stopped) break;
        progress.Done(i + 1);
    }
    // A damaged entry ends the extraction after the entries before it, which stay.
    if (!stopped && plan.stop) throw *plan.stop;
    std::string summary = stopped ? stopped->what() + std::string("Encountered error. ") : "Process complete. ";
    summary += Sprintf("Extracted %i files.\n", written);
    summary += plan.limitNote;
    std::optional<Error> markerFailed;
    if (plan.writesMarker && !WriteWholeFile(disk, ArgumentPath(plan.markerPath), pack::kMarkerContent)) {
        markerFailed = CannotOpenForWriting(plan.markerPath);
    }
    if (stopped) {
        if (markerFailed) summary += "Error: " + std::string(markerFailed->what());
        throw Error(stopped->Kind(), stopped->Subject(), summary);
    }
    // The extraction has finished: its sign goes, also a stale one that an earlier
    // extraction left in the folder of a pack without entries.
    if (!markerFailed && (begun || ExtractionMarker::Present(disk, ArgumentPath(unfinishedName))) && !unfinished.Finish()) {
        markerFailed = CannotRemove(unfinishedName);
    }
    if (markerFailed) {
        // Every entry was written; only the marker is missing (or the sign stays).
        Print(summary);
        throw *markerFailed;
    }
    Print(summary);
}

}  // namespace karstkit::pack_tool
