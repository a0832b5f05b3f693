/*
 * Gives every archive format one in-memory model of extraction and rebuild. ExtractFrom runs the
 * format's own extraction plan and either copies each member's bytes out of the whole archive or,
 * when it has no bytes, records where the member lies (`placed`) so Load can read it later. A
 * rebuild first becomes a Layout: PlanRepack reads the kept index text, or PlanCreate walks a pack
 * folder. Each emits header, table and padding bytes followed by member Pieces found through
 * MemberFiles, in-memory files first and placed members second. Assemble joins a layout only when
 * no piece is still placed, and ExtractArchive retries a refused cutscene reading as the general
 * EVD edition.
 */
#include "karstkit/archive_members.hpp"

#include <algorithm>
#include <utility>

#include "karstkit/cutscene_plan.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/evd_extraction.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "karstkit/udas_plan.hpp"

namespace karstkit::members {

namespace {

// Copies the `size` bytes that start at `offset`.
Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
}

// What the index lists, as the repack reads it back: its numbers, names and paths.
std::vector<std::string> Listed(Format format, std::string_view text) {
    // One string per fact the repack reads, so comparing two `listed` vectors compares what their
    // repacks would see.
    std::vector<std::string> lines;
    if (format == Format::kCutscene) {
        const cutscene::Index index = cutscene::ParseIndex(text);
        lines.push_back(Sprintf("FileCount %u, HeaderFile %s, HeaderPaddingSize %u", index.fileCount,
                                index.headerFile.c_str(), index.headerPaddingSize));
        // The placement indexes follow the data, which a repack may lay out afresh.
        for (const auto& line : index.lines) {
            // Each cutscene line gives its name and the tail byte kept with it.
            lines.push_back(Sprintf("%s, tail byte %u", line.name.c_str(), line.nameTailByte));
        }
    } else if (format == Format::kGeneral) {
        const evd_archive::Index index = evd_archive::ParseIndex(text);
        // The general edition prints its padding with %d, the cutscene edition with %u.
        lines.push_back(Sprintf("FileCount %u, HeaderFile %s, HeaderPaddingSize %d", index.fileCount,
                                index.headerFile.c_str(), index.headerPaddingSize));
        lines.insert(lines.end(), index.memberPaths.begin(), index.memberPaths.end());
    } else {
        // Anything but the two EVD editions is read as UDAS here; ExtractFrom never calls this for
        // a pack.
        const udas::Index index = udas::ParseIndex(text);
        lines.push_back(Sprintf("SoundFlag %d", index.soundFlag));
        lines.insert(lines.end(), index.paths.begin(), index.paths.end());
    }
    return lines;
}

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// `letters` after a dot, with a name before it.
bool HasNamedExtension(std::string_view name, std::string_view letters) {
    // At least one character must come before the dot: ".udas" (5 characters, not above 4 + 1)
    // fails, "a.udas" (6) passes.
    return name.size() > letters.size() + 1 && HasDotExtension(name, letters);
}

}  // namespace

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::kCutscene: return "cutscene";
        case Format::kGeneral: return "general EVD";
        case Format::kUdas: return "UDAS";
        case Format::kPack: return "pack";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

WorkingNames WorkingNamesOf(Format format, std::string_view fileName) {
    WorkingNames names;
    if (format == Format::kPack) {
        // A pack's folder and marker follow the pack's own naming rules; the marker stays empty
        // when the name wants none.
        names.folder = pack::OutputFolderFor(fileName);
        if (pack::WantsMarker(fileName)) names.marker = pack::MarkerFileName(names.folder);
    } else {
        // Both archive tools extract into the stem's folder and keep their index beside it, UDAS
        // included.
        names.folder = Stem(fileName);
        names.index = evd::IndexFilePath(names.folder);
    }
    return names;
}

