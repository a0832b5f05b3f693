/*
 * Carries out the two Packwright commands on disk. Extract reads a pack through ArchiveInput and
 * writes each entry to a numbered file through MemberWriter. Create scans a folder through
 * FileQueue and writes a pack through AtomicOutput. Both rely on pack_format for the byte layout
 * and names, and wrap its karst::Error reasons into complete messages for main to print. An
 * ExtractionMarker file inside the output folder links the two: Extract leaves it in place until
 * every entry is written, and Create refuses to pack while it is there.
 */
#include "packwright.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "command_line.hpp"
#include "file_queue.hpp"
#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "pack_format.hpp"

namespace karst::pack {

namespace {

namespace fs = std::filesystem;

// Extraction compares the entry count with this number only to add a note to its summary saying
// that entries may be missing.
constexpr std::uint32_t kEntryLimit = 20000;

// ---- Extraction ----

[[noreturn]] void NotAPack(const std::string& packPath, const Error& reason) {
    // Wraps a pack_format reason into a full message such as "Error: a.pack is not a valid pack:
    // it is shorter than 8 bytes.".
    throw Error(Sprintf("Error: %s is not a valid pack: %s.\n", packPath.c_str(), reason.what()));
}

[[noreturn]] void ReadFailed(const std::string& packPath) {
    throw Error(Sprintf("Error: Couldn't read %s.\n", packPath.c_str()));
}

// The checked count and offset table. Each entry's record is checked at its turn.
std::vector<std::uint32_t> ReadOffsets(ArchiveInput& pack, const std::string& packPath) {
    std::array<std::uint8_t, kHeadSize> head{};
    // A file shorter than 12 bytes is read whole; ParseHeader then judges from the file size
    // whether that is enough, since a pack without entries needs only 8.
    const auto headPart = std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(pack.Size(), kHeadSize)));
    if (!pack.Read(headPart)) ReadFailed(packPath);
    PackHeader header;
    try {
        header = ParseHeader(headPart, pack.Size());
    } catch (const Error& reason) {
        NotAPack(packPath, reason);
    }
    if (header.count == 0) return {};
    // The header lies inside the file, so the table is never larger than the file.
    std::vector<std::uint8_t> table(4 * std::size_t{header.count});
    if (!pack.ReadAt(8, table)) ReadFailed(packPath);
    return ParseOffsets(table, header.count);
}

