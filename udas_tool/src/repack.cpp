// The repack: the archive that an index file lists, built beside the old one and put
// in its place when complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input_copy.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "karstkit/udas_plan.hpp"
#include "program.hpp"

namespace karstkit::udas_tool {

namespace {

// The repack's words for an input it cannot copy into the archive `outName`.
CopyMessages CopyWords(const std::string& outName) {
    return {.cannotOpen = CannotOpenInput,
            .sizeChanged = CannotReadInput,
            .cannotRead = CannotReadInput,
            .cannotWrite = [outName] { return CannotWrite(outName); }};
}

}  // namespace

void RepackArchive(Disk& disk, const Console& console, const std::string& indexName) {
    const std::string outName = RepackedName(indexName, "udas");
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));
    const udas::Index index = ReadIndex(disk, indexName, "UDAS file", outName, &udas::ParseIndex);

    // Every input's size is known before the archive is begun; each is then opened and
    // streamed in turn.
    const std::size_t n = index.paths.size();
    std::vector<std::filesystem::path> hostPaths;
    std::vector<std::uint64_t> sizes;
    hostPaths.reserve(n);
    sizes.reserve(n);
    for (const auto& path : index.paths) {
        auto hostPath = ToHostPath(path);
        if (!hostPath) {
            throw Error(ErrorKind::kUnsafeName, path,
                        Sprintf("Unsafe member path %s in index file %s", path.c_str(), indexName.c_str()));
        }
        const auto size = RegularFileSize(disk, *hostPath);
        if (!size) throw CannotOpenInput(path);
        sizes.push_back(*size);
        hostPaths.push_back(std::move(*hostPath));
    }
    Print(Sprintf("\n\nReading %zu files done...", n));

    const udas::RepackPlan plan = ReadOrRefuse(
        [&] { return udas::PlanRepack(index, outName, sizes); },
        [&](const Error& reason) {
            return Error(ErrorKind::kTooLarge, outName,
                         Sprintf("Couldn't build output UDAS file %s (%s)", outName.c_str(), reason.what()));
        });
    auto out = AtomicOutput::Create(disk, HostPathFromBytes(outName));
    if (!out || !out->Write(plan.head)) throw CannotWrite(outName);
    // The files follow the head back to back, in listed order.
    {
        const CopyMessages words = CopyWords(outName);
        ProgressLine progress = console.Progress(outName, n, "members");
        for (std::size_t i = 0; i < n; ++i) {
            CopyInputOrRefuse(disk, *out, hostPaths[i], sizes[i], index.paths[i], words);
            progress.Done(i + 1);
        }
    }
    if (!out->Commit()) throw CannotWrite(outName);
    Print("\nGenerating output UDAS file done...");
}

}  // namespace karstkit::udas_tool