std::optional<Format> FormatOfName(std::string_view fileName) {
    // EVD uses HasDotExtension alone, so unlike the other three it needs no name before the dot.
    if (HasDotExtension(fileName, "EVD")) return Format::kCutscene;
    if (HasNamedExtension(fileName, "UDAS")) return Format::kUdas;
    if (HasNamedExtension(fileName, "PACK") || HasNamedExtension(fileName, "PACK.YZ2")) return Format::kPack;
    return std::nullopt;
}

namespace {

// The extraction of `name`, as its program plans it, its member files read from `bytes`,
// or left in the archive (`placed`) where there are none; a refusal is thrown.
Extraction ExtractFrom(Format format, const std::string& name, std::uint64_t size, const ReadAt& readAt,
                       const Bytes* bytes) {
    Extraction extraction;
    const std::string stem = Stem(name);
    // The member file `path`, listed once in `members` where `list`.
    const auto add = [&](const std::string& path, std::uint64_t offset, std::uint64_t copied, std::uint64_t memberSize,
                         bool list) {
        // A path is listed only the first time it appears, so a member written twice keeps one
        // entry at its first position.
        if (list && !extraction.files.contains(path) && !extraction.placed.contains(path)) extraction.members.push_back(path);
        // With no bytes only the member's place is kept; a later member with the same path
        // replaces the record, as a later write replaces the file.
        if (!bytes) {
            extraction.placed[path] = {offset, copied, memberSize};
            return;
        }
        Bytes file = Slice(*bytes, offset, copied);
        file.resize(memberSize, 0);  // a texture list's fill, as zeros
        extraction.files[path] = std::move(file);
    };
    switch (format) {
        case Format::kCutscene: {
            const auto plan = cutscene::PlanExtraction(name, stem, size, readAt, HostNameCase());
            // The header block is stored under the plan's header path before any member.
            extraction.files[plan.headerPath] = plan.layout.headerBlock;
            // The cutscene lists its members here in table order, each path once, apart from the
            // order they are written in below.
            for (const auto& member : plan.members) {
                if (std::find(extraction.members.begin(), extraction.members.end(), member.path) ==
                    extraction.members.end()) {
                    extraction.members.push_back(member.path);
                }
            }
            // Files are added in the plan's write order with listing off, so where paths repeat,
            // the member written last is the one kept.
            for (const std::uint32_t position : plan.writeOrder) {
                const cutscene::PlannedMember& member = plan.members[position];
                add(member.path, member.offset, member.copied, member.size, false);
            }
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kGeneral: {
            const auto plan = evd_archive::PlanExtraction(name, stem, size, readAt);
            extraction.files[plan.headerPath] = plan.layout.headerBlock;
            // The general edition copies whole members: copied equals size, with no fill.
            for (const auto& member : plan.members) add(member.path, member.offset, member.size, member.size, true);
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kUdas: {
            // UDAS writes no header file.
            const auto plan = udas::PlanExtraction(name, stem, size, readAt);
            for (const auto& member : plan.members) {
                add(member.path, member.offset, member.size, member.size, true);
                // Keeps the path of the member that the plan marks as the sound block.
                if (member.soundBlock) extraction.soundBlock = member.path;
            }
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kPack: {
            const auto plan = pack::PlanExtraction(name, size, readAt);
            // The pack plan returns its refusal as a value; throwing it here makes every format
            // refuse by exception.
            if (plan.stop) throw *plan.stop;
            extraction.folder = plan.folder;
            for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
                const pack::PackEntry& entry = plan.entries[i].entry;
                add(plan.EntryPath(i), entry.DataOffset(), entry.size, entry.size, true);
                // Entries are kept by number only when the archive is in memory.
                if (bytes) extraction.entries.push_back(Slice(*bytes, entry.DataOffset(), entry.size));
            }
            if (plan.writesMarker) {
                // The marker file gets the fixed marker content.
                extraction.files[plan.markerPath] = Bytes(pack::kMarkerContent.begin(), pack::kMarkerContent.end());
            }
            break;
        }
    }
    // Packs have no index, so `listed` stays empty for them.
    if (format != Format::kPack) extraction.listed = Listed(format, extraction.indexText);
    return extraction;
}

}  // namespace

// The extraction of `name`, as its program plans it; a refusal is thrown.
Extraction Extract(Format format, const std::string& name, const Bytes& bytes) {
    return ExtractFrom(format, name, bytes.size(), ReadAtBytes(bytes), &bytes);
}

Extraction ExtractPlaced(Format format, const std::string& name, std::uint64_t size, const ReadAt& readAt) {
    // A null byte buffer sends every member to `placed`.
    return ExtractFrom(format, name, size, readAt, nullptr);
}

void Load(Extraction& extraction, const std::string& path, const ReadAt& readAt) {
    const auto found = extraction.placed.find(path);
    // Paths already loaded or never placed are left as they are.
    if (found == extraction.placed.end()) return;
    Bytes file(static_cast<std::size_t>(found->second.copied));
    // A member with nothing stored skips the read; its file is all fill.
    if (!file.empty()) readAt(found->second.offset, file);
    file.resize(static_cast<std::size_t>(found->second.size), 0);
    extraction.files[path] = std::move(file);
    // Once loaded, the path lives only in `files`.
    extraction.placed.erase(found);
}

ReadArchive ExtractArchive(Format format, const std::string& name, const Bytes& bytes) {
    try {
        return {format, Extract(format, name, bytes)};
    } catch (const Error&) {
        // Only a cutscene reading falls back to the general edition.
        if (format != Format::kCutscene) throw;
        try {
            return {Format::kGeneral, Extract(Format::kGeneral, name, bytes)};
        } catch (const Error&) {
        }
        // The general edition's error is dropped; this rethrows the first refusal, the cutscene's,
        // which the outer handler caught.
        throw;
    }
}

namespace {

// The member file `path` of `files` as a piece of a rebuilt archive.
Piece PieceOf(const MemberFiles& files, const std::string& path) {
    Piece piece;
    // An in-memory file wins over a placed member of the same path.
    if (const auto found = files.files.find(path); found != files.files.end()) {
        piece.file = &found->second;
        return piece;
    }
    if (files.placed) {
        if (const auto found = files.placed->find(path); found != files.placed->end()) {
            piece.placed = found->second;
            return piece;
        }
    }
    // Missing from both: refused like an input file the repack cannot open.
    throw Error(ErrorKind::kCannotOpen, path, "Couldn't open input file " + path);
}

// The member file `path` of `files`, read as the plans read an input.
ReadAt ReaderOf(const MemberFiles& files, const std::string& path) {
    const Piece piece = PieceOf(files, path);
    if (piece.file) return ReadAtBytes(*piece.file);
    // The reader holds copies of the placement and of `source`, so it does not depend on `files`
    // afterwards.
    return [placed = *piece.placed, source = files.source](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        // The check never adds offset and size, so it cannot overflow: with size 10, offset 8 and
        // 3 bytes, 3 > 10 - 8 refuses.
        if (offset > placed.size || bytes.size() > placed.size - offset) {
            throw Error("the file ends before the bytes that were asked for");
        }
        // Only the part inside `copied` comes from the archive. With copied 6, offset 4 and 5
        // bytes, 2 bytes are read from placed.offset + 4 and 3 zeros follow.
        const std::uint64_t stored = offset < placed.copied ? std::min<std::uint64_t>(placed.copied - offset, bytes.size()) : 0;
        if (stored > 0) source(placed.offset + offset, bytes.first(static_cast<std::size_t>(stored)));
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(stored), bytes.end(), std::uint8_t{0});
    };
}

Piece Own(Bytes bytes) {
    Piece piece;
    piece.own = std::move(bytes);
    return piece;
}

// The layout that the repack of `indexText` (the index `indexName`) builds from `files`.
Layout PlanRepack(Format format, const std::string& indexName, std::string_view indexText, const MemberFiles& files) {
    Layout layout;
    // Cuts the 3-letter index extension and appends the archive's: "st01.idx" gives "st01.evd".
    layout.name = indexName.substr(0, indexName.size() - 3) + (format == Format::kUdas ? "udas" : "evd");
    std::vector<Piece>& out = layout.pieces;
    if (format == Format::kCutscene) {
        const cutscene::Index index = cutscene::ParseIndex(indexText);
        // The header may be placed as well; the plan needs only its size.
        const Piece header = PieceOf(files, index.headerFile);
        // Drops ".idx" to get the member folder: "st01.idx" gives "st01".
        const std::string folder = indexName.substr(0, indexName.size() - 4);
        std::vector<cutscene::RepackMember> members;
        std::vector<Piece> inputs;
        for (const auto& line : index.lines) {
            const std::string path = MemberPathText(folder, line.name);
            // `inputs` keeps index order so the placement can pick members by position.
            inputs.push_back(PieceOf(files, path));
            // The cutscene plan gets each member's size, cut to 32 bits, and a reader over its
            // bytes.
            members.push_back({path, static_cast<std::uint32_t>(inputs.back().Size()), ReaderOf(files, path)});
        }
        const auto plan = cutscene::PlanRepack(index, layout.name, header.Size(), members);
        // Pieces in archive order: header, table, zero padding, then the members in the data order
        // the plan chose.
        out.push_back(header);
        out.push_back(Own(plan.table));
        out.push_back(Own(Bytes(plan.padding, 0)));
        for (const std::uint32_t position : plan.placement) out.push_back(inputs[position]);
    } else if (format == Format::kGeneral) {
        const evd_archive::Index index = evd_archive::ParseIndex(indexText);
        const Piece header = PieceOf(files, index.headerFile);
        std::vector<std::uint64_t> sizes;
        // Sizes stay 64-bit so the plan itself can refuse an archive past 4 GiB.
        for (const auto& path : index.memberPaths) sizes.push_back(PieceOf(files, path).Size());
        const auto plan = evd_archive::PlanRepack(index, layout.name, header.Size(), sizes);
        out.push_back(header);
        out.push_back(Own(plan.table));
        out.push_back(Own(Bytes(plan.padding, 0)));
        for (const std::uint32_t position : plan.placement) out.push_back(PieceOf(files, index.memberPaths[position]));
    } else {
        // UDAS: the plan's head, then the members in index order, with no placement step.
        const udas::Index index = udas::ParseIndex(indexText);
        std::vector<std::uint64_t> sizes;
        for (const auto& path : index.paths) sizes.push_back(PieceOf(files, path).Size());
        const auto plan = udas::PlanRepack(index, layout.name, sizes);
        out.push_back(Own(plan.head));
        for (const auto& path : index.paths) out.push_back(PieceOf(files, path));
    }
    return layout;
}

// The entries of the folder `folder` of `files` as a listing shows them.
std::vector<pack::ListedEntry> ListingOf(const MemberFiles& files, const std::string& folder) {
    // The trailing '\' keeps folder "st01" from matching "st010\a".
    const std::string prefix = folder + "\\";
    std::map<std::string, std::uint64_t> sizes;  // the files below the folder, wherever they lie
    // Keys with the prefix sit together in the sorted map, so the scan starts at lower_bound and
    // stops at the first key without it.
    for (auto at = files.files.lower_bound(prefix); at != files.files.end() && at->first.starts_with(prefix); ++at) {
        sizes[at->first] = at->second.size();
    }
    if (files.placed) {
        for (auto at = files.placed->lower_bound(prefix); at != files.placed->end() && at->first.starts_with(prefix); ++at) {
            // emplace keeps an in-memory file's size over a placed one of the same path.
            sizes.emplace(at->first, at->second.size);
        }
    }
    std::vector<pack::ListedEntry> listing;
    // In sorted order a subfolder's files are adjacent, so comparing with the last entry lists
    // each subfolder once, with size 0.
    for (const auto& [path, size] : sizes) {
        const std::string rest = path.substr(prefix.size());
        const auto slash = rest.find('\\');
        if (slash == std::string::npos) {
            listing.push_back({rest, false, size});
        } else if (listing.empty() || !listing.back().isFolder || listing.back().name != rest.substr(0, slash)) {
            listing.push_back({rest.substr(0, slash), true, 0});
        }
    }
    return listing;
}

// The layout of the pack that Packwright -c `folder` creates from `files`.
Layout PlanCreate(const std::string& folder, const MemberFiles& files) {
    pack::FileQueue queue;
    // The queue hands out folders to list, the top folder as an empty relative path; AddListing
    // returning true means the queue is full.
    while (const auto relative = queue.NextFolder()) {
        auto listing = ListingOf(files, relative->empty() ? folder : folder + "\\" + *relative);
        if (queue.AddListing(std::move(listing))) throw Error(ErrorKind::kTooLarge, folder, "FileQueue is full");
    }
    Layout layout;
    const std::string marker = pack::MarkerFileName(folder);
    // The marker decides the pack's name, whether it is in memory or placed.
    layout.name = pack::PackFileName(folder, files.files.contains(marker) || (files.placed && files.placed->contains(marker)));
    // Every file that stands for an entry number is packed as that entry, or none is.
    if (const auto misnumbering = pack::FindMisnumbering(queue.Files())) {
        throw pack::NotPackedByNumber(folder, layout.name, *misnumbering);
    }
    // The pack id comes from the folder's last component; without one, nothing is created.
    const auto packId = pack::PackIdFromName(LastComponent(folder));
    if (!packId) throw Error(ErrorKind::kUnsafeName, folder, "no pack id in " + folder);
    const pack::CreationPlan plan = pack::PlanCreation(*packId, queue.Files());
    layout.pieces.push_back(Own(plan.header));
    // Record k and queue file k alternate, so the records and the queue's files must share one
    // order.
    for (std::size_t k = 0; k < plan.records.size(); ++k) {
        layout.pieces.push_back(Own(Bytes(plan.records[k].bytes.begin(), plan.records[k].bytes.end())));
        layout.pieces.push_back(PieceOf(files, folder + "\\" + queue.Files()[k].relativePath));
    }
    return layout;
}

}  // namespace

// All members come from memory, so Assemble meets no placed piece.
Rebuilt Repack(Format format, const std::string& indexName, std::string_view indexText, const Folder& files) {
    return Assemble(PlanRepack(format, indexName, indexText, MemberFiles(files)));
}

std::vector<pack::ListedEntry> ListingOf(const Folder& files, const std::string& folder) {
    return ListingOf(MemberFiles(files), folder);
}

Rebuilt Create(const std::string& folder, const Folder& files) { return Assemble(PlanCreate(folder, MemberFiles(files))); }

Layout PlanRebuild(Format format, const Extraction& extraction, const MemberFiles& files) {
    // A pack is created again from its folder; the other formats repack the index text that the
    // extraction kept.
    return format == Format::kPack ? PlanCreate(extraction.folder, files)
                                   : PlanRepack(format, extraction.indexName, extraction.indexText, files);
}

Rebuilt Assemble(Layout layout) {
    Rebuilt rebuilt;
    rebuilt.name = std::move(layout.name);
    std::uint64_t total = 0;
    // Sums the sizes so the output is reserved once.
    for (const Piece& piece : layout.pieces) total += piece.Size();
    rebuilt.bytes.reserve(static_cast<std::size_t>(total));  // one allocation, however large the archive
    for (const Piece& piece : layout.pieces) {
        // A placed piece cannot be joined, so this throws instead of returning a partial archive.
        if (piece.placed) throw Error(ErrorKind::kOther, rebuilt.name, "a member of " + rebuilt.name + " is not in memory");
        Append(rebuilt.bytes, piece.file ? *piece.file : piece.own);
    }
    return rebuilt;
}

Rebuilt Rebuild(Format format, const Extraction& extraction, const Folder& files) {
    return Assemble(PlanRebuild(format, extraction, MemberFiles(files)));
}

}  // namespace karstkit::members
