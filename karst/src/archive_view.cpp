#include "archive_view.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "karst/archive_tool.hpp"
#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/evd_archive.hpp"
#include "karst/evd_extraction.hpp"
#include "karst/le.hpp"
#include "karst/pack_format.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "karst/udas_index.hpp"
#include "karst/udas_layout.hpp"

namespace karst::view {

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::Cutscene: return "EVD";
        case Format::GeneralEvd: return "EVD (general edition)";
        case Format::Udas: return "UDAS";
        case Format::Pack: return "pack";
    }
    return "";
}

std::string_view FormatKey(Format format) {
    switch (format) {
        case Format::Cutscene: return "evd";
        case Format::GeneralEvd: return "evd-general";
        case Format::Udas: return "udas";
        case Format::Pack: return "pack";
    }
    return "";
}

namespace {

// `letters` after a dot, with a name before it.
bool HasNamedExtension(std::string_view name, std::string_view letters) {
    return name.size() > letters.size() + 1 && HasDotExtension(name, letters);
}

}  // namespace

std::optional<Format> FormatOfName(std::string_view fileName, bool general) {
    if (HasDotExtension(fileName, "EVD")) return general ? Format::GeneralEvd : Format::Cutscene;
    if (HasNamedExtension(fileName, "UDAS")) return Format::Udas;
    if (HasNamedExtension(fileName, "PACK") || HasNamedExtension(fileName, "PACK.YZ2")) return Format::Pack;
    return std::nullopt;
}

namespace {

// ---------------------------------------------------------------- reading

Error CannotRead(const Source& source) {
    return Error(ErrorKind::kCannotRead, source.Shown(), Sprintf("Error: Couldn't read %s", source.Shown()));
}

}  // namespace

ReadAt Source::Reader() const {
    return [this](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (!readAt(offset, bytes)) throw CannotRead(*this);
        return true;
    };
}

namespace {

// Raw bytes of a region that a shared reader has already checked (or that lies
// inside the file): what `check` compares with what a repack writes.
std::vector<std::uint8_t> ReadRange(const Source& source, std::uint64_t offset, std::uint64_t length) {
    if (offset > source.size || length > source.size - offset) throw CannotRead(source);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!bytes.empty()) source.Reader()(offset, bytes);
    return bytes;
}

// A reason that a format reader gives, as the extracting program words it.
auto Malformed(const Source& source, const char* what) {
    return [&source, what](const Error& reason) {
        return Error(ErrorKind::kMalformed, source.Shown(),
                     Sprintf("Error: Malformed %s %s (%s)", what, source.Shown(), reason.what()));
    };
}

Error UnsafeMemberName(const Source& source, const std::string& name) {
    return Error(ErrorKind::kUnsafeName, name,
                 Sprintf("Error: Unsafe member name %s in EVD file %s", name.c_str(), source.Shown()));
}

// Two files of the extraction that would be one: refused as the EVD programs refuse it.
void RefuseCollisions(const Source& source, std::string_view stem, std::span<const std::string> memberNames) {
    if (const auto refusal = evd::CollisionRefusal(source.Shown(), stem, memberNames, HostNameCase())) {
        throw Error(refusal->Kind(), refusal->Subject(), "Error: " + std::string(refusal->what()));
    }
}

// ---- Cutscene edition

struct CutsceneView {
    evd::EvdLayout layout;
    std::string base;
    std::map<std::uint32_t, std::uint64_t> tplTablesEnd;  // by table position: 12 + 52 per texture
};

// Refuses what the cutscene tool's extraction refuses, in its order: the table, the
// texture lists' heads, the names.
CutsceneView ReadCutscene(const Source& source) {
    CutsceneView view;
    view.base = Stem(source.fileName);
    if (view.base.empty()) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("Error: EVD file %s has no name before its first '.'", source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return evd::ReadEvdLayout(source.size, readAt); }, Malformed(source, "EVD file"));
    for (const std::uint32_t position : view.layout.placement) {
        const auto& member = view.layout.members[position];
        if (!evd::IsTplName(member.name)) continue;
        const evd::TplTables tables =
            ReadOrRefuse([&] { return evd::ReadTplTables(member, readAt); }, Malformed(source, "EVD file"));
        view.tplTablesEnd.emplace(position, tables.bytes.size());
    }
    std::vector<std::string> names;
    for (const auto& member : view.layout.members) {
        if (!IsSafeRelativePath(MemberPathText(view.base, member.name))) throw UnsafeMemberName(source, member.name);
        names.push_back(member.name);
    }
    RefuseCollisions(source, view.base, names);
    return view;
}

