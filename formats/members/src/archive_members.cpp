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

Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
}

void AddMember(Extraction& extraction, const std::string& path, Bytes bytes) {
    if (!extraction.files.contains(path)) extraction.members.push_back(path);
    extraction.files[path] = std::move(bytes);
}

// What the index lists, as the repack reads it back: its numbers, names and paths.
std::vector<std::string> Listed(Format format, std::string_view text) {
    std::vector<std::string> lines;
    if (format == Format::kCutscene) {
        const cutscene::Index index = cutscene::ParseIndex(text);
        lines.push_back(Sprintf("FileCount %u, HeaderFile %s, HeaderPaddingSize %u", index.fileCount,
                                index.headerFile.c_str(), index.headerPaddingSize));
        // The placement indexes follow the data, which a repack may lay out afresh.
        for (const auto& line : index.lines) {
            lines.push_back(Sprintf("%s, tail byte %u", line.name.c_str(), line.nameTailByte));
        }
    } else if (format == Format::kGeneral) {
        const evd_archive::Index index = evd_archive::ParseIndex(text);
        lines.push_back(Sprintf("FileCount %u, HeaderFile %s, HeaderPaddingSize %d", index.fileCount,
                                index.headerFile.c_str(), index.headerPaddingSize));
        lines.insert(lines.end(), index.memberPaths.begin(), index.memberPaths.end());
    } else {
        const udas::Index index = udas::ParseIndex(text);
        lines.push_back(Sprintf("SoundFlag %d", index.soundFlag));
        lines.insert(lines.end(), index.paths.begin(), index.paths.end());
    }
    return lines;
}

const Bytes& FileAt(const Folder& files, const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) throw Error(ErrorKind::kCannotOpen, path, "Couldn't open input file " + path);
    return found->second;
}

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// `letters` after a dot, with a name before it.
bool HasNamedExtension(std::string_view name, std::string_view letters) {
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
    return "";
}

WorkingNames WorkingNamesOf(Format format, std::string_view fileName) {
    WorkingNames names;
    if (format == Format::kPack) {
        names.folder = pack::OutputFolderFor(fileName);
        if (pack::WantsMarker(fileName)) names.marker = pack::MarkerFileName(names.folder);
    } else {
        names.folder = Stem(fileName);
        names.index = evd::IndexFilePath(names.folder);
    }
    return names;
}

std::optional<Format> FormatOfName(std::string_view fileName) {
    if (HasDotExtension(fileName, "EVD")) return Format::kCutscene;
    if (HasNamedExtension(fileName, "UDAS")) return Format::kUdas;
    if (HasNamedExtension(fileName, "PACK") || HasNamedExtension(fileName, "PACK.YZ2")) return Format::kPack;
    return std::nullopt;
}

