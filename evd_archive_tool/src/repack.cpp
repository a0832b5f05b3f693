// The repack command: an archive rebuilt from its index file, header file and members.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/input_copy.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_archive_tool {

namespace {

namespace fs = std::filesystem;

// An input of the repack: its path as the index gives it and where it is on this host.
struct Input {
    std::string shown;
    fs::path host;
    bool header = false;
};

// The header file (`header`) or a member file that will not open.
Error CannotOpen(const std::string& shown, bool header) {
    if (!header) return CannotOpenInput(shown);
    return Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open header file %s", shown.c_str()));
}

// The size of an input, taken before the output is created (the input is opened
// only when it is copied).
std::uint64_t InputSize(Disk& disk, const Input& input) {
    const auto size = RegularFileSize(disk, input.host);
    if (!size) throw CannotOpen(input.shown, input.header);
    return *size;
}

// The repack's words for an input it cannot copy into the archive `outName`: the
// header file's (`header`) or a member file's.
CopyMessages CopyWords(const std::string& outName, bool header) {
    return {.cannotOpen = [header](const std::string& shown) { return CannotOpen(shown, header); },
            .sizeChanged = [](const std::string& shown) {
                return Error(ErrorKind::kChanged, shown,
                             Sprintf("Input file %s changed during the repack", shown.c_str()));
            },
            .cannotRead = CannotReadInput,
            .cannotWrite = [outName] { return CannotWrite(outName); }};
}

Error UnsafePath(std::string_view what, const std::string& path, const std::string& indexName) {
    return Error(ErrorKind::kUnsafeName, path,
                 Sprintf("Unsafe %.*s %s in index file %s", static_cast<int>(what.size()), what.data(), path.c_str(),
                         indexName.c_str()));
}

}  // namespace

void RepackArchive(Disk& disk, const Console& console, const std::string& indexName) {
    const std::string outName = RepackedName(indexName, "evd");
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));
    const auto index = ReadIndex(disk, indexName, "EVD file", outName, &evd_archive::ParseIndex);

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) throw UnsafePath("header file path", index.headerFile, indexName);
    const Input header{index.headerFile, *headerHost, true};
    const std::uint64_t headerSize = InputSize(disk, header);
    Print("\n\nReading EVD file header done...");

    // Every input has its size before the archive is created; one that no archive can
    // hold is refused as soon as its size is known.
    const auto tooLarge = [&](const Error& reason) {
        return Error(ErrorKind::kTooLarge, outName,
                     Sprintf("Couldn't write output file %s (%s)", outName.c_str(), reason.what()));
    };
    std::vector<Input> members;
    std::vector<std::uint64_t> sizes;
    for (const auto& path : index.memberPaths) {
        const auto host = ToHostPath(path);
        if (!host) throw UnsafePath("member path", path, indexName);
        members.push_back({path, *host});
        sizes.push_back(InputSize(disk, members.back()));
        ReadOrRefuse([&] { return evd::DataSizeFor(sizes.back()); }, tooLarge);
    }
    Print(Sprintf("\nReading %d files done...", static_cast<int>(index.fileCount)));
    const evd_archive::RepackPlan plan =
        ReadOrRefuse([&] { return evd_archive::PlanRepack(index, outName, headerSize, sizes); }, tooLarge);

    auto out = AtomicOutput::Create(disk, HostPathFromBytes(outName));
    if (!out) throw CannotWrite(outName);
    CopyInputOrRefuse(disk, *out, header.host, headerSize, header.shown, CopyWords(outName, true));
    Print("\n\nStoring EVD file header done...");
    if (!out->Write(plan.table) || !out->WriteZeros(plan.padding)) throw CannotWrite(outName);
    {
        const CopyMessages words = CopyWords(outName, false);
        ProgressLine progress = console.Progress(outName, plan.placement.size(), "members");
        std::uint64_t done = 0;
        for (const std::uint32_t position : plan.placement) {
            const Input& member = members[position];
            CopyInputOrRefuse(disk, *out, member.host, plan.sizes[position], member.shown, words);
            progress.Done(++done);
        }
    }
    if (!out->Commit()) throw CannotWrite(outName);
    Print(Sprintf("\nStoring %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace karstkit::evd_archive_tool
