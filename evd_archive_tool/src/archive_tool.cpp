/*
 * Runs the command-line EVD tool: RunArchiveTool picks a command from the arguments and applies it
 * to each EVD or IDX file of the current folder in turn, stopping at the first error. Extraction
 * reads an archive's header and table, checks member names, writes a marker, the header file and
 * each member file, then the index, and removes the marker last. Repacking refuses an index whose
 * marker remains, parses it, measures every input, assigns all offsets, and only then creates the
 * archive and streams header, table, zero gap and members into it before committing.
 */
#include "archive_tool.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/evd_archive.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst::evd_archive {

namespace {

namespace fs = std::filesystem;

constexpr Banner kBanner{
    "Karstvale EVD Archive Tool",
    "General edition: extracts and repacks any EVD archive",
    "Karstvale EVD Tool",
    "Karstvale modding toolkit",
    "September 2014",
};

std::string UsageText() {
    return BannerText(kBanner) +
           "\n\nThis program extracts and repacks EVD archive files of"
           "\nKarstvale"
           "\n\nUsage for extract : Karstvale_EVD_Tool.exe -x"
           "\nUsage for repack : Karstvale_EVD_Tool.exe -p";
}

std::string ClosingText() { return "\n\n" + BannerText(kBanner) + "\n\n\nAll done successfully!!!"; }

// Usage prints help and fails; None does no work but still ends with the closing text.
enum class Command { Usage, Extract, Repack, None };

// One argument must be "-" and a command letter; with more, the first argument's
// second character alone decides, and any other character means no work.
Command DecideCommand(std::span<const std::string_view> args) {
    if (args.empty()) return Command::Usage;
    const std::string_view first = args[0];
    const char letter = first.size() >= 2 ? first[1] : '\0';
    Command picked = Command::None;
    if (letter == 'x' || letter == 'X') picked = Command::Extract;
    if (letter == 'p' || letter == 'P') picked = Command::Repack;
    if (args.size() == 1) return picked != Command::None && first[0] == '-' ? picked : Command::Usage;
    return picked;
}

Error WriteError(const std::string& path) {
    return Error(Sprintf("\nError: Couldn't write output file %s", path.c_str()));
}

// ---- Extraction ----

class ArchiveExtraction {
public:
    // stem_ is computed from archiveName_ after the move, which works because archiveName_ is
    // declared first and so initialized first.
    explicit ArchiveExtraction(std::string archiveName)
        : archiveName_(std::move(archiveName)), stem_(Stem(archiveName_)) {}

    void Run() {
        Print(Sprintf("\n\n\nExtracting archive file %s", Name()));
        // The stem must map to a host folder before the archive is opened or anything is written.
        const auto folder = ToHostPath(stem_);
        if (!folder) throw Error(Sprintf("\nError: No safe folder name for EVD file %s", Name()));
        auto file = InputFile::Open(HostPathFromBytes(archiveName_));
        if (!file) throw Error(Sprintf("\nError: Couldn't open EVD file %s", Name()));
        ArchiveInput input(std::move(*file));

        const ArchiveLayout layout = ReadLayout(input);
        // All names are checked before the first write, so an unsafe name leaves nothing behind.
        for (const auto& member : layout.members) {
            if (!IsSafeRelativePath(member.name)) {
                throw Error(Sprintf("\nError: Unsafe member name %s in EVD file %s", member.name.c_str(), Name()));
            }
        }

        // Written first and removed last: a repack refuses what an unfinished run left.
        const std::string indexPath = stem_ + ".idx";
        ExtractionMarker marker(UnfinishedMarkerFor(*ToHostPath(indexPath)));
        if (!marker.Begin()) throw WriteError(indexPath);
        EnsureFolder(*folder, stem_);
        const std::string headerPath = HeaderFilePath(stem_);
        if (!writer_.WriteFile(*ToHostPath(headerPath), layout.headerBlock)) throw WriteError(headerPath);
        Print("\nStoring EVD file header done...");

        // Members are written in table order, each after its parent folder exists; the folder
        // shown in errors is the member path up to its last backslash.
        for (const auto& member : layout.members) {
            const std::string path = MemberPath(stem_, member.name);
            const fs::path host = *ToHostPath(path);
            EnsureFolder(host.parent_path(), path.substr(0, path.rfind('\\')));
            CopyMember(input, member, host, path);
        }
        // The index goes last: an extraction that stops half-way leaves the old one.
        if (!WriteTextFile(*ToHostPath(indexPath), IndexText(layout, stem_), Durability::kSynced)) {
            throw WriteError(indexPath);
        }
        marker.Finish();
        Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
    }

private:
    const char* Name() const { return archiveName_.c_str(); }

