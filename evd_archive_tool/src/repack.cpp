// The repack command: an archive rebuilt from its index file, header file and members.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "karst/archive_tool.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/evd_archive.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_archive_tool {

namespace {

namespace fs = std::filesystem;

// An input of the repack: its path as the index gives it and where it is on this host.
struct Input {
    std::string shown;
    fs::path host;
    bool header = false;
};

Error CannotOpen(const Input& input) {
    if (!input.header) return CannotOpenInput(input.shown);
    return Error(ErrorKind::kCannotOpen, input.shown, Sprintf("Couldn't open header file %s", input.shown.c_str()));
}

// The size of an input, taken before the output is created (the input is opened
// only when it is copied).
std::uint64_t InputSize(Disk& disk, const Input& input) {
    const auto size = RegularFileSize(disk, input.host);
    if (!size) throw CannotOpen(input);
    return *size;
}

// Streams one input into the output `outName`.
void CopyInto(Disk& disk, AtomicOutput& out, const std::string& outName, const Input& input, std::uint64_t size) {
    switch (CopyInput(disk, out, input.host, size)) {
        case CopyResult::kCopied:
            return;
        case CopyResult::kCannotOpen:
            throw CannotOpen(input);
        case CopyResult::kSizeChanged:
            throw Error(ErrorKind::kChanged, input.shown,
                        Sprintf("Input file %s changed during the repack", input.shown.c_str()));
        case CopyResult::kCannotRead:
            throw CannotReadInput(input.shown);
        case CopyResult::kCannotWrite:
            throw CannotWrite(outName);
    }
}

Error UnsafePath(std::string_view what, const std::string& path, const std::string& indexName) {
    return Error(ErrorKind::kUnsafeName, path,
                 Sprintf("Unsafe %.*s %s in index file %s", static_cast<int>(what.size()), what.data(), path.c_str(),
                         indexName.c_str()));
}

}  // namespace

void RepackArchive(Disk& disk, const std::string& indexName) {
    const std::string outName = RepackedName(indexName, "evd");
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));
    const auto index = ReadIndex(disk, indexName, "EVD file", outName, &evd_archive::ParseIndex);

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) throw UnsafePath("header file path", index.headerFile, indexName);
    const Input header{index.headerFile, *headerHost, true};
    const std::uint64_t headerSize = InputSize(disk, header);
    Print("\n\nReading EVD file header done...");

    // Every input has its size before the archive is created.
    const Error tooLarge(ErrorKind::kTooLarge, outName,
                         Sprintf("Couldn't write output file %s (the archive would be larger than 4 GiB)",
                                 outName.c_str()));
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<Input> members;
    for (const auto& path : index.memberPaths) {
        const auto host = ToHostPath(path);
        if (!host) throw UnsafePath("member path", path, indexName);
        members.push_back({path, *host});
        const std::uint64_t size = InputSize(disk, members.back());
        if (size > std::numeric_limits<std::uint32_t>::max()) throw tooLarge;
        entries.push_back({evd_archive::MemberNameField(path), static_cast<std::uint32_t>(size)});
    }
    Print(Sprintf("\nReading %d files done...", static_cast<int>(index.fileCount)));

    const auto placement = evd_archive::RepackPlacement(index.memberPaths);
    const std::uint64_t padding = static_cast<std::uint64_t>(index.headerPaddingSize);
    const std::uint64_t dataStart = headerSize + evd::kEntrySize * entries.size() + padding;
    const auto offsets = ReadOrRefuse([&] { return evd::AssignOffsets(entries, placement, dataStart); },
                                      [&](const Error&) { return tooLarge; });

    auto out = AtomicOutput::Create(disk, HostPathFromBytes(outName));
    if (!out) throw CannotWrite(outName);
    CopyInto(disk, *out, outName, header, headerSize);
    Print("\n\nStoring EVD file header done...");
    // The table alone (the header is copied above and the gap written below, so
    // nothing here grows with the sizes an index names).
    if (!out->Write(evd::BuildEvdHead({}, entries, offsets, 0)) || !out->WriteZeros(padding)) {
        throw CannotWrite(outName);
    }
    for (const std::uint32_t position : placement) CopyInto(disk, *out, outName, members[position], entries[position].size);
    if (!out->Commit()) throw CannotWrite(outName);
    Print(Sprintf("\nStoring %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace karst::evd_archive_tool