// ---- General edition

struct GeneralView {
    evd_archive::ArchiveLayout layout;
    std::string stem;
};

GeneralView ReadGeneral(const Source& source) {
    GeneralView view;
    view.stem = Stem(source.fileName);
    if (!ToHostPath(view.stem)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("Error: No safe folder name for EVD file %s", source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return evd_archive::ReadArchiveLayout(source.size, readAt); },
                               Malformed(source, "EVD file"));
    std::vector<std::string> names;
    for (const auto& member : view.layout.members) {
        if (!IsSafeRelativePath(member.name)) throw UnsafeMemberName(source, member.name);
        names.push_back(member.name);
    }
    RefuseCollisions(source, view.stem, names);
    return view;
}

// ---- UDAS

struct UdasView {
    udas::UdasLayout layout;
    std::string stem;
    std::vector<std::string> paths;  // per member, then the sound block's
};

UdasView ReadUdas(const Source& source) {
    UdasView view;
    view.stem = Stem(source.fileName);
    if (!udas::IsUsableStem(view.stem)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("Error: Unsafe archive name %s (no usable folder name before the first dot)",
                            source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return udas::ReadLayout(source.size, readAt); }, Malformed(source, "UDAS file"));
    if (const auto unsafe = udas::FirstUnsafeExtension(view.layout)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    "Error: Unsafe extension of member " + std::to_string(*unsafe) + " in UDAS file " + source.Shown());
    }
    view.paths = udas::MemberPaths(view.layout, view.stem);
    return view;
}

// ---- Packs

struct PackEntryView {
    std::uint32_t offset = 0;  // of the record
    std::uint32_t size = 0;
    std::array<std::uint8_t, pack::kRecordSize> record{};
    std::string name;
};

struct PackView {
    std::uint32_t headerLength = 0;
    std::vector<std::uint8_t> table;  // the first 8 + 4n bytes
    std::string folder;
    std::vector<PackEntryView> entries;
};

PackView ReadPack(const Source& source) {
    const auto notAPack = [&](const Error& reason) {
        return Error(ErrorKind::kMalformed, source.Shown(),
                     Sprintf("Error: %s is not a valid pack: %s.", source.Shown(), reason.what()));
    };
    const ReadAt readAt = source.Reader();
    PackView view;
    view.folder = pack::OutputFolderFor(source.fileName);
    const pack::PackReader reader = ReadOrRefuse([&]() { return pack::PackReader(source.size, readAt); }, notAPack);
    view.headerLength = reader.HeaderLength();
    view.table = ReadRange(source, 0, 8 + 4 * std::uint64_t{reader.Count()});
    view.entries.reserve(reader.Count());
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        const pack::PackEntry found = ReadOrRefuse([&]() { return reader.Entry(i); }, notAPack);
        PackEntryView entry;
        entry.offset = found.offset;
        entry.size = found.size;
        const auto record = ReadRange(source, entry.offset, pack::kRecordSize);
        std::copy(record.begin(), record.end(), entry.record.begin());
        const auto magic = ReadRange(source, found.DataOffset(), std::min<std::uint32_t>(entry.size, 4));
        entry.name = pack::EntryFileName(view.folder, i, magic);
        view.entries.push_back(std::move(entry));
    }
    return view;
}

}  // namespace

