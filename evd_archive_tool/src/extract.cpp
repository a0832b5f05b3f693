// The extraction command: an archive's header block, its members and its index.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "karst/archive_tool.hpp"
#include "karst/error.hpp"
#include "karst/evd_archive.hpp"
#include "karst/evd_extraction.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_archive_tool {

namespace {

namespace fs = std::filesystem;

using evd_archive::Layout;

class ArchiveExtraction {
public:
    ArchiveExtraction(Disk& disk, const std::string& archiveName)
        : disk_(disk), archiveName_(archiveName), stem_(Stem(archiveName_)), writer_(disk) {}

    void Run() {
        Print(Sprintf("\n\n\nExtracting archive file %s", Name()));
        const auto folder = ToHostPath(stem_);
        if (!folder) {
            throw Error(ErrorKind::kUnsafeName, archiveName_, Sprintf("No safe folder name for EVD file %s", Name()));
        }
        auto file = InputFile::Open(disk_, HostPathFromBytes(archiveName_));
        if (!file) throw Error(ErrorKind::kCannotOpen, archiveName_, Sprintf("Couldn't open EVD file %s", Name()));
        ArchiveInput input(std::move(*file));

        const Layout layout = ReadLayout(input);
        std::vector<std::string> memberNames;
        memberNames.reserve(layout.members.size());
        for (const auto& member : layout.members) {
            if (!IsSafeRelativePath(member.name)) {
                throw Error(ErrorKind::kUnsafeName, member.name,
                            Sprintf("Unsafe member name %s in EVD file %s", member.name.c_str(), Name()));
            }
            memberNames.push_back(member.name);
        }
        if (auto refusal = evd::CollisionRefusal(archiveName_, stem_, memberNames, HostNameCase())) throw *refusal;

        // A link in place of a folder is refused before anything is written.
        std::vector<std::string> paths{evd::HeaderFilePath(stem_)};
        for (const auto& member : layout.members) paths.push_back(evd_archive::MemberPath(stem_, member.name));
        MakeMemberFolders(writer_, paths);

        // Written first and removed last: a repack refuses what an unfinished run left.
        const std::string indexPath = stem_ + ".idx";
        ExtractionMarker marker(disk_, UnfinishedMarkerFor(*ToHostPath(indexPath)));
        if (!marker.Begin()) throw CannotWrite(indexPath);
        EnsureFolder(*folder, stem_);
        const std::string headerPath = evd::HeaderFilePath(stem_);
        if (!writer_.WriteFile(*ToHostPath(headerPath), layout.headerBlock)) throw CannotWrite(headerPath);
        Print("\nStoring EVD file header done...");

        const Error readFailed = CannotRead();
        for (const auto& member : layout.members) {
            const std::string path = evd_archive::MemberPath(stem_, member.name);
            EnsureFolder(ToHostPath(path)->parent_path(), path.substr(0, path.rfind('\\')));
            input.Seek(member.dataOffset);
            ExtractMember(writer_, input, member.length, path, readFailed);
        }
        // The index goes last: an extraction that stops half-way leaves the old one.
        if (!WriteTextFile(disk_, *ToHostPath(indexPath), evd_archive::IndexText(layout, stem_), Durability::kSynced)) {
            throw CannotWrite(indexPath);
        }
        marker.Finish();
        Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
    }

private:
    const char* Name() const { return archiveName_.c_str(); }

    Error CannotRead() const {
        return Error(ErrorKind::kCannotRead, archiveName_, Sprintf("Couldn't read EVD file %s", Name()));
    }

    // The header block and the table only: the first 80 bytes say how far they reach.
    Layout ReadLayout(ArchiveInput& input) const {
        const ReadAt readAt = ReadThrough(input, CannotRead());
        const Layout layout = ReadOrMalformed("EVD file", archiveName_, [&] {
            return evd_archive::ReadLayout(input.Size(), readAt,
                                                  [] { Print("\n\nReading EVD file header done..."); });
        });
        Print(Sprintf("\nReading %d file info one...", layout.fileCount));
        return layout;
    }

    // Creates a folder and those above it; an existing folder is reused. Each folder
    // is looked at once per archive, not once per member.
    void EnsureFolder(const fs::path& host, const std::string& shown) {
        if (!writer_.MakeFolder(host)) {
            if (!writer_.Link().empty()) throw LinkOnThePath(writer_.Link());
            throw Error(ErrorKind::kCannotWrite, shown, Sprintf("Couldn't create folder %s", shown.c_str()));
        }
    }

    Disk& disk_;
    std::string archiveName_;
    std::string stem_;
    MemberWriter writer_;
};

}  // namespace

void ExtractArchive(Disk& disk, const std::string& archiveName) { ArchiveExtraction(disk, archiveName).Run(); }

}  // namespace karst::evd_archive_tool