// The extraction of `name`, as its program plans it; a refusal is thrown.
Extraction Extract(Format format, const std::string& name, const Bytes& bytes) {
    Extraction extraction;
    const ReadAt readAt = ReadAtBytes(bytes);
    const std::string stem = Stem(name);
    switch (format) {
        case Format::kCutscene: {
            const auto plan = cutscene::PlanExtraction(name, stem, bytes.size(), readAt, HostNameCase());
            extraction.files[plan.headerPath] = plan.layout.headerBlock;
            for (const auto& member : plan.members) {
                if (std::find(extraction.members.begin(), extraction.members.end(), member.path) ==
                    extraction.members.end()) {
                    extraction.members.push_back(member.path);
                }
            }
            for (const std::uint32_t position : plan.writeOrder) {
                const cutscene::PlannedMember& member = plan.members[position];
                Bytes file = Slice(bytes, member.offset, member.copied);
                file.resize(member.size, 0);  // a texture list's fill, as zeros
                extraction.files[member.path] = std::move(file);
            }
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kGeneral: {
            const auto plan = evd_archive::PlanExtraction(name, stem, bytes.size(), readAt);
            extraction.files[plan.headerPath] = plan.layout.headerBlock;
            for (const auto& member : plan.members) {
                AddMember(extraction, member.path, Slice(bytes, member.offset, member.size));
            }
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kUdas: {
            const auto plan = udas::PlanExtraction(name, stem, bytes.size(), readAt);
            for (const auto& member : plan.members) {
                AddMember(extraction, member.path, Slice(bytes, member.offset, member.size));
                if (member.soundBlock) extraction.soundBlock = member.path;
            }
            extraction.indexName = plan.indexPath;
            extraction.indexText = plan.indexText;
            break;
        }
        case Format::kPack: {
            const auto plan = pack::PlanExtraction(name, bytes.size(), readAt);
            if (plan.stop) throw *plan.stop;
            extraction.folder = plan.folder;
            for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
                const pack::PackEntry& entry = plan.entries[i].entry;
                Bytes data = Slice(bytes, entry.DataOffset(), entry.size);
                AddMember(extraction, plan.EntryPath(i), data);
                extraction.entries.push_back(std::move(data));
            }
            if (plan.writesMarker) {
                extraction.files[plan.markerPath] = Bytes(pack::kMarkerContent.begin(), pack::kMarkerContent.end());
            }
            break;
        }
    }
    if (format != Format::kPack) extraction.listed = Listed(format, extraction.indexText);
    return extraction;
}

ReadArchive ExtractArchive(Format format, const std::string& name, const Bytes& bytes) {
    try {
        return {format, Extract(format, name, bytes)};
    } catch (const Error&) {
        if (format != Format::kCutscene) throw;
        try {
            return {Format::kGeneral, Extract(Format::kGeneral, name, bytes)};
        } catch (const Error&) {
        }
        throw;
    }
}

// The archive the repack of `indexText` (the index `indexName`) builds from `files`.
Rebuilt Repack(Format format, const std::string& indexName, std::string_view indexText, const Folder& files) {
    Rebuilt rebuilt;
    rebuilt.name = indexName.substr(0, indexName.size() - 3) + (format == Format::kUdas ? "udas" : "evd");
    Bytes& out = rebuilt.bytes;
    if (format == Format::kCutscene) {
        const cutscene::Index index = cutscene::ParseIndex(indexText);
        const Bytes& header = FileAt(files, index.headerFile);
        const std::string folder = indexName.substr(0, indexName.size() - 4);
        std::vector<cutscene::RepackMember> members;
        std::vector<const Bytes*> inputs;
        for (const auto& line : index.lines) {
            const std::string path = MemberPathText(folder, line.name);
            const Bytes& file = FileAt(files, path);
            members.push_back({path, static_cast<std::uint32_t>(file.size()), ReadAtBytes(file)});
            inputs.push_back(&file);
        }
        const auto plan = cutscene::PlanRepack(index, rebuilt.name, header.size(), members);
        std::uint64_t total = header.size() + plan.table.size() + plan.padding;
        for (const std::uint32_t position : plan.placement) total += inputs[position]->size();
        out.reserve(static_cast<std::size_t>(total));  // one allocation, however large the archive
        out.assign(header.begin(), header.end());
        Append(out, plan.table);
        out.resize(out.size() + plan.padding, 0);
        for (const std::uint32_t position : plan.placement) Append(out, *inputs[position]);
    } else if (format == Format::kGeneral) {
        const evd_archive::Index index = evd_archive::ParseIndex(indexText);
        const Bytes& header = FileAt(files, index.headerFile);
        std::vector<std::uint64_t> sizes;
        for (const auto& path : index.memberPaths) sizes.push_back(FileAt(files, path).size());
        const auto plan = evd_archive::PlanRepack(index, rebuilt.name, header.size(), sizes);
        std::uint64_t total = header.size() + plan.table.size() + plan.padding;
        for (const std::uint32_t position : plan.placement) total += sizes[position];
        out.reserve(static_cast<std::size_t>(total));
        out.assign(header.begin(), header.end());
        Append(out, plan.table);
        out.resize(out.size() + plan.padding, 0);
        for (const std::uint32_t position : plan.placement) Append(out, FileAt(files, index.memberPaths[position]));
    } else {
        const udas::Index index = udas::ParseIndex(indexText);
        std::vector<std::uint64_t> sizes;
        for (const auto& path : index.paths) sizes.push_back(FileAt(files, path).size());
        const auto plan = udas::PlanRepack(index, rebuilt.name, sizes);
        out.reserve(static_cast<std::size_t>(plan.size));
        out.assign(plan.head.begin(), plan.head.end());
        for (const auto& path : index.paths) Append(out, FileAt(files, path));
    }
    return rebuilt;
}

// The entries of the folder `folder` of `files` as a listing shows them: its files, and
// each folder below it once.
std::vector<pack::ListedEntry> ListingOf(const Folder& files, const std::string& folder) {
    std::vector<pack::ListedEntry> listing;
    const std::string prefix = folder + "\\";
    for (auto at = files.lower_bound(prefix); at != files.end() && at->first.starts_with(prefix); ++at) {
        const std::string rest = at->first.substr(prefix.size());
        const auto slash = rest.find('\\');
        if (slash == std::string::npos) {
            listing.push_back({rest, false, at->second.size()});
        } else if (listing.empty() || !listing.back().isFolder || listing.back().name != rest.substr(0, slash)) {
            listing.push_back({rest.substr(0, slash), true, 0});
        }
    }
    return listing;
}

// The pack that Packwright -c `folder` creates from `files`.
Rebuilt Create(const std::string& folder, const Folder& files) {
    pack::FileQueue queue;
    while (const auto relative = queue.NextFolder()) {
        auto listing = ListingOf(files, relative->empty() ? folder : folder + "\\" + *relative);
        if (queue.AddListing(std::move(listing))) throw Error(ErrorKind::kTooLarge, folder, "FileQueue is full");
    }
    Rebuilt rebuilt;
    rebuilt.name = pack::PackFileName(folder, files.contains(pack::MarkerFileName(folder)));
    // Every file that stands for an entry number is packed as that entry, or none is.
    if (const auto misnumbering = pack::FindMisnumbering(queue.Files())) {
        throw pack::NotPackedByNumber(folder, rebuilt.name, *misnumbering);
    }
    const auto packId = pack::PackIdFromName(LastComponent(folder));
    if (!packId) throw Error(ErrorKind::kUnsafeName, folder, "no pack id in " + folder);
    const pack::CreationPlan plan = pack::PlanCreation(*packId, queue.Files());
    rebuilt.bytes = plan.header;
    for (std::size_t k = 0; k < plan.records.size(); ++k) {
        rebuilt.bytes.insert(rebuilt.bytes.end(), plan.records[k].bytes.begin(), plan.records[k].bytes.end());
        Append(rebuilt.bytes, FileAt(files, folder + "\\" + queue.Files()[k].relativePath));
    }
    return rebuilt;
}

Rebuilt Rebuild(Format format, const Extraction& extraction, const Folder& files) {
    return format == Format::kPack ? Create(extraction.folder, files)
                                   : Repack(format, extraction.indexName, extraction.indexText, files);
}

}  // namespace karstkit::members
