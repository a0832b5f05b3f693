// The extraction: one archive into the folder named by its stem (extraction.hpp).

#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/error.hpp"
#include "karstkit/extraction.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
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

    // The table members, counted on the progress line, then the sound block. The archive
    // folder is made in every case, also for an archive without members.
    Extraction extraction = ExtractionOf(plan, archiveName, stem);
    extraction.counted = memberCount;
    for (const auto& member : plan.members) {
        extraction.members.push_back({.path = member.path, .offset = member.offset, .copied = member.size});
    }
    const ExtractionHooks steps{
        .memberStored = [&](std::size_t i) {
            if (plan.members[i].soundBlock) Print("\nExtracting and storing sound block file done...");
        },
        .countedStored = [&] { Print(Sprintf("\n\nExtracting and storing %zu files done...", memberCount)); },
    };
    WriteExtraction(disk, console, archive, extraction, steps, {.readFailed = readFailed});
}

}  // namespace karstkit::udas_tool
