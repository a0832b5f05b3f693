#include <filesystem>

#include "karst/cutscene_index.hpp"
#include "karst/cutscene_plan.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_tool {

void RepackArchive(Disk& disk, const Console& console, const std::string& indexName) {
    const std::string output = RepackedName(indexName, "evd");
    const std::string folder = indexName.substr(0, indexName.size() - 4);

    Print(Sprintf("\n\n\nRepacking cutscene file %s", output.c_str()));
    const cutscene::Index index = ReadIndex(disk, indexName, "EVD file", output, cutscene::ParseIndex);

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) {
        throw Error(ErrorKind::kUnsafeName, index.headerFile,
                    Sprintf("Unsafe header file path %s in index file %s", index.headerFile.c_str(), indexName.c_str()));
    }
    const auto header = ReadWholeFile(disk, *headerHost);
    if (!header) {
        throw Error(ErrorKind::kCannotOpen, index.headerFile,
                    Sprintf("Couldn't open header file %s", index.headerFile.c_str()));
    }
    Print("\n\n Reading EVD file header done...");

    // Every member file's size is known before the archive is begun: they fix the offsets.
    std::vector<std::uint32_t> sizes;
    std::vector<std::filesystem::path> inputs;
    std::vector<std::string> memberPaths;
    sizes.reserve(index.lines.size());
    inputs.reserve(index.lines.size());
    memberPaths.reserve(index.lines.size());
    for (const auto& line : index.lines) {
        const std::string& memberPath = memberPaths.emplace_back(MemberPathText(folder, line.name));
        const auto host = ToHostPath(memberPath);
        if (!host) {
            throw Error(ErrorKind::kUnsafeName, line.name,
                        Sprintf("Unsafe member name %s in index file %s", line.name.c_str(), indexName.c_str()));
        }
        const auto size = RegularFileSize(disk, *host);
        if (!size) throw CannotOpenInput(memberPath);
        if (*size > 0xFFFFFFFFu) {
            throw Error(ErrorKind::kTooLarge, memberPath, Sprintf("Input file %s is larger than 4 GiB", memberPath.c_str()));
        }
        sizes.push_back(static_cast<std::uint32_t>(*size));
        inputs.push_back(*host);
    }
    Print(Sprintf("\n Reading %d files done...", static_cast<int>(index.fileCount)));

    const cutscene::RepackPlan plan = ReadOrRefuse(
        [&]() { return cutscene::PlanRepack(index, header->size(), sizes); },
        [&](const Error& reason) {
            return Error(ErrorKind::kTooLarge, output,
                         Sprintf("Couldn't write output file %s (%s)", output.c_str(), reason.what()));
        });
    const auto outputHost = ToHostPath(output);
    auto archive = outputHost ? AtomicOutput::Create(disk, *outputHost) : std::nullopt;
    if (!archive || !archive->Write(*header)) throw CannotWrite(output);
    Print("\n\n Storing EVD file header done...");
    if (!archive->Write(plan.table) || !archive->WriteZeros(plan.gap)) throw CannotWrite(output);
    {
        ProgressLine progress = console.Progress(output, plan.placement.size(), "members");
        std::uint64_t done = 0;
        for (const std::uint32_t position : plan.placement) {
            const std::string& memberPath = memberPaths[position];
            switch (CopyInput(disk, *archive, inputs[position], sizes[position])) {
                case CopyResult::kCopied:
                    break;
                case CopyResult::kCannotOpen:
                    throw CannotOpenInput(memberPath);
                case CopyResult::kCannotWrite:
                    throw CannotWrite(output);
                case CopyResult::kSizeChanged:
                case CopyResult::kCannotRead:
                    throw Error(ErrorKind::kChanged, memberPath,
                                Sprintf("Input file %s changed or vanished while repacking", memberPath.c_str()));
            }
            progress.Done(++done);
        }
    }
    if (!archive->Commit()) throw CannotWrite(output);
    Print(Sprintf("\n Storing %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace karst::evd_tool