Listing ReadListing(Format format, const Source& source) {
    Listing listing;
    listing.format = format;
    listing.size = source.size;
    switch (format) {
        case Format::Cutscene: {
            const CutsceneView view = ReadCutscene(source);
            const auto& members = view.layout.members;
            for (std::size_t i = 0; i < members.size(); ++i) {
                Member member;
                member.position = i;
                member.offset = members[i].dataOffset;
                member.size = members[i].extent;
                member.name = members[i].name;
                member.placementIndex = view.layout.placement[i];
                member.tailByte = members[i].nameTailByte;
                listing.members.push_back(std::move(member));
            }
            break;
        }
        case Format::GeneralEvd: {
            const GeneralView view = ReadGeneral(source);
            const auto& members = view.layout.members;
            for (std::size_t i = 0; i < members.size(); ++i) {
                Member member;
                member.position = i;
                member.offset = members[i].dataOffset;
                member.size = members[i].length;
                member.name = evd_archive::MemberPath(view.stem, members[i].name);
                member.tail = evd_archive::IsTailName(members[i].name);
                listing.members.push_back(std::move(member));
            }
            break;
        }
        case Format::Udas: {
            const UdasView view = ReadUdas(source);
            const std::size_t count = view.layout.MemberCount();
            for (std::size_t i = 0; i < view.paths.size(); ++i) {
                Member member;
                member.position = i;
                member.name = view.paths[i];
                if (i < count) {
                    member.offset = view.layout.MemberStart(i);
                    member.size = view.layout.MemberSize(i);
                } else {
                    member.offset = view.layout.SoundBlockStart();
                    member.size = view.layout.soundBlockSize;
                    member.soundBlock = true;
                }
                listing.members.push_back(std::move(member));
            }
            break;
        }
        case Format::Pack: {
            const PackView view = ReadPack(source);
            for (std::size_t i = 0; i < view.entries.size(); ++i) {
                const auto& entry = view.entries[i];
                Member member;
                member.position = i;
                member.offset = std::uint64_t{entry.offset} + pack::kRecordSize;
                member.size = entry.size;
                member.name = entry.name;
                member.type = GetLe32(entry.record, 12);
                listing.members.push_back(std::move(member));
            }
            break;
        }
    }
    return listing;
}

// ---------------------------------------------------------------- round trip

namespace {

// Compares what the repack would write with what the archive holds, place by place.
class Comparison {
public:
    Comparison(const Source& source, CheckResult& result) : source_(source), result_(result) {}

    // Bytes the repack writes at `offset`, against the archive's bytes already in memory
    // (`actual` is shorter when the archive ends first).
    template <typename Place>
    void Bytes(Place place, std::uint64_t offset, std::span<const std::uint8_t> expected,
               std::span<const std::uint8_t> actual) {
        std::uint64_t changed = expected.size() > actual.size() ? expected.size() - actual.size() : 0;
        const std::size_t common = std::min(expected.size(), actual.size());
        for (std::size_t k = 0; k < common; ++k) changed += expected[k] != actual[k] ? 1 : 0;
        if (changed > 0) Add(place(), offset, expected.size(), changed);
    }

    // Bytes the repack writes at `offset`, against the archive's bytes read from it.
    template <typename Place>
    void ReadBytes(Place place, std::uint64_t offset, std::span<const std::uint8_t> expected) {
        const std::uint64_t present = offset >= source_.size ? 0 : std::min<std::uint64_t>(expected.size(), source_.size - offset);
        const auto actual = ReadRange(source_, offset, present);
        Bytes(place, offset, expected, actual);
    }

    // Zero bytes the repack writes where the archive may hold others: read in pieces.
    template <typename Place>
    void Zeros(Place place, std::uint64_t offset, std::uint64_t length) {
        std::uint64_t changed = 0;
        std::vector<std::uint8_t> buffer;
        for (std::uint64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunk));
            buffer.resize(part);
            source_.Reader()(offset + done, buffer);
            changed += static_cast<std::uint64_t>(std::count_if(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b != 0; }));
            done += part;
        }
        if (changed > 0) Add(place(), offset, length, changed);
    }

    // Bytes the repack copies from `from` to `to`: a member that moves.
    template <typename Place>
    void Copy(Place place, std::uint64_t from, std::uint64_t to, std::uint64_t length) {
        if (from != to && length > 0) Add(place() + Sprintf(" (moves to offset %llu)", static_cast<unsigned long long>(to)), from, length, length);
    }

    // The archive's bytes from `rebuiltSize` on, which the repack does not write.
    void Past(std::string place, std::uint64_t rebuiltSize) {
        result_.rebuiltSize = rebuiltSize;
        if (source_.size > rebuiltSize) Add(std::move(place), rebuiltSize, source_.size - rebuiltSize, source_.size - rebuiltSize);
    }

    void Add(std::string place, std::uint64_t offset, std::uint64_t length, std::uint64_t changed) {
        result_.findings.push_back({std::move(place), offset, length, changed});
    }

private:
    static constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
    const Source& source_;
    CheckResult& result_;
};

// A reason that the repack's own rules give (a name or a size the format cannot
// hold): the archive reads, but cannot come back. `wording` takes the shown name
// and the reason.
auto CannotRebuild(const Source& source, const char* wording) {
    return [&source, wording](const Error& reason) {
        return Error(ErrorKind::kTooLarge, source.Shown(), Sprintf(wording, source.Shown(), reason.what()));
    };
}

