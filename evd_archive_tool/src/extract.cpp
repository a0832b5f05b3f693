// The extraction command: an archive's header block, its members and its index.

#include <string>
#include <string_view>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/extraction.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_archive_tool {

namespace {

// A folder of the extraction that cannot be made: "Couldn't create folder st01\mesh".
Error FolderNotMade(const std::string& folder) {
    return Error(ErrorKind::kCannotWrite, folder, Sprintf("Couldn't create folder %s", folder.c_str()));
}

class ArchiveExtraction {
public:
    ArchiveExtraction(Disk& disk, const Console& console, const std::string& archiveName)
        : disk_(disk), console_(console), archiveName_(archiveName), stem_(Stem(archiveName_)) {}

    void Run() {
        Print(Sprintf("\n\n\nExtracting archive file %s", Name()));
        evd_archive::RefuseUnusableStem(archiveName_, stem_);  // told before an archive that will not open
        auto file = InputFile::Open(disk_, HostPathFromBytes(archiveName_));
        if (!file) throw Error(ErrorKind::kCannotOpen, archiveName_, Sprintf("Couldn't open EVD file %s", Name()));
        ArchiveInput input(std::move(*file));

        // The header block and the table only: the first 80 bytes say how far they reach.
        const Error readFailed(ErrorKind::kCannotRead, archiveName_, Sprintf("Couldn't read EVD file %s", Name()));
        const evd_archive::ExtractionHooks hooks{
            .headerChecked = [] { Print("\n\nReading EVD file header done..."); },
            .tableRead = [](const evd_archive::Layout& layout) {
                Print(Sprintf("\nReading %d file info one...", layout.fileCount));
            },
        };
        const ReadAt readAt = ReadThrough(input, readFailed);
        const evd_archive::ExtractionPlan plan = [&] {
            try {
                return evd_archive::PlanExtraction(archiveName_, stem_, input.Size(), readAt, hooks);
            } catch (const Error& error) {
                // An archive of the cutscene edition is refused with the tool that reads it.
                throw ReadByAnotherTool(error, archiveName_, kEvdToolName, [&] {
                    try {
                        cutscene::PlanExtraction(archiveName_, stem_, input.Size(), readAt);
                        return true;
                    } catch (const Error&) {
                        return false;
                    }
                });
            }
        }();

        // The header block, then the members in table order: two members of one path are
        // one file written twice, and the later bytes stay.
        Extraction extraction = ExtractionOf(plan, archiveName_, stem_);
        for (const auto& member : plan.members) {
            extraction.members.push_back({.path = member.path, .offset = member.offset, .copied = member.size});
        }
        const ExtractionHooks steps{.headerStored = [] { Print("\nStoring EVD file header done..."); }};
        WriteExtraction(disk_, console_, input, extraction, steps,
                        {.readFailed = readFailed, .folderNotMade = FolderNotMade});
        Print(Sprintf("\n\nExtracting and storing %d files done...", plan.layout.fileCount));
    }

private:
    const char* Name() const { return archiveName_.c_str(); }

    Disk& disk_;
    const Console& console_;
    std::string archiveName_;
    std::string stem_;
};

}  // namespace

void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName) {
    ArchiveExtraction(disk, console, archiveName).Run();
}

}  // namespace karstkit::evd_archive_tool
