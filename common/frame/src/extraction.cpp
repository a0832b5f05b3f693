#include "karstkit/extraction.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/host.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"

namespace karstkit {

namespace {

// Makes the folder `folder` (its text as messages name it) and those above it; false
// when it cannot be made. A link on the way is refused.
bool MakeFolder(MemberWriter& writer, std::string_view folder) {
    const auto host = ToHostPath(folder);
    if (!host) return false;
    if (writer.MakeFolder(*host)) return true;
    if (!writer.Link().empty()) throw LinkOnThePath(writer.Link());
    return false;
}

// The archive's folder, then the folder of every file, each once it is made (a folder
// that failed is tried again for the next file in it). A folder that cannot be made at
// all is refused as `words` says, or left to show when its first file cannot be written.
void MakeFolders(MemberWriter& writer, const Extraction& extraction, const ExtractionWords& words) {
    std::set<std::string_view> made;
    std::vector<std::string_view> failed;
    const auto make = [&](std::string_view folder) {
        if (made.contains(folder)) return;
        if (MakeFolder(writer, folder)) {
            made.insert(folder);
        } else {
            failed.push_back(folder);
        }
    };
    make(extraction.folder);
    const auto folderOf = [](std::string_view path) {
        const std::size_t cut = path.size() - LastComponent(path).size();
        return path.substr(0, cut > 0 ? cut - 1 : 0);
    };
    if (extraction.header) make(folderOf(extraction.header->path));
    for (const auto& member : extraction.members) make(folderOf(member.path));
    if (!words.folderNotMade) return;
    for (const std::string_view folder : failed) {
        if (!made.contains(folder) && !MakeFolder(writer, folder)) throw words.folderNotMade(std::string(folder));
        made.insert(folder);
    }
}

}  // namespace

void ExtractFile(MemberWriter& writer, ArchiveInput& archive, const ExtractedFile& file, const Error& readFailed) {
    const std::string path(file.path);
    const auto target = ToHostPath(path);
    if (!target || !writer.Begin(*target)) throw CannotWriteMember(writer, path);
    OutputFile& out = writer.Out();
    if (file.content) {
        if (!out.Write(*file.content)) throw CannotWrite(path);
    } else {
        archive.Seek(file.offset);
        if (!out.CopyFrom(archive, file.copied)) {
            if (out.WriteFailed()) throw CannotWrite(path);
            throw readFailed;
        }
        if (!out.WriteZeros(file.zeros)) throw CannotWrite(path);
    }
    if (!writer.Finish()) throw CannotWrite(path);
}

void WriteExtraction(Disk& disk, const Console& console, ArchiveInput& archive, const Extraction& extraction,
                     const ExtractionHooks& hooks, const ExtractionWords& words) {
    const std::string indexPath(extraction.indexPath);
    const auto indexHost = ToHostPath(extraction.indexPath);
    const auto markerHost = ToHostPath(extraction.markerPath);
    if (!indexHost || !markerHost) throw CannotWrite(indexPath);

    MemberWriter writer(disk);
    MakeFolders(writer, extraction, words);
    ExtractionMarker marker(writer, *markerHost);
    if (!marker.Begin()) throw CannotWrite(indexPath);

    if (extraction.header) {
        ExtractFile(writer, archive, *extraction.header, words.readFailed);
        if (hooks.headerStored) hooks.headerStored();
    }
    const auto extract = [&](std::size_t i) {
        if (hooks.beforeMember) hooks.beforeMember(i);
        ExtractFile(writer, archive, extraction.members[i], words.readFailed);
        if (hooks.memberStored) hooks.memberStored(i);
    };
    const std::size_t all = extraction.members.size();
    const std::size_t counted = std::min(extraction.counted.value_or(all), all);
    {
        ProgressLine progress = console.Progress(std::string(extraction.archiveName), counted, "members");
        for (std::size_t i = 0; i < counted; ++i) {
            extract(i);
            progress.Done(i + 1);
        }
    }
    if (hooks.countedStored) hooks.countedStored();
    for (std::size_t i = counted; i < all; ++i) extract(i);
    if (hooks.membersStored) hooks.membersStored();

    if (!WriteTextFile(disk, *indexHost, extraction.indexText, Durability::kSynced)) throw CannotWrite(indexPath);
    marker.Finish();
}

}  // namespace karstkit
