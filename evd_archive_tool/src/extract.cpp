// The extraction command: an archive's header block, its members and its index.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/files.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_archive_tool {

namespace {

namespace fs = std::filesystem;

class ArchiveExtraction {
public:
    ArchiveExtraction(Disk& disk, const Console& console, const std::string& archiveName)
        : disk_(disk), console_(console), archiveName_(archiveName), stem_(Stem(archiveName_)), writer_(disk) {}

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

        // A link in place of a folder is refused before anything is written.
        std::vector<std::string> paths{plan.headerPath};
        for (const auto& member : plan.members) paths.push_back(member.path);
        MakeMemberFolders(writer_, paths);

        // Written first and removed last: a repack refuses what an unfinished run left.
        ExtractionMarker marker(writer_, *ToHostPath(plan.markerPath));
        if (!marker.Begin()) throw CannotWrite(plan.indexPath);
        EnsureFolder(*ToHostPath(stem_), stem_);
        if (!writer_.WriteFile(*ToHostPath(plan.headerPath), plan.layout.headerBlock)) throw CannotWrite(plan.headerPath);
        Print("\nStoring EVD file header done...");

        // Members of one folder mostly follow one another: its folder is looked at again
        // only when a member's folder differs from the one before.
        std::string_view lastFolder;
        {
            ProgressLine progress = console_.Progress(archiveName_, plan.members.size(), "members");
            std::uint64_t done = 0;
            for (const auto& member : plan.members) {
                const std::string_view folder = std::string_view(member.path).substr(0, member.path.rfind('\\'));
                if (folder != lastFolder) {
                    EnsureFolder(ToHostPath(member.path)->parent_path(), std::string(folder));
                    lastFolder = folder;
                }
                input.Seek(member.offset);
                ExtractMember(writer_, input, member.size, member.path, readFailed);
                progress.Done(++done);
            }
        }
        // The index goes last: an extraction that stops half-way leaves the old one.
        if (!WriteTextFile(disk_, *ToHostPath(plan.indexPath), plan.indexText, Durability::kSynced)) {
            throw CannotWrite(plan.indexPath);
        }
        marker.Finish();
        Print(Sprintf("\n\nExtracting and storing %d files done...", plan.layout.fileCount));
    }

private:
    const char* Name() const { return archiveName_.c_str(); }

    // Creates a folder and those above it; an existing folder is reused. Each folder
    // is looked at once per archive, not once per member.
    void EnsureFolder(const fs::path& host, const std::string& shown) {
        if (!writer_.MakeFolder(host)) {
            if (!writer_.Link().empty()) throw LinkOnThePath(writer_.Link());
            throw Error(ErrorKind::kCannotWrite, shown, Sprintf("Couldn't create folder %s", shown.c_str()));
        }
    }

    Disk& disk_;
    const Console& console_;
    std::string archiveName_;
    std::string stem_;
    MemberWriter writer_;
};

}  // namespace

void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName) {
    ArchiveExtraction(disk, console, archiveName).Run();
}

}  // namespace karstkit::evd_archive_tool
