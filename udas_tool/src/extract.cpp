// The extraction: one archive into the folder named by its stem, the index last.

#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "karstkit/udas_plan.hpp"
#include "program.hpp"

namespace karstkit::udas_tool {

namespace {

Error CannotReadArchive(const std::string& archiveName) {
    return Error(ErrorKind::kCannotRead, archiveName, Sprintf("Couldn't read UDAS file %s", archiveName.c_str()));
}

}  // namespace

void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName) {
    const std::string stem = Stem(archiveName);
    Print(Sprintf("\n\n\nExtracting archive file %s", archiveName.c_str()));

    // A name that cannot name the folder is refused before the archive is opened.
    udas::RefuseUnusableStem(archiveName, stem);
    auto file = InputFile::Open(disk, HostPathFromBytes(archiveName));
    if (!file) {
        throw Error(ErrorKind::kCannotOpen, archiveName, Sprintf("Couldn't open UDAS file %s", archiveName.c_str()));
    }
    ArchiveInput archive(std::move(*file));
    const Error readFailed = CannotReadArchive(archiveName);

    // Everything the extraction writes, and every refusal, before anything is written.
    const udas::ExtractionPlan plan =
        udas::PlanExtraction(archiveName, stem, archive.Size(), ReadThrough(archive, readFailed));
    const std::size_t memberCount = plan.layout.MemberCount();
    Print("\n\nReading UDAS file header done...");
    Print(Sprintf("\nReading %zu file offsets done...", memberCount));
    Print(Sprintf("\nReading %zu file extensions done...", memberCount));

    // The archive folder is made in every case, also for an archive without members; an
    // existing folder is reused, and one that cannot be made shows when its first file
    // cannot be written. A link in its place is refused before anything is written.
    MemberWriter writer(disk);
    if (!writer.MakeFolder(*ToHostPath(stem)) && !writer.Link().empty()) throw LinkOnThePath(writer.Link());
    std::vector<std::string> paths;
    for (const auto& member : plan.members) paths.push_back(member.path);
    MakeMemberFolders(writer, paths);

    // Written first and removed last: a repack refuses what an unfinished run left.
    ExtractionMarker marker(writer, HostPathFromBytes(plan.markerPath));
    if (!marker.Begin()) throw CannotWrite(plan.indexPath);
    const auto extract = [&](const udas::PlannedMember& member) {
        archive.Seek(member.offset);
        ExtractMember(writer, archive, member.size, member.path, readFailed);
    };
    // The table members come first in the plan, then the sound block.
    std::size_t i = 0;
    {
        ProgressLine progress = console.Progress(archiveName, memberCount, "members");
        for (; i < memberCount; ++i) {
            extract(plan.members[i]);
            progress.Done(i + 1);
        }
    }
    Print(Sprintf("\n\nExtracting and storing %zu files done...", memberCount));
    for (; i < plan.members.size(); ++i) {
        extract(plan.members[i]);
        Print("\nExtracting and storing sound block file done...");
    }
    // The index goes last, complete: an extraction that stops half-way leaves the old one.
    if (!WriteTextFile(disk, HostPathFromBytes(plan.indexPath), plan.indexText, Durability::kSynced)) {
        throw CannotWrite(plan.indexPath);
    }
    marker.Finish();
}

}  // namespace karstkit::udas_tool