// The index holds the folder named after the archive in every path, as one word: a
// blank there leaves the repack unable to read its index back, so nothing comes back.
void CheckStemCarries(Comparison& compare, std::string_view stem, std::uint64_t size) {
    if (stem.find(' ') == std::string_view::npos) return;
    compare.Add("archive name: the blank in " + std::string(stem) + " leaves the index unreadable to the repack", 0,
                size, size);
}

std::string MemberLabel(std::string_view what, std::size_t position, std::string_view name) {
    return std::string(what) + " of member " + std::to_string(position) + " (" + std::string(name) + ")";
}

// The index that the EVD programs write holds each name as one word: a name with a
// blank cannot be read back. Two members of one path (`files`: each member's extracted
// file) share one extracted file, so the repack takes the later one's content for both.
template <typename Names>
void CheckNamesCarry(Comparison& compare, const Names& names, const Names& files,
                     std::span<const std::uint64_t> tableOffsets, std::span<const std::uint64_t> dataOffsets,
                     std::span<const std::uint64_t> sizes) {
    std::map<std::string, std::size_t> lastOf;
    for (std::size_t i = 0; i < files.size(); ++i) lastOf[files[i]] = i;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].find(' ') != std::string::npos) {
            compare.Add(MemberLabel("blank in the name", i, names[i]) + ": the repack cannot read it back from the index",
                        tableOffsets[i], evd::kNameFieldSize, evd::kNameFieldSize);
        }
        const std::size_t last = lastOf[files[i]];
        if (last != i && (sizes[i] != 0 || sizes[last] != 0)) {
            compare.Add(MemberLabel("data", i, names[i]) + ": shares its extracted file with member " + std::to_string(last),
                        dataOffsets[i], sizes[i], sizes[i]);
        }
    }
}

void CheckCutscene(const Source& source, Comparison& compare, CheckResult& result) {
    const CutsceneView view = ReadCutscene(source);
    const auto& layout = view.layout;
    const std::uint64_t tableEnd = layout.headerLength + evd::kEntrySize * layout.members.size();
    const std::vector<std::uint8_t> headBytes = ReadRange(source, 0, tableEnd);
    const std::span<const std::uint8_t> head(headBytes);
    std::vector<std::uint64_t> tableOffsets, dataOffsets, sizes;
    std::vector<std::string> names, files;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const std::uint64_t at = layout.headerLength + evd::kEntrySize * i;
        const auto field = evd::CutsceneNameField(member.name, member.nameTailByte);
        compare.Bytes([&] { return MemberLabel("name-field tail", i, member.name); }, at, field,
                      head.subspan(at, evd::kNameFieldSize));
        std::array<std::uint8_t, 4> size{};
        PutLe32(size, 0, member.extent);
        compare.Bytes([&] { return MemberLabel("DataSize", i, member.name); }, at + 52, size, head.subspan(at + 52, 4));
        const std::array<std::uint8_t, 8> zeros{};
        compare.Bytes([&] { return MemberLabel("reserved bytes", i, member.name); }, at + 56, zeros, head.subspan(at + 56, 8));
        tableOffsets.push_back(at);
        dataOffsets.push_back(member.dataOffset);
        sizes.push_back(member.extent);
        names.push_back(member.name);
        files.push_back(MemberPathText(view.base, member.name));
    }
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd,
                  static_cast<std::uint64_t>(layout.headerPaddingSize));
    for (const auto& entry : view.tplTablesEnd) {
        const std::uint32_t position = entry.first;
        const std::uint64_t tablesEnd = entry.second;
        const auto& member = layout.members[position];
        compare.Zeros([&] { return MemberLabel("texture-list fill", position, member.name); },
                      member.dataOffset + tablesEnd, member.extent - tablesEnd);
    }
    CheckNamesCarry(compare, names, files, tableOffsets, dataOffsets, sizes);
    // Offsets are handed out again in placement order from the same start, each member
    // as long as its extent: every member keeps its place and the file its length.
    CheckStemCarries(compare, view.base, source.size);
    result.rebuiltName = view.base + ".evd";
    compare.Past("bytes past the last member", source.size);
}