    Error ReadError() const { return Error(Sprintf("\nError: Couldn't read EVD file %s", Name())); }

    Error Malformed(const Error& reason) const {
        return Error(Sprintf("\nError: Malformed EVD file %s (%s)", Name(), reason.what()));
    }

    // The header block and the table only: the first 80 bytes say how far they reach.
    ArchiveLayout ReadLayout(ArchiveInput& input) const {
        const std::uint64_t fileLength = input.Size();
        // Reading at most the fixed head first lets a short file reach EvdTableEnd's length check
        // instead of failing as a read.
        std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileLength, evd::kMinHeaderLength)));
        if (!input.Read(head)) throw ReadError();
        std::uint64_t tableEnd = 0;
        try {
            tableEnd = evd::EvdTableEnd(head, fileLength);
        } catch (const Error& reason) {
            throw Malformed(reason);
        }
        Print("\n\nReading EVD file header done...");

        // The second read, from offset 0, covers the header block and the whole table; tableEnd
        // never exceeds the file length.
        head.resize(static_cast<std::size_t>(tableEnd));
        if (!input.ReadAt(0, head)) throw ReadError();
        ArchiveLayout layout;
        // Parse errors are rewrapped with the archive name.
        try {
            layout = ReadArchiveLayout(head, fileLength);
        } catch (const Error& reason) {
            throw Malformed(reason);
        }
        Print(Sprintf("\nReading %d file info one...", layout.fileCount));
        return layout;
    }

    // Creates a folder and those above it; an existing folder is reused. Each folder
    // is looked at once per archive, not once per member.
    void EnsureFolder(const fs::path& host, const std::string& shown) {
        if (!writer_.MakeFolder(host)) throw Error(Sprintf("\nError: Couldn't create folder %s", shown.c_str()));
    }

    // A failed copy is blamed on the output only when the output reports a write failure,
    // otherwise on the archive.
    void CopyMember(ArchiveInput& input, const ArchiveMember& member, const fs::path& host, const std::string& shown) {
        if (!writer_.Begin(host)) throw WriteError(shown);
        input.Seek(member.dataOffset);
        if (!writer_.Out().CopyFrom(input, member.length)) {
            if (writer_.Out().WriteFailed()) throw WriteError(shown);
            throw ReadError();
        }
        if (!writer_.Finish()) throw WriteError(shown);
    }

    std::string archiveName_;
    std::string stem_;
    MemberWriter writer_;
};

// ---- Repack ----

std::string InputOpenError(const std::string& path) {
    return Sprintf("\nError: Couldn't open input file %s", path.c_str());
}

// The size of an input, taken before the output is created (the input is opened
// only when it is copied).
std::uint64_t InputSize(const fs::path& host, const std::string& openError) {
    // Anything that is not a regular file with a size is reported as an input that can't be
    // opened.
    const auto size = RegularFileSize(host);
    if (!size) throw Error(openError);
    return *size;
}

// Streams one input into the output (through the output's own buffer).
void CopyInto(AtomicOutput& out, const std::string& outName, const fs::path& host, const std::string& shown,
              std::uint64_t size, const std::string& openError) {
    // The input must still have the size measured earlier, because the table written before it
    // holds offsets computed from that size.
    auto input = InputFile::Open(host);
    if (!input) throw Error(openError);
    if (input->Size() != size) throw Error(Sprintf("\nError: Input file %s changed during the repack", shown.c_str()));
    if (!out.CopyFrom(*input, size)) {
        if (out.WriteFailed()) throw WriteError(outName);
        throw Error(Sprintf("\nError: Couldn't read input file %s", shown.c_str()));
    }
}

