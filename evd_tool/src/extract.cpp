#include <filesystem>
#include <optional>
#include <vector>

#include "karstkit/cutscene_plan.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_tool {

namespace {

Error ArchiveUnreadable(ErrorKind kind, const std::string& archiveName) {
    return Error(kind, archiveName, Sprintf("Couldn't open EVD file %s", archiveName.c_str()));
}

// The extraction's files, each under its own name; one that fails is removed.
class Outputs {
public:
    explicit Outputs(Disk& disk) : writer_(disk) {}
    // Begins the file at `path`, a safe relative path.
    OutputFile& Begin(const std::string& path) {
        path_ = &path;
        if (!writer_.Begin(*ToHostPath(path))) throw CannotWriteMember(writer_, path);
        return writer_.Out();
    }
    void Check(bool written) const {
        if (!written) throw CannotWrite(*path_);
    }
    void Finish() { Check(writer_.Finish()); }
    void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
        Begin(path);
        Check(writer_.Out().Write(bytes));
        Finish();
    }
    // A member's file as planned: its bytes from the archive, then its zero fill.
    void WriteMember(ArchiveInput& input, const cutscene::PlannedMember& member, const Error& readFailed) {
        OutputFile& out = Begin(member.path);
        input.Seek(member.offset);
        if (!out.CopyFrom(input, member.copied)) {
            if (out.WriteFailed()) throw CannotWrite(member.path);
            throw readFailed;
        }
        Check(out.WriteZeros(member.ZeroFill()));
        Finish();
    }
    // The folders of every path, before anything is written (see MakeMemberFolders).
    void MakeFolders(std::span<const std::string> paths) { MakeMemberFolders(writer_, paths); }
    MemberWriter& Writer() { return writer_; }

private:
    MemberWriter writer_;
    const std::string* path_ = nullptr;
};

}  // namespace

ReadAt ArchiveReadAt(ArchiveInput& input, const std::string& archiveName) {
    // A file that cannot be read through is reported like one that cannot be opened.
    return ReadThrough(input, ArchiveUnreadable(ErrorKind::kCannotRead, archiveName));
}

void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName, const ExtractContext& context) {
    Print(Sprintf("\n\n\nExtracting cutscene file %s", archiveName.c_str()));
    auto file = InputFile::Open(disk, HostPathFromBytes(archiveName));
    if (!file) throw ArchiveUnreadable(ErrorKind::kCannotOpen, archiveName);
    ArchiveInput input(std::move(*file));
    const ReadAt readAt = ArchiveReadAt(input, archiveName);

    // The whole archive is checked, and the update decided, before anything is written
    // for it; then exactly what the plan lists is written, one member at a time. An
    // archive of the general edition is refused with the tool that reads it.
    const auto refuse = [&](const Error& error) {
        return ReadByAnotherTool(error, archiveName, kEvdArchiveToolName, [&] {
            try {
                evd_archive::ReadLayout(input.Size(), readAt);
                return true;
            } catch (const Error&) {
                return false;
            }
        });
    };
    std::optional<cutscene::ExtractionPlan> planned;
    std::vector<cutscene::MemberUpdate> updates;
    try {
        planned = cutscene::PlanExtraction(archiveName, Stem(archiveName), input.Size(), readAt);
        updates = cutscene::PlanUpdate(*planned, context.models, context.textures ? &context.textures->Run() : nullptr,
                                       readAt);
    } catch (const Error& error) {
        throw refuse(error);
    }
    const cutscene::ExtractionPlan& plan = *planned;

    Print("\n\n Reading EVD file header done...");
    Print(Sprintf("\n Reading %d file info done...", plan.layout.fileCount));
    const auto indexHost = ToHostPath(plan.indexPath);
    const auto markerHost = ToHostPath(plan.markerPath);
    if (!indexHost || !markerHost) throw CannotWrite(plan.indexPath);
    Outputs outputs(disk);
    outputs.MakeFolders(std::span(&plan.headerPath, 1));
    std::vector<std::string> memberPaths;
    memberPaths.reserve(plan.members.size());
    for (const auto& member : plan.members) memberPaths.push_back(member.path);
    outputs.MakeFolders(memberPaths);
    // Written first and removed last: a repack refuses what an unfinished run left.
    ExtractionMarker marker(outputs.Writer(), *markerHost);
    if (!marker.Begin()) throw CannotWrite(plan.indexPath);
    if (!WriteTextFile(disk, *indexHost, plan.indexText, Durability::kSynced)) throw CannotWrite(plan.indexPath);
    outputs.WriteFile(plan.headerPath, plan.layout.headerBlock);
    Print("\n Storing EVD file header done...");

    const Error readFailed = ArchiveUnreadable(ErrorKind::kCannotRead, archiveName);
    // Every member not updated, in the order of its data: the archive is read front to
    // back, whatever the order of the table.
    std::vector<bool> updated(plan.members.size());
    for (const auto& update : updates) updated[update.position] = true;
    std::vector<bool> written(plan.members.size());
    {
        ProgressLine progress = console.Progress(archiveName, plan.writeOrder.size(), "members");
        std::uint64_t done = 0;
        for (const std::uint32_t position : plan.writeOrder) {
            written[position] = true;
            if (!updated[position]) outputs.WriteMember(input, plan.members[position], readFailed);
            progress.Done(++done);
        }
    }
    // Then the updated models, in table order. Textures first: a texture that stops the
    // run ends it before this member's file is touched.
    int replacedTextures = 0;
    for (const auto& update : updates) {
        if (!update.textures.empty()) replacedTextures += context.textures->ReplaceCutsceneTextures(update.textures);
        if (written[update.position]) outputs.WriteFile(plan.members[update.position].path, update.model->content);
    }
    marker.Finish();
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", plan.layout.fileCount));
}

}  // namespace karstkit::evd_tool
