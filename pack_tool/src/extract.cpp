// Extraction: every entry of a pack into a numbered file named by its contents.

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/error.hpp"
#include "karst/file_queue.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/pack_format.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::pack_tool {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEntryLimit = 20000;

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

Error CannotRemove(const std::string& name) {
    return Error(ErrorKind::kCannotWrite, name, Sprintf("Couldn't remove %s.", name.c_str()));
}

}  // namespace

void ExtractPack(Disk& disk, const std::string& packPath) {
    auto file = InputFile::Open(disk, ArgumentPath(packPath));
    if (!file) throw CannotOpenForReading(packPath);
    ArchiveInput pack(std::move(*file));
    const Error cannotRead(ErrorKind::kCannotRead, packPath, Sprintf("Couldn't read %s.\n", packPath.c_str()));
    const ReadAt readAt = ReadThrough(pack, cannotRead);
    const auto notAPack = [&packPath](const Error& reason) {
        return Error(ErrorKind::kMalformed, packPath,
                     Sprintf("%s is not a valid pack: %s.\n", packPath.c_str(), reason.what()));
    };
    const pack::PackReader reader = ReadOrRefuse([&]() { return pack::PackReader(pack.Size(), readAt); }, notAPack);
    const std::string folder = pack::OutputFolderFor(packPath);
    const std::uint32_t count = reader.Count();
    const RunLock lock(disk, FolderLockPath(ArgumentPath(folder)));
    RequireFolderLock(lock, folder);

    std::optional<Error> stopped;  // the file that could not be written, which ends the extraction
    int written = 0;
    // The folder is the user's choice, but it must not be a link.
    MemberWriter writer(disk, ArgumentPath(folder).parent_path());
    // Written before the first entry and removed last: creation refuses a folder that
    // an unfinished extraction left.
    const std::string unfinishedName = pack::UnfinishedMarkerName(folder);
    ExtractionMarker unfinished(disk, ArgumentPath(unfinishedName));
    // Entry i's file replaces whatever file stood for entry i before, under any of the
    // names that give its number (a dummy "0003.tga" that stands where the pack has
    // "0003.dds"), so the folder holds one file per entry number.
    const pack::NumberedFiles earlier = count == 0 ? pack::NumberedFiles() : NumberedFilesIn(disk, ArgumentPath(folder));
    bool begun = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries before a damaged one are written and stay.
        const pack::PackEntry entry = ReadOrRefuse([&]() { return reader.Entry(i); }, notAPack);
        std::array<std::uint8_t, 4> magic{};
        const auto magicPart = std::span(magic).first(std::min<std::uint32_t>(entry.size, 4));
        readAt(entry.DataOffset(), magicPart);

        const std::string name = pack::EntryFileName(folder, i, magicPart);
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
        pack.Seek(entry.DataOffset() + magicPart.size());
        if (writer.Out().Write(magicPart) && !writer.Out().CopyFrom(pack, entry.size - magicPart.size()) &&
            !writer.Out().WriteFailed()) {
            throw cannotRead;  // the entry's temporary file goes with the writer
        }
        if (writer.Out().WriteFailed() || !writer.Finish()) {
            stopped = Error(ErrorKind::kCannotWrite, name, Sprintf("Couldn't write %s.", name.c_str()));
            break;
        }
        Print(Sprintf("Wrote %s\n", name.c_str()));
        ++written;
        // Only once the entry's own file is complete.
        for (const auto& other : earlier.Others(i, LastComponent(name))) {
            const std::string otherName = folder + "\\" + other;
            if (!disk.Remove(ArgumentPath(otherName))) {
                stopped = CannotRemove(otherName);
                break;
            }
        }
        if (stopped) break;
    }
    std::string summary = stopped ? stopped->what() + std::string("Encountered error. ") : "Process complete. ";
    summary += Sprintf("Extracted %i files.\n", written);
    if (count == kEntryLimit) {
        summary += Sprintf("Entry limit #%i reached. There's probably unextracted files from the archive.\n",
                           static_cast<int>(kEntryLimit));
    }
    std::optional<Error> markerFailed;
    if (pack::WantsMarker(packPath)) {
        static constexpr std::array<std::uint8_t, 3> kMarker{'y', 'z', '2'};
        const std::string marker = pack::MarkerFileName(folder);
        if (!WriteWholeFile(disk, ArgumentPath(marker), kMarker)) markerFailed = CannotOpenForWriting(marker);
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

}  // namespace karst::pack_tool