void Extract(const std::string& packPath) {
    auto file = InputFile::Open(ArgumentPath(packPath));
    if (!file) throw Error(Sprintf("Error: Couldn't open %s for reading.", packPath.c_str()));
    ArchiveInput pack(std::move(*file));
    const std::vector<std::uint32_t> offsets = ReadOffsets(pack, packPath);
    const std::string folder = OutputFolderFor(packPath);
    const auto count = static_cast<std::uint32_t>(offsets.size());

    // Failures to open or write an entry's file are collected here rather than thrown, so the
    // summary still reports how many files came before the failure; read failures and invalid
    // entries throw at once.
    std::string ending;  // what follows the "Wrote" lines
    bool failed = false;
    int written = 0;
    MemberWriter writer;
    // Written before the first entry and removed last: creation refuses a folder that
    // an unfinished extraction left.
    ExtractionMarker unfinished(ArgumentPath(UnfinishedMarkerName(folder)));
    bool begun = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, kRecordSize> record{};
        std::span<const std::uint8_t> recordPart;
        // The record is read only when all 16 bytes lie inside the file; otherwise recordPart
        // stays empty and ParseRecord reports the entry as lying past the end.
        if (std::uint64_t{offsets[i]} + kRecordSize <= pack.Size()) {
            if (!pack.ReadAt(offsets[i], record)) ReadFailed(packPath);
            recordPart = record;
        }
        std::uint32_t left = 0;
        try {
            left = ParseRecord(recordPart, i, offsets[i], pack.Size());
        } catch (const Error& reason) {
            NotAPack(packPath, reason);
        }
        std::array<std::uint8_t, 4> magic{};
        // Up to four data bytes are taken first to choose the extension: a 2-byte entry gives a
        // 2-byte magic, leaves 0 and gets a ".bin" name.
        const auto magicPart = std::span(magic).first(std::min<std::uint32_t>(left, 4));
        if (!pack.Read(magicPart)) ReadFailed(packPath);
        left -= static_cast<std::uint32_t>(magicPart.size());

        const std::string name = EntryFileName(folder, i, magicPart);
        const fs::path path = ArgumentPath(name);
        if (!begun) {
            // A folder that cannot be made shows when its first file cannot be written.
            writer.MakeFolder(path.parent_path());
            begun = true;
            // The marker goes in after MakeFolder because its path lies inside the folder.
            if (!unfinished.Begin()) {
                ending = Sprintf("Error: Couldn't open %s for writing.", name.c_str()) + "Encountered error. ";
                failed = true;
                break;
            }
        }
        if (!writer.Begin(path)) {
            ending = Sprintf("Error: Couldn't open %s for writing.", name.c_str()) + "Encountered error. ";
            failed = true;
            break;
        }
        // A false CopyFrom without a write failure means the pack ended early, which is a read
        // failure; if writing the magic fails, the copy is skipped and the check below reports a
        // write failure.
        if (writer.Out().Write(magicPart) && !writer.Out().CopyFrom(pack, left) && !writer.Out().WriteFailed()) {
            ReadFailed(packPath);  // the entry's temporary file goes with the writer
        }
        if (writer.Out().WriteFailed() || !writer.Finish()) {
            ending = Sprintf("Error: Couldn't write %s.", name.c_str()) + "Encountered error. ";
            failed = true;
            break;
        }
        Print(Sprintf("Wrote %s\n", name.c_str()));
        ++written;
    }
    if (!failed) ending += "Process complete. ";
    ending += Sprintf("Extracted %i files.\n", written);
    if (count == kEntryLimit) {
        ending += Sprintf("Entry limit #%i reached. There's probably unextracted files from the archive.\n",
                          static_cast<int>(kEntryLimit));
    }
    // The "-yz2.txt" file is written beside the folder even when an entry failed, so a later
    // creation from this folder still chooses the ".pack.yz2" name.
    if (WantsMarker(packPath)) {
        const std::string marker = MarkerFileName(folder);
        static constexpr std::array<std::uint8_t, 3> kMarker{'y', 'z', '2'};
        if (!WriteWholeFile(ArgumentPath(marker), kMarker)) {
            ending += Sprintf("Error: Couldn't open %s for writing.", marker.c_str());
            failed = true;
        }
    }
    // Throwing before Finish leaves the unfinished marker behind after a failed run, so Create
    // refuses the folder until extraction is run again.
    if (failed) throw Error(ending);
    // A pack without entries never reaches Begin, so there is no marker to remove.
    if (begun) unfinished.Finish();
    Print(ending);
}

// ---- Creation ----

// Lists the folder and every folder below it into the FileQueue.
std::vector<QueuedFile> ScanFolder(const std::string& folder) {
    FileQueue queue;
    const fs::path root = ArgumentPath(folder);
    // The root folder is the empty relative path; folders below it are joined to root by their
    // relative path.
    while (const auto relative = queue.NextFolder()) {
        const fs::path dir = relative->empty() ? root : root / ArgumentPath(*relative);
        std::error_code error;
        auto listing = ListDirectory(dir, error);
        if (error) {
            // The listing failure as the host reports it, then why no pack follows.
            const std::string shown = relative->empty() ? folder : folder + "\\" + *relative;
            throw Error(Sprintf("FindFirstFile failed (%d)\nError: Couldn't list folder %s, so no pack was written.\n",
                                error.value(), shown.c_str()));
        }
        std::vector<ListedEntry> entries;
        entries.reserve(listing.size());
        for (auto& entry : listing) {
            // Skipping names that begin with a dot also keeps the ".unfinished" marker and other
            // hidden files out of the pack.
            if (entry.name.empty() || entry.name[0] == '.') continue;
            ListedEntry item{entry.name, entry.isDirectory, entry.size};
            if (!entry.isDirectory && !entry.isRegularFile) {
                // A link to a file is packed as the file it points to; anything else
                // (a link to a folder, a device, a pipe) cannot be.
                const fs::path target = dir / HostPathFromBytes(entry.name);
                std::error_code statusError;
                const bool isFile = fs::is_regular_file(fs::status(target, statusError));
                const auto size = isFile ? fs::file_size(target, statusError) : 0;
                if (!isFile || statusError) {
                    const std::string shown =
                        folder + "\\" + (relative->empty() ? entry.name : *relative + "\\" + entry.name);
                    throw Error(Sprintf("Error: Couldn't pack %s: it is neither a file nor a folder.\n", shown.c_str()));
                }
                item.size = size;
            }
            entries.push_back(std::move(item));
        }
        // AddListing returns the name it could not take once the queue is full; the run stops
        // rather than write a pack that leaves files out.
        if (const auto dropped = queue.AddListing(std::move(entries))) {
            throw Error(Sprintf("Error: Couldn't add %s\\%s: FileQueue is full (a pack holds at most %u files).\n",
                                folder.c_str(), dropped->c_str(), FileQueue::kSlots - 1));
        }
    }
    return queue.Files();
}