void CheckGeneral(const Source& source, Comparison& compare, CheckResult& result) {
    const GeneralView view = ReadGeneral(source);
    const auto& layout = view.layout;
    const std::uint64_t headerLength = layout.headerBlock.size();
    const std::uint64_t tableEnd = headerLength + evd::kEntrySize * layout.members.size();
    const std::vector<std::uint8_t> headBytes = ReadRange(source, 0, tableEnd);
    const std::span<const std::uint8_t> head(headBytes);

    std::vector<std::string> paths;
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<std::uint32_t> placement;
    const std::uint64_t dataStart = tableEnd + static_cast<std::uint64_t>(layout.headerPaddingSize);
    std::vector<std::uint32_t> offsets;
    ReadOrRefuse(
        [&] {
            for (const auto& member : layout.members) {
                paths.push_back(evd_archive::MemberPath(view.stem, member.name));
                entries.push_back({evd_archive::MemberNameField(paths.back()), member.length});
            }
            placement = evd_archive::RepackPlacement(paths);
            offsets = evd::AssignOffsets(entries, placement, dataStart);
        },
        CannotRebuild(source, "Error: EVD file %s cannot be repacked (%s)"));

    std::vector<std::uint64_t> tableOffsets, dataOffsets, sizes;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const std::uint64_t at = headerLength + evd::kEntrySize * i;
        compare.Bytes([&] { return MemberLabel("name-field tail", i, member.name); }, at, entries[i].nameField,
                      head.subspan(at, evd::kNameFieldSize));
        std::array<std::uint8_t, 8> fields{};
        PutLe32(fields, 0, offsets[i]);
        PutLe32(fields, 4, member.length);
        compare.Bytes([&] { return MemberLabel("DataOffset", i, member.name); }, at + 48, std::span(fields).first(4),
                      head.subspan(at + 48, 4));
        compare.Bytes([&] { return MemberLabel("DataSize", i, member.name); }, at + 52, std::span(fields).last(4),
                      head.subspan(at + 52, 4));
        const std::array<std::uint8_t, 8> zeros{};
        compare.Bytes([&] { return MemberLabel("reserved bytes", i, member.name); }, at + 56, zeros, head.subspan(at + 56, 8));
        tableOffsets.push_back(at);
        dataOffsets.push_back(member.dataOffset);
        sizes.push_back(member.length);
    }
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd,
                  static_cast<std::uint64_t>(layout.headerPaddingSize));
    std::uint64_t end = dataStart;
    for (const std::uint32_t position : placement) {
        const auto& member = layout.members[position];
        compare.Copy([&] { return MemberLabel("data", position, member.name); }, member.dataOffset, offsets[position],
                     member.length);
        end += member.length;
    }
    CheckNamesCarry(compare, paths, paths, tableOffsets, dataOffsets, sizes);
    CheckStemCarries(compare, view.stem, source.size);
    result.rebuiltName = view.stem + ".evd";
    compare.Past("bytes past the last member", end);
}

// The places of the UDAS header and directory, by their first byte.
struct UdasPlace {
    std::uint64_t start;
    const char* name;
};

void CheckUdas(const Source& source, Comparison& compare, CheckResult& result) {
    const UdasView view = ReadUdas(source);
    const auto& layout = view.layout;
    const std::size_t count = layout.MemberCount();
    std::vector<udas::FileToPack> files;
    std::vector<std::uint64_t> from;
    for (std::size_t i = 0; i < view.paths.size(); ++i) {
        const bool sound = i == count;
        files.push_back({sound ? layout.soundBlockSize : layout.MemberSize(i), udas::ExtensionEntryForPath(view.paths[i])});
        from.push_back(sound ? layout.SoundBlockStart() : layout.MemberStart(i));
    }
    const std::vector<std::uint8_t> head =
        ReadOrRefuse([&] { return udas::BuildHeaderAndDirectory(layout.soundFlag, files); },
                     CannotRebuild(source, "Error: UDAS file %s cannot be repacked (%s)"));
    const std::uint64_t tables = GetLe32(head, udas::kDirectoryOffset);  // the rebuilt member count
    const std::uint64_t directory = udas::kDirectoryOffset;
    const std::array<UdasPlace, 19> places{{
        {0x00, "lead-in pattern"},
        {0x20, "reserved header bytes"},
        {0x24, "data end"},
        {0x28, "reserved header bytes"},
        {0x2C, "directory offset"},
        {0x30, "reserved header bytes"},
        {0x40, "sound flag"},
        {0x44, "sound block size"},
        {0x48, "reserved header bytes"},
        {0x4C, "sound block offset"},
        {0x50, "reserved header bytes"},
        {0x60, "sound marker"},
        {0x64, "reserved header bytes"},
        {directory, "member count"},
        {directory + 4, "reserved directory bytes"},
        {directory + 16, "offset table"},
        {directory + 16 + 4 * tables, "extension table"},
        {directory + 16 + 8 * tables, "directory padding"},
        {head.size(), ""},
    }};
    const std::uint64_t present = std::min<std::uint64_t>(head.size(), source.size);
    const auto actual = ReadRange(source, 0, present);
    for (std::size_t k = 0; k + 1 < places.size(); ++k) {
        const std::uint64_t start = places[k].start;
        const std::uint64_t end = places[k + 1].start;
        if (end <= start) continue;
        const auto expected = std::span<const std::uint8_t>(head).subspan(start, end - start);
        const auto original = start >= present ? std::span<const std::uint8_t>()
                                               : std::span<const std::uint8_t>(actual).subspan(start, std::min(end, present) - start);
        compare.Bytes([&] { return std::string(places[k].name); }, start, expected, original);
    }
    std::uint64_t at = head.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        compare.Copy([&] { return (i == count ? std::string("sound block") : "data of member " + std::to_string(i)) + " (" + view.paths[i] + ")"; },
                     from[i], at, files[i].size);
        at += files[i].size;
    }
    CheckStemCarries(compare, view.stem, source.size);
    result.rebuiltName = view.stem + ".udas";
    compare.Past(view.layout.soundBlockSize != 0 ? "bytes past the sound block" : "bytes past the last member", at);
}

