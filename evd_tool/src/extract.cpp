#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "karstkit/cutscene_plan.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/extraction.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_tool {

namespace {

Error ArchiveUnreadable(ErrorKind kind, const std::string& archiveName) {
    return Error(kind, archiveName, Sprintf("Couldn't open EVD file %s", archiveName.c_str()));
}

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
    const std::string stem = Stem(archiveName);
    std::optional<cutscene::ExtractionPlan> planned;
    std::vector<cutscene::MemberUpdate> updates;
    try {
        planned = cutscene::PlanExtraction(archiveName, stem, input.Size(), readAt);
        updates = cutscene::PlanUpdate(*planned, context.models, context.textures ? &context.textures->Run() : nullptr,
                                       readAt);
    } catch (const Error& error) {
        throw refuse(error);
    }
    const cutscene::ExtractionPlan& plan = *planned;

    Print("\n\n Reading EVD file header done...");
    Print(Sprintf("\n Reading %d file info done...", plan.layout.fileCount));
    // The members not updated in the order of their data, so that the archive is read
    // front to back whatever the order of the table; then the updated models, in table
    // order. A member whose path a later one has too is left out (ExtractionPlan).
    Extraction extraction = ExtractionOf(plan, archiveName, stem);
    std::vector<bool> updated(plan.members.size());
    for (const auto& update : updates) updated[update.position] = true;
    std::vector<bool> written(plan.members.size());
    for (const std::uint32_t position : plan.writeOrder) {
        written[position] = true;
        if (updated[position]) continue;
        const cutscene::PlannedMember& member = plan.members[position];
        extraction.members.push_back(
            {.path = member.path, .offset = member.offset, .copied = member.copied, .zeros = member.ZeroFill()});
    }
    const std::size_t firstUpdated = extraction.members.size();
    std::vector<std::size_t> updateOf;  // by member of the extraction from firstUpdated on
    for (std::size_t u = 0; u < updates.size(); ++u) {
        if (!written[updates[u].position]) continue;
        const cutscene::MemberUpdate& update = updates[u];
        extraction.members.push_back({.path = plan.members[update.position].path, .content = update.model->content});
        updateOf.push_back(u);
    }

    // The textures of each replaced texture list, in table order, before its member's
    // file is written: a texture that stops the run ends it before that file is touched.
    int replacedTextures = 0;
    std::size_t texturesDone = 0;  // updates whose textures are replaced
    const auto replaceTextures = [&](std::size_t until) {
        for (; texturesDone < until; ++texturesDone) {
            const auto& textures = updates[texturesDone].textures;
            if (!textures.empty()) replacedTextures += context.textures->ReplaceCutsceneTextures(textures);
        }
    };
    const ExtractionHooks steps{
        .headerStored = [] { Print("\n Storing EVD file header done..."); },
        .beforeMember = [&](std::size_t i) {
            if (i >= firstUpdated) replaceTextures(updateOf[i - firstUpdated] + 1);
        },
        .membersStored = [&] { replaceTextures(updates.size()); },
    };
    WriteExtraction(disk, console, input, extraction, steps,
                    {.readFailed = ArchiveUnreadable(ErrorKind::kCannotRead, archiveName)});
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", plan.layout.fileCount));
}

}  // namespace karstkit::evd_tool