void RepackArchive(const std::string& indexName) {
    const std::string outName = RepackedArchiveName(indexName);
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));
    // A marker left by an interrupted extraction means the index and member files may not match,
    // so the repack stops before reading anything.
    if (ExtractionMarker::Present(UnfinishedMarkerFor(HostPathFromBytes(indexName)))) {
        throw Error(Sprintf("\nError: The extraction of EVD file %s did not finish; run -x again", outName.c_str()));
    }
    const auto text = ReadWholeFile(HostPathFromBytes(indexName));
    if (!text) throw Error(Sprintf("\nError: Couldn't open index file %s", indexName.c_str()));
    ArchiveIndex index;
    try {
        index = ParseArchiveIndex(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const Error& reason) {
        throw Error(Sprintf("\nError: Malformed index file %s (%s)", indexName.c_str(), reason.what()));
    }

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) {
        throw Error(Sprintf("\nError: Unsafe header file path %s in index file %s", index.headerFile.c_str(),
                            indexName.c_str()));
    }
    const std::string headerOpenError = Sprintf("\nError: Couldn't open header file %s", index.headerFile.c_str());
    const std::uint64_t headerSize = InputSize(*headerHost, headerOpenError);
    Print("\n\nReading EVD file header done...");

    // Every input has its size before the archive is created.
    const std::string tooLarge = Sprintf("\nError: Couldn't write output file %s (the archive would be larger than 4 GiB)",
                                         outName.c_str());
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<fs::path> hosts;
    for (const auto& path : index.memberPaths) {
        auto host = ToHostPath(path);
        if (!host) {
            throw Error(Sprintf("\nError: Unsafe member path %s in index file %s", path.c_str(), indexName.c_str()));
        }
        const std::uint64_t size = InputSize(*host, InputOpenError(path));
        // Each size must fit the 32-bit size field of its entry.
        if (size > std::numeric_limits<std::uint32_t>::max()) throw Error(tooLarge);
        entries.push_back({MemberNameField(path), static_cast<std::uint32_t>(size)});
        hosts.push_back(std::move(*host));
    }
    Print(Sprintf("\nReading %d files done...", static_cast<int>(index.fileCount)));

    // The table keeps index order while offsets are handed out in this placement order.
    const auto placement = RepackPlacement(index.memberPaths);
    const std::uint64_t padding = static_cast<std::uint64_t>(index.headerPaddingSize);
    // The gap comes from the index, but the header size from the header file as it is now, so a
    // header file of another length moves every offset; an 80-byte header, 3 members and a gap of
    // 16 put the data at 80 + 192 + 16 = 288.
    const std::uint64_t dataStart = headerSize + evd::kEntrySize * entries.size() + padding;
    std::vector<std::uint32_t> offsets;
    try {
        offsets = evd::AssignOffsets(entries, placement, dataStart);
    } catch (const Error&) {
        throw Error(tooLarge);
    }

    // Created only once every size and offset is known, so a failed check leaves no new file.
    auto out = AtomicOutput::Create(HostPathFromBytes(outName));
    if (!out) throw WriteError(outName);
    CopyInto(*out, outName, *headerHost, index.headerFile, headerSize, headerOpenError);
    Print("\n\nStoring EVD file header done...");
    // The table alone (the header is copied above and the gap written below, so
    // nothing here grows with the sizes an index names).
    if (!out->Write(evd::BuildEvdHead({}, entries, offsets, 0)) || !out->WriteZeros(padding)) throw WriteError(outName);
    // Copying in placement order puts each member at the offset written for it.
    for (const std::uint32_t position : placement) {
        CopyInto(*out, outName, hosts[position], index.memberPaths[position], entries[position].size,
                 InputOpenError(index.memberPaths[position]));
    }
    // Commit is reached only when every copy succeeded.
    if (!out->Commit()) throw WriteError(outName);
    Print(Sprintf("\nStoring %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace

// Returns 1 after printing the usage, otherwise 0 once every file is done, also when the command
// is None; a failing file throws and ends the whole run.
int RunArchiveTool(std::span<const std::string_view> args) {
    const Command command = DecideCommand(args);
    if (command == Command::Usage) {
        Print(UsageText());
        return 1;
    }
    if (command != Command::None) {
        std::error_code error;
        const auto names = MatchingRegularFiles(".", command == Command::Extract ? "EVD" : "IDX", error);
        if (error) throw Error("\nError: Couldn't list the current folder");
        for (const auto& name : names) {
            if (command == Command::Extract) {
                ArchiveExtraction(name).Run();
            } else {
                RepackArchive(name);
            }
        }
    }
    Print(ClosingText());
    return 0;
}

}  // namespace karst::evd_archive
