// The extraction: one archive into the folder named by its stem, the index last.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "karst/archive_tool.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "karst/udas_index.hpp"
#include "karst/udas_layout.hpp"
#include "program.hpp"

namespace karst::udas_tool {

namespace {

using udas::UdasLayout;

Error CannotReadArchive(const std::string& archiveName) {
    return Error(ErrorKind::kCannotRead, archiveName, Sprintf("Couldn't read UDAS file %s", archiveName.c_str()));
}

// The archive's layout, read through the archive file itself: a read that fails is
// the program's own message, a layout the reader refuses a malformed file.
UdasLayout ReadArchiveLayout(ArchiveInput& archive, const std::string& archiveName) {
    const ReadAt readAt = ReadThrough(archive, CannotReadArchive(archiveName));
    return ReadOrMalformed("UDAS file", archiveName, [&] { return udas::ReadLayout(archive.Size(), readAt); });
}

// The path of every member, then the sound block's: checked before anything is written.
std::vector<std::string> MemberPaths(const UdasLayout& layout, const std::string& stem,
                                     const std::string& archiveName) {
    if (const auto unsafe = udas::FirstUnsafeExtension(layout)) {
        throw Error(ErrorKind::kUnsafeName, archiveName,
                    Sprintf("Unsafe extension of member %zu in UDAS file %s", *unsafe, archiveName.c_str()));
    }
    return udas::MemberPaths(layout, stem);
}

}  // namespace

void ExtractArchive(Disk& disk, const std::string& archiveName) {
    const std::string stem = Stem(archiveName);
    const std::string indexName = stem + ".idx";
    Print(Sprintf("\n\n\nExtracting archive file %s", archiveName.c_str()));

    if (!udas::IsUsableStem(stem)) {
        throw Error(ErrorKind::kUnsafeName, archiveName,
                    Sprintf("Unsafe archive name %s (no usable folder name before the first dot)", archiveName.c_str()));
    }
    auto file = InputFile::Open(disk, HostPathFromBytes(archiveName));
    if (!file) {
        throw Error(ErrorKind::kCannotOpen, archiveName, Sprintf("Couldn't open UDAS file %s", archiveName.c_str()));
    }
    ArchiveInput archive(std::move(*file));

    const UdasLayout layout = ReadArchiveLayout(archive, archiveName);
    const std::vector<std::string> paths = MemberPaths(layout, stem, archiveName);
    const std::size_t memberCount = layout.MemberCount();
    Print("\n\nReading UDAS file header done...");
    Print(Sprintf("\nReading %zu file offsets done...", memberCount));
    Print(Sprintf("\nReading %zu file extensions done...", memberCount));

    // An existing folder is reused; a missing one shows when its files are written; a
    // link in its place is refused before anything is written.
    MemberWriter writer(disk);
    MakeMemberFolders(writer, paths);

    // Written first and removed last: a repack refuses what an unfinished run left.
    const std::filesystem::path indexHost = HostPathFromBytes(indexName);
    ExtractionMarker marker(disk, UnfinishedMarkerFor(indexHost));
    if (!marker.Begin()) throw CannotWrite(indexName);
    archive.Seek(layout.MemberStart(0));
    const Error readFailed = CannotReadArchive(archiveName);
    for (std::size_t i = 0; i < memberCount; ++i) {
        ExtractMember(writer, archive, layout.MemberSize(i), paths[i], readFailed);
    }
    Print(Sprintf("\n\nExtracting and storing %zu files done...", memberCount));

    if (layout.soundBlockSize != 0) {
        ExtractMember(writer, archive, layout.soundBlockSize, paths[memberCount], readFailed);
        Print("\nExtracting and storing sound block file done...");
    }
    // The index goes last, complete: an extraction that stops half-way leaves the old one.
    if (!WriteTextFile(disk, indexHost, udas::IndexText(layout.soundFlag, paths), Durability::kSynced)) {
        throw CannotWrite(indexName);
    }
    marker.Finish();
}

}  // namespace karst::udas_tool