void Create(std::string folder) {
    // "000000a0\" and "000000a0/" (as completion types them) name the folder 000000a0.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const auto nameStart = folder.find_last_of("\\/");
    const std::string_view ownName =
        nameStart == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(nameStart + 1);
    const auto packId = PackIdFromName(ownName);
    if (!packId) {
        throw Error(Sprintf("Error: Couldn't take a pack id from %s: the folder's name must begin with eight "
                            "hexadecimal digits.\n",
                            folder.c_str()));
    }

    // The pack is named ".pack.yz2" when the "-yz2.txt" file from extraction stands beside the
    // folder, and ".pack" otherwise.
    const bool withMarker = InputFile::Open(ArgumentPath(MarkerFileName(folder))).has_value();
    const std::string packName = PackFileName(folder, withMarker);
    const std::vector<QueuedFile> files = ScanFolder(folder);
    // ScanFolder skips dot names, so the unfinished marker has to be checked on its own here.
    if (ExtractionMarker::Present(ArgumentPath(UnfinishedMarkerName(folder)))) {
        throw Error(Sprintf("Error: The extraction into %s did not finish, so %s was not written; run -x again.\n",
                            folder.c_str(), packName.c_str()));
    }

    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    for (const auto& file : files) sizes.push_back(file.size);
    std::vector<std::uint8_t> header;
    try {
        // BuildHeader checks every size against 32 bits, which lets the uint32_t casts below keep
        // each size whole.
        header = BuildHeader(*packId, sizes);
    } catch (const Error& reason) {
        throw Error(Sprintf("Error: Couldn't create %s: %s, more than a pack can hold.\n", packName.c_str(),
                            reason.what()));
    }

    // The pack is written beside its final name and takes that name only when complete,
    // so a failure on the way leaves no partial pack and keeps an existing one.
    auto pack = AtomicOutput::Create(ArgumentPath(packName));
    if (!pack) throw Error(Sprintf("Error: Couldn't open %s for writing.", packName.c_str()));
    const auto writeFailed = [&packName]() { return Error(Sprintf("Error: Couldn't write %s.\n", packName.c_str())); };
    if (!pack->Write(header)) throw writeFailed();

    // Files are written in the order ScanFolder returned them, the same order in which BuildHeader
    // laid out the offsets from their sizes.
    for (const auto& file : files) {
        const std::string input = folder + "\\" + file.relativePath;
        auto in = InputFile::Open(ArgumentPath(input));
        if (!in) throw Error(Sprintf("Error: Couldn't open %s for reading.", input.c_str()));
        const auto sizeChanged = [&input]() {
            return Error(Sprintf("Error: File size of %s does not match what FileQueue read!\n", input.c_str()));
        };
        const auto size = static_cast<std::uint32_t>(file.size);  // BuildHeader checked that it fits
        if (!pack->Write(EntryRecord(size, *packId, EntryTypeFor(file.relativePath)))) throw writeFailed();
        // The file must end where the scan said it does.
        if (in->Size() != file.size) throw sizeChanged();
        // CopyFrom copies exactly `size` bytes; a failure that is not a write failure means the
        // input ended early, and AtEnd afterwards catches an input that grew.
        if (!pack->CopyFrom(*in, size)) {
            if (pack->WriteFailed()) throw writeFailed();
            throw sizeChanged();
        }
        if (!in->AtEnd()) throw sizeChanged();
        Print(Sprintf("Added %s to archive.\n", input.c_str()));
    }
    if (!pack->Commit()) throw writeFailed();
    Print(Sprintf("%s created with %i files.\n", packName.c_str(), static_cast<int>(files.size())));
}

}  // namespace

int RunPackwright(std::span<const std::string> args) {
    const CommandLine line = ParseCommandLine(args);
    // With no operand, or with kNone, only the usage text is printed, and the run still returns
    // exit code 0.
    if (line.command == Command::kNone || !line.operand) {
        Print(UsageText());
        return 0;
    }
    if (line.command == Command::kExtract) {
        Extract(*line.operand);
    } else {
        Create(*line.operand);
    }
    return 0;
}

}  // namespace karst::pack