void CheckPack(const Source& source, Comparison& compare, CheckResult& result) {
    const PackView view = ReadPack(source);
    // The pack is created again from the folder the extraction makes, and takes its id
    // from that folder's name.
    const std::string_view folderName = LastComponent(view.folder);
    const auto packId = pack::PackIdFromName(folderName);
    if (!packId) {
        compare.Add("pack id: the folder name " + std::string(folderName) + " does not begin with eight hexadecimal digits, so no pack can be created from it",
                    0, source.size, source.size);
        result.rebuiltName = pack::PackFileName(view.folder, pack::WantsMarker(source.fileName));
        return;
    }
    std::vector<std::uint64_t> sizes;
    for (const auto& entry : view.entries) sizes.push_back(entry.size);
    const std::vector<std::uint8_t> header = ReadOrRefuse([&] { return pack::BuildHeader(*packId, sizes); },
                                                          CannotRebuild(source, "Error: %s cannot be created again (%s)"));
    const std::span<const std::uint8_t> expected(header);
    const std::span<const std::uint8_t> table(view.table);
    compare.Bytes([] { return std::string("pack id"); }, 0, expected.first(4), table.first(4));
    compare.Bytes([] { return std::string("entry count"); }, 4, expected.subspan(4, 4), table.subspan(4, 4));
    compare.Bytes([] { return std::string("offset table"); }, 8, expected.subspan(8), table.subspan(8));
    std::uint64_t at = header.size();
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const auto& entry = view.entries[i];
        const auto record = pack::EntryRecord(entry.size, *packId, pack::EntryTypeFor(LastComponent(entry.name)));
        const auto label = [&](const char* what) { return std::string(what) + " of entry " + std::to_string(i) + " (" + entry.name + ")"; };
        if (at == entry.offset) {
            const std::span<const std::uint8_t> original(entry.record);
            compare.Bytes([&] { return label("reserved record field"); }, at + 4, std::span(record).subspan(4, 4), original.subspan(4, 4));
            compare.Bytes([&] { return label("record pack id"); }, at + 8, std::span(record).subspan(8, 4), original.subspan(8, 4));
            compare.Bytes([&] { return label("record type"); }, at + 12, std::span(record).subspan(12, 4), original.subspan(12, 4));
        } else {
            compare.Copy([&] { return label("record and data"); }, entry.offset, at, pack::kRecordSize + std::uint64_t{entry.size});
        }
        at += pack::kRecordSize + std::uint64_t{entry.size};
    }
    result.rebuiltName = pack::PackFileName(view.folder, pack::WantsMarker(source.fileName));
    compare.Past("bytes past the last entry", at);
}

}  // namespace

CheckResult CheckRoundTrip(Format format, const Source& source) {
    CheckResult result;
    result.rebuiltSize = source.size;
    Comparison compare(source, result);
    switch (format) {
        case Format::Cutscene: CheckCutscene(source, compare, result); break;
        case Format::GeneralEvd: CheckGeneral(source, compare, result); break;
        case Format::Udas: CheckUdas(source, compare, result); break;
        case Format::Pack: CheckPack(source, compare, result); break;
    }
    return result;
}

}  // namespace karst::view
