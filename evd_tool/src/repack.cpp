/*
 * Rebuilds one archive from its index file. It reads the index and the header, then finds every
 * member file's size, so the plan can fix all offsets before any output exists. The plan may read
 * member files through a single shared PlanInput; that input is closed before writing starts. The
 * header, the table, the padding and then the member bytes, in the plan's placement order, go into
 * an atomic output that is committed only after the last member is copied.
 */
#include <filesystem>
#include <memory>
#include <optional>

#include "karstkit/cutscene_index.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input_copy.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_tool {

namespace {

// Used both for plan reads that fail to seek or read and for copies whose size or bytes no longer
// match, so each of these shows the same message.
Error ChangedOrVanished(const std::string& memberPath) {
    return Error(ErrorKind::kChanged, memberPath,
                 Sprintf("Input file %s changed or vanished while repacking", memberPath.c_str()));
}

// The member file that the repack's plan reads: it looks into texture lists, one after
// another and each from its head to its end, before the archive is begun. One file is
// open at a time, from its first read until another file is read or the plan is done.
struct PlanInput {
    // Identifies which member the open file belongs to; it is compared on every read.
    std::filesystem::path host;
    // Empty before the first read and after the plan is done.
    std::optional<InputFile> file;
};

// A member file's bytes for the plan, through the one open PlanInput.
ReadAt MemberReader(Disk& disk, const std::filesystem::path& host, const std::string& memberPath,
                    const std::shared_ptr<PlanInput>& input) {
    // The disk is captured by reference, the paths by value, and the PlanInput is shared by every
    // member's reader, so at most one member file is open at a time.
    return [&disk, host, memberPath, input](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        // A read of a different member closes the current file first, then opens the new one.
        if (!input->file || input->host != host) {
            input->file.reset();
            input->file = InputFile::Open(disk, host);
            input->host = host;
        }
        // A member that will not open is reported as unopenable; a failed seek or short read means
        // it changed after its size was taken.
        if (!input->file) throw CannotOpenInput(memberPath);
        if (!input->file->Seek(offset) || !input->file->Read(bytes)) throw ChangedOrVanished(memberPath);
    };
}

}  // namespace

void RepackArchive(Disk& disk, const Console& console, const std::string& indexName) {
    const std::string output = RepackedName(indexName, "evd");
    // Drops the last four characters of the index name: "name.ext" becomes the member folder
    // "name".
    const std::string folder = indexName.substr(0, indexName.size() - 4);

    Print(Sprintf("\n\n\nRepacking cutscene file %s", output.c_str()));
    const cutscene::Index index = ReadIndex(disk, indexName, "EVD file", output, cutscene::ParseIndex);

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) {
        throw Error(ErrorKind::kUnsafeName, index.headerFile,
                    Sprintf("Unsafe header file path %s in index file %s", index.headerFile.c_str(), indexName.c_str()));
    }
    // The whole header is held in memory and later written as the archive's first bytes.
    const auto header = ReadWholeFile(disk, *headerHost);
    if (!header) {
        throw Error(ErrorKind::kCannotOpen, index.headerFile,
                    Sprintf("Couldn't open header file %s", index.headerFile.c_str()));
    }
    Print("\n\n Reading EVD file header done...");

    // Every member file's size is known before the archive is begun: they fix the offsets.
    std::vector<cutscene::RepackMember> members;
    std::vector<std::filesystem::path> inputs;
    const auto planInput = std::make_shared<PlanInput>();
    members.reserve(index.lines.size());
    inputs.reserve(index.lines.size());
    // Each line is checked before the output is created: an unsafe name, an unreadable file or an
    // oversize file ends the run with nothing written.
    for (const auto& line : index.lines) {
        const std::string memberPath = MemberPathText(folder, line.name);
        const auto host = ToHostPath(memberPath);
        if (!host) {
            throw Error(ErrorKind::kUnsafeName, line.name,
                        Sprintf("Unsafe member name %s in index file %s", line.name.c_str(), indexName.c_str()));
        }
        const auto size = RegularFileSize(disk, *host);
        if (!size) throw CannotOpenInput(memberPath);
        // 0xFFFFFFFF (4294967295) bytes is the largest accepted size; a file of 4294967296 bytes
        // is refused.
        if (*size > 0xFFFFFFFFu) {
            throw Error(ErrorKind::kTooLarge, memberPath, Sprintf("Input file %s is larger than 4 GiB", memberPath.c_str()));
        }
        members.push_back({memberPath, *size, MemberReader(disk, *host, memberPath, planInput)});
        // Kept parallel to members, so a plan position indexes both vectors.
        inputs.push_back(*host);
    }
    Print(Sprintf("\n Reading %d files done...", static_cast<int>(index.fileCount)));

    // Any refusal from planning becomes a kTooLarge error on the output, with the planner's reason
    // in parentheses.
    const cutscene::RepackPlan plan = ReadOrRefuse(
        [&]() { return cutscene::PlanRepack(index, output, header->size(), members); },
        [&](const Error& reason) {
            return Error(ErrorKind::kTooLarge, output,
                         Sprintf("Couldn't write output file %s (%s)", output.c_str(), reason.what()));
        });
    // Closes the last member file that the plan read before the archive is written.
    planInput->file.reset();
    const auto outputHost = ToHostPath(output);
    // A name with no host path gives no output, and is reported like a failed create.
    auto archive = outputHost ? AtomicOutput::Create(disk, *outputHost) : std::nullopt;
    if (!archive || !archive->Write(*header)) throw CannotWrite(output);
    Print("\n\n Storing EVD file header done...");
    // The table and padding follow the header directly, and the plan's offsets count on this
    // order.
    if (!archive->Write(plan.table) || !archive->WriteZeros(plan.padding)) throw CannotWrite(output);
    {
        const CopyMessages words{.cannotOpen = CannotOpenInput,
                                 .sizeChanged = ChangedOrVanished,
                                 .cannotRead = ChangedOrVanished,
                                 .cannotWrite = [&output] { return CannotWrite(output); }};
        ProgressLine progress = console.Progress(output, plan.placement.size(), "members");
        std::uint64_t done = 0;
        // Each member is copied at the size recorded earlier, so a file that grew or shrank since
        // then is caught by the sizeChanged message.
        for (const std::uint32_t position : plan.placement) {
            CopyInputOrRefuse(disk, *archive, inputs[position], members[position].size, members[position].path, words);
            progress.Done(++done);
        }
    }
    // A throw anywhere above leaves Commit uncalled.
    if (!archive->Commit()) throw CannotWrite(output);
    Print(Sprintf("\n Storing %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace karstkit::evd_tool
